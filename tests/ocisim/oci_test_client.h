// A small OCI client for ocisim's tests: loads the client library through oci_library, as the programs do,
// and drives it call by call (environment, handles, logon, statements, errors).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/oci_library.h"
#include "platform/shared_library.h"
#include "support/ocisim_service.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

// UTF-16 text for the client (made with wide()), and its length in bytes.
inline const OraText* ot(const std::u16string& s) { return reinterpret_cast<const OraText*>(s.c_str()); }
inline ub4 bytes(const std::u16string& s) { return static_cast<ub4>(s.size() * 2); }

class oci_test_client {
 public:
  oci_test_client() : fn(library_.functions()) {
    EXPECT_EQ(fn.OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_UTF16ID,
                                 OCI_UTF16ID),
              OCI_SUCCESS);
    EXPECT_EQ(alloc(reinterpret_cast<void**>(&err), OCI_HTYPE_ERROR), OCI_SUCCESS);
    EXPECT_EQ(alloc(reinterpret_cast<void**>(&server), OCI_HTYPE_SERVER), OCI_SUCCESS);
    EXPECT_EQ(alloc(reinterpret_cast<void**>(&session), OCI_HTYPE_SESSION), OCI_SUCCESS);
    EXPECT_EQ(alloc(reinterpret_cast<void**>(&svc), OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  }
  ~oci_test_client() {
    if (env != nullptr) fn.OCIHandleFree(env, OCI_HTYPE_ENV);  // frees every handle made from it
  }
  oci_test_client(const oci_test_client&) = delete;
  oci_test_client& operator=(const oci_test_client&) = delete;

  sword alloc(void** handle, ub4 type) { return fn.OCIHandleAlloc(env, handle, type, 0, nullptr); }

  // Attach, user and password, session begin, session into the service context. Stops at the first failure.
  sword connect(const std::string& connect_text, const std::string& user, const std::string& password) {
    std::u16string text = wide(connect_text), u = wide(user), p = wide(password);
    sword status = fn.OCIServerAttach(server, err, ot(text), static_cast<sb4>(bytes(text)), OCI_DEFAULT);
    if (status != OCI_SUCCESS) return status;
    fn.OCIAttrSet(svc, OCI_HTYPE_SVCCTX, server, 0, OCI_ATTR_SERVER, err);
    fn.OCIAttrSet(session, OCI_HTYPE_SESSION, const_cast<char16_t*>(u.c_str()), bytes(u), OCI_ATTR_USERNAME, err);
    fn.OCIAttrSet(session, OCI_HTYPE_SESSION, const_cast<char16_t*>(p.c_str()), bytes(p), OCI_ATTR_PASSWORD, err);
    status = fn.OCISessionBegin(svc, err, session, OCI_CRED_RDBMS, OCI_DEFAULT);
    if (status != OCI_SUCCESS) return status;
    return fn.OCIAttrSet(svc, OCI_HTYPE_SVCCTX, session, 0, OCI_ATTR_SESSION, err);
  }

  // The first error record of the error handle: number and UTF-8 text.
  std::pair<int, std::string> error(ub4 buffer_bytes = 512) {
    sb4 code = 0;
    std::u16string buffer(buffer_bytes / 2 + 1, u'\0');
    if (fn.OCIErrorGet(err, 1, nullptr, &code, reinterpret_cast<OraText*>(buffer.data()), buffer_bytes,
                       OCI_HTYPE_ERROR) != OCI_SUCCESS)
      return {0, std::string()};
    return {code, tk_to_utf8(std::u16string(buffer.c_str()))};
  }

  // A new statement handle prepared with the text.
  OCIStmt* prepare(const std::string& sql) {
    OCIStmt* stmt = nullptr;
    EXPECT_EQ(alloc(reinterpret_cast<void**>(&stmt), OCI_HTYPE_STMT), OCI_SUCCESS);
    std::u16string text = wide(sql);
    EXPECT_EQ(fn.OCIStmtPrepare(stmt, err, ot(text), bytes(text), OCI_NTV_SYNTAX, OCI_DEFAULT), OCI_SUCCESS) << sql;
    return stmt;
  }

  sword execute(OCIStmt* stmt, ub4 iters, ub4 mode = OCI_DEFAULT) {
    return fn.OCIStmtExecute(svc, stmt, err, iters, 0, nullptr, nullptr, mode);
  }

  sword fetch(OCIStmt* stmt) { return fn.OCIStmtFetch(stmt, err, 1, OCI_FETCH_NEXT, OCI_DEFAULT); }

  // Defines the select-list item at a position (from 1) into the caller's buffer.
  sword define(OCIStmt* stmt, ub4 position, void* buffer, sb4 size, ub2 dty, sb2* indicator = nullptr,
               ub2* rlen = nullptr, ub2* rcode = nullptr) {
    OCIDefine* handle = nullptr;
    return fn.OCIDefineByPos(stmt, &handle, err, position, buffer, size, dty, indicator, rlen, rcode, OCI_DEFAULT);
  }

 private:
  oci_library library_;

 public:
  const oci_functions& fn;
  // A function the programs never call, so the loader leaves it unresolved: taken from the loaded client.
  template <class F>
  F unrequired(const char* name) const {
    return reinterpret_cast<F>(shared_library(library_.name()).symbol(name));
  }
  OCIEnv* env = nullptr;
  OCIError* err = nullptr;
  OCIServer* server = nullptr;
  OCISession* session = nullptr;
  OCISvcCtx* svc = nullptr;
};

// A suite of tests against one service made for the suite; each test has its own client logged on as the
// service's user. A suite makes its service in its SetUpTestSuite with start_service.
class oci_service_test : public ::testing::Test {
 protected:
  static void start_service(const std::string& name, const std::string& sql) {
    service_ = std::make_unique<ocisim_service>(name, "SCOTT", "tiger", sql);
  }
  static void TearDownTestSuite() { service_.reset(); }
  void SetUp() override {
    ASSERT_EQ(client_.connect(service_->connect_text(), service_->user(), service_->password()), OCI_SUCCESS)
        << client_.error().second;
  }

  static inline std::unique_ptr<ocisim_service> service_;
  oci_test_client client_;
};
