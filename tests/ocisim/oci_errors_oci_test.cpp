// ocisim's handle checks and error records driven through the loaded client: invalid handles, error texts cut
// to the caller's buffer, injected faults at each phase, and the calls this stand-in does not emulate.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ocisim/oci_test_client.h"
#include "support/test_env.h"

namespace {

class oci_errors_test : public oci_service_test {
 protected:
  static void SetUpTestSuite() {
    start_service("ERRS",
                  "CREATE TABLE t (id NUMBER(4));\n"
                  "INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\nINSERT INTO t VALUES (3);\n"
                  "CREATE TABLE emoji (id NUMBER(4));\n"
                  "CREATE TABLE prepfail (id NUMBER(4));\nCREATE TABLE execfail (id NUMBER(4));\n");
    service_->add_fault("execute", "%emoji%", 20001, "😀😀😀😀");
    service_->add_fault("execute", "%long_message%", 20002, std::string(600, 'm'));
    service_->add_fault("fetch", "%FROM t ORDER BY id%", 1033, "ORACLE initialization or shutdown in progress", 2);
    service_->add_fault("prepare", "%prepfail%", 911, "invalid character");
  }
};

TEST_F(oci_errors_test, invalid_handles_are_refused_not_touched) {
  OCIError* freed = nullptr;
  ASSERT_EQ(client_.alloc(reinterpret_cast<void**>(&freed), OCI_HTYPE_ERROR), OCI_SUCCESS);
  ASSERT_EQ(client_.fn.OCIHandleFree(freed, OCI_HTYPE_ERROR), OCI_SUCCESS);
  OCIStmt* stmt = client_.prepare("SELECT id FROM t");
  void* handle = nullptr;
  unsigned char buffer[16];
  ub4 amount = 0;
  OCIDefine* define = nullptr;
  auto& fn = client_.fn;
  auto* c = &client_;
  struct {
    const char* label;
    std::function<sword()> call;
  } cases[] = {
      {"alloc from a null parent", [&] { return fn.OCIHandleAlloc(nullptr, &handle, OCI_HTYPE_STMT, 0, nullptr); }},
      {"alloc from an error handle", [&] { return fn.OCIHandleAlloc(c->err, &handle, OCI_HTYPE_STMT, 0, nullptr); }},
      {"alloc of a define handle", [&] { return fn.OCIHandleAlloc(c->env, &handle, OCI_HTYPE_DEFINE, 0, nullptr); }},
      {"free of null", [&] { return fn.OCIHandleFree(nullptr, OCI_HTYPE_STMT); }},
      {"free under the wrong type", [&] { return fn.OCIHandleFree(c->err, OCI_HTYPE_STMT); }},
      {"free twice", [&] { return fn.OCIHandleFree(freed, OCI_HTYPE_ERROR); }},
      {"descriptor free of a handle", [&] { return fn.OCIDescriptorFree(c->err, OCI_DTYPE_LOB); }},
      {"error get on a freed handle",
       [&] { return fn.OCIErrorGet(freed, 1, nullptr, nullptr, nullptr, 0, OCI_HTYPE_ERROR); }},
      {"prepare with a freed error handle",
       [&] { return fn.OCIStmtPrepare(stmt, freed, nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT); }},
      {"execute without a service context",
       [&] { return fn.OCIStmtExecute(nullptr, stmt, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT); }},
      {"execute on a server handle as statement",
       [&] { return fn.OCIStmtExecute(c->svc, reinterpret_cast<OCIStmt*>(c->server), c->err, 1, 0, nullptr, nullptr,
                                      OCI_DEFAULT); }},
      {"define on a null statement",
       [&] { return fn.OCIDefineByPos(nullptr, &define, c->err, 1, buffer, 4, SQLT_INT, nullptr, nullptr, nullptr,
                                      OCI_DEFAULT); }},
      {"attribute of a statement asked as a session",
       [&] { return fn.OCIAttrGet(stmt, OCI_HTYPE_SESSION, &amount, nullptr, OCI_ATTR_PARAM_COUNT, c->err); }},
      {"LOB read of an error handle",
       [&] { return fn.OCILobRead(c->svc, c->err, reinterpret_cast<OCILobLocator*>(c->err), &amount, 1, buffer,
                                  sizeof buffer, nullptr, nullptr, 0, SQLCS_IMPLICIT); }},
      {"date of a non-descriptor",
       [&] { return fn.OCIDateTimeGetDate(c->env, c->err, reinterpret_cast<OCIDateTime*>(c->svc), nullptr, nullptr,
                                          nullptr); }},
  };
  for (auto& k : cases) EXPECT_EQ(k.call(), OCI_INVALID_HANDLE) << k.label;
}

TEST_F(oci_errors_test, error_text_is_cut_to_the_buffer_never_inside_a_surrogate_pair) {
  OCIStmt* stmt = client_.prepare("SELECT id FROM emoji");
  ASSERT_EQ(client_.execute(stmt, 0), OCI_ERROR);
  struct {
    ub4 buffer_bytes;
    const char* text;
  } cases[] = {
      {512, "ORA-20001: 😀😀😀😀\n"},  // the client ends its text with a line feed
      {28, "ORA-20001: 😀"},  // 13 units and the terminator: the pair fits whole
      {26, "ORA-20001: "},    // 12 units would end on the pair's first half
      {27, "ORA-20001: "},    // an odd size holds no half unit
      {2, ""},
  };
  for (auto& c : cases) {
    unsigned char buffer[600];
    std::memset(buffer, 0xAB, sizeof buffer);
    sb4 code = 0;
    ASSERT_EQ(client_.fn.OCIErrorGet(client_.err, 1, nullptr, &code, buffer, c.buffer_bytes, OCI_HTYPE_ERROR),
              OCI_SUCCESS)
        << c.buffer_bytes;
    EXPECT_EQ(code, 20001) << c.buffer_bytes;
    EXPECT_EQ(tk_to_utf8(reinterpret_cast<const char16_t*>(buffer)), c.text) << c.buffer_bytes;
    for (std::size_t i = c.buffer_bytes; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAB) << c.buffer_bytes << ": " << i;
  }
  // A message longer than the 512-byte buffer keeps 255 units and its terminator.
  OCIStmt* long_stmt = client_.prepare("SELECT id FROM t WHERE 'long_message' = 'x'");
  ASSERT_EQ(client_.execute(long_stmt, 0), OCI_ERROR);
  auto [code, text] = client_.error(512);
  EXPECT_EQ(code, 20002);
  EXPECT_EQ(text, "ORA-20002: " + std::string(255 - 11, 'm'));
}

TEST_F(oci_errors_test, error_records_exist_only_after_a_failure) {
  sb4 code = 0;
  EXPECT_EQ(client_.fn.OCIErrorGet(client_.err, 1, nullptr, &code, nullptr, 0, OCI_HTYPE_ERROR), OCI_NO_DATA);
  OCIStmt* bad = client_.prepare("SELECT * FROM missing");
  ASSERT_EQ(client_.execute(bad, 0), OCI_ERROR);
  EXPECT_EQ(client_.fn.OCIErrorGet(client_.err, 2, nullptr, &code, nullptr, 0, OCI_HTYPE_ERROR), OCI_NO_DATA)
      << "only one record";
  EXPECT_EQ(client_.error().first, 942);
  // The next call that succeeds clears the record.
  OCIStmt* good = client_.prepare("SELECT id FROM t");
  ASSERT_EQ(client_.execute(good, 0), OCI_SUCCESS);
  EXPECT_EQ(client_.fn.OCIErrorGet(client_.err, 1, nullptr, &code, nullptr, 0, OCI_HTYPE_ERROR), OCI_NO_DATA);
}

TEST_F(oci_errors_test, injected_faults_fail_their_phase) {
  OCIStmt* prep = client_.prepare("SELECT id FROM prepfail");
  EXPECT_EQ(client_.execute(prep, 0), OCI_ERROR);
  EXPECT_EQ(client_.error().first, 911);
  EXPECT_EQ(client_.execute(prep, 1, OCI_PARSE_ONLY), OCI_ERROR) << "parse only meets the prepare fault too";

  // The fetch fault strikes after two rows; the cursor is then out of sequence.
  OCIStmt* stmt = client_.prepare("SELECT id FROM t ORDER BY id");
  int id = 0;
  ASSERT_EQ(client_.define(stmt, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(client_.execute(stmt, 1), OCI_SUCCESS) << client_.error().second;
  EXPECT_EQ(id, 1);
  EXPECT_EQ(client_.fetch(stmt), OCI_SUCCESS) << client_.error().second;
  EXPECT_EQ(id, 2);
  EXPECT_EQ(client_.fetch(stmt), OCI_ERROR);
  auto [code, text] = client_.error();
  EXPECT_EQ(code, 1033);
  EXPECT_EQ(text, "ORA-01033: ORACLE initialization or shutdown in progress\n");
  EXPECT_EQ(client_.fetch(stmt), OCI_ERROR);
  EXPECT_EQ(client_.error().first, 1002);
}

TEST_F(oci_errors_test, writing_calls_refuse_what_they_cannot_do) {
  OCIStmt* stmt = client_.prepare("INSERT INTO t VALUES (:1)");
  OCIBind* bind = nullptr;
  char16_t value[8] = u"9";
  std::u16string unknown = u":2";
  EXPECT_EQ(client_.fn.OCIBindByName(stmt, &bind, client_.err, ot(unknown), static_cast<sb4>(bytes(unknown)), value,
                                     sizeof value, SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(client_.error().first, 1036);
  std::u16string placeholder = u":1";
  ASSERT_EQ(client_.fn.OCIBindByName(stmt, &bind, client_.err, ot(placeholder), static_cast<sb4>(bytes(placeholder)),
                                     value, sizeof value, SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  // Callbacks belong to data-at-execution binds only.
  EXPECT_EQ(client_.fn.OCIBindDynamic(bind, client_.err, nullptr, nullptr, nullptr, nullptr), OCI_ERROR);
  EXPECT_EQ(client_.error().first, 24369);
  OCILobLocator* lob = nullptr;
  ASSERT_EQ(client_.fn.OCIDescriptorAlloc(client_.env, reinterpret_cast<void**>(&lob), OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  ub4 amount = 1;
  EXPECT_EQ(client_.fn.OCILobWrite(client_.svc, client_.err, lob, &amount, 1, value, 2, OCI_ONE_PIECE, nullptr, nullptr,
                                   0, SQLCS_IMPLICIT),
            OCI_ERROR);
  EXPECT_EQ(client_.error().first, 22275);
}

TEST(oci_environment_test, only_the_utf16_environment_is_made) {
  oci_library library;
  ASSERT_TRUE(library.loaded()) << library.error();
  const oci_functions& fn = library.functions();
  struct {
    ub2 charset, ncharset;
    sword status;
  } cases[] = {{OCI_UTF16ID, OCI_UTF16ID, OCI_SUCCESS}, {0, 0, OCI_ERROR}, {873, OCI_UTF16ID, OCI_ERROR}};
  for (auto& c : cases) {
    OCIEnv* env = reinterpret_cast<OCIEnv*>(&c);
    EXPECT_EQ(fn.OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr, c.charset,
                                 c.ncharset),
              c.status)
        << c.charset << "/" << c.ncharset;
    EXPECT_EQ(env != nullptr, c.status == OCI_SUCCESS) << c.charset << "/" << c.ncharset;
    if (env != nullptr) {
      EXPECT_EQ(fn.OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }
}

// An NLS_LANG not of the form language_territory.charset fails the environment; the client still hands out the
// handle, with the reason on it, and the caller frees it.
TEST(oci_environment_test, an_unreadable_nls_lang_fails_the_environment_with_its_reason) {
  oci_library library;
  ASSERT_TRUE(library.loaded()) << library.error();
  const oci_functions& fn = library.functions();
  struct {
    const char* nls_lang;
    sword status;
  } cases[] = {{"AMERICAN_AMERICA.AL32UTF8", OCI_SUCCESS}, {"BRAZILIAN PORTUGUESE_BRAZIL.WE8MSWIN1252", OCI_SUCCESS},
               {".AL32UTF8", OCI_SUCCESS}, {"_GERMANY", OCI_SUCCESS}, {"", OCI_SUCCESS},
               {"AMERICAN_AMERICA.AL32UTF8!", OCI_ERROR}, {"A_B_C", OCI_ERROR}, {"AMERICAN.AL32.UTF8", OCI_ERROR}};
  for (auto& c : cases) {
    scoped_env nls("NLS_LANG", c.nls_lang);
    OCIEnv* env = nullptr;
    ASSERT_EQ(fn.OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_UTF16ID,
                                 OCI_UTF16ID),
              c.status)
        << c.nls_lang;
    ASSERT_NE(env, nullptr) << c.nls_lang;
    sb4 code = 0;
    char16_t text[128] = {};
    sword got = fn.OCIErrorGet(env, 1, nullptr, &code, reinterpret_cast<OraText*>(text), sizeof text, OCI_HTYPE_ENV);
    if (c.status == OCI_ERROR) {
      EXPECT_EQ(got, OCI_SUCCESS) << c.nls_lang;
      EXPECT_EQ(code, 12705) << c.nls_lang;
      EXPECT_EQ(tk_to_utf8(text), "ORA-12705: Cannot access NLS data files or invalid environment specified\n")
          << c.nls_lang;
    } else {
      EXPECT_EQ(got, OCI_NO_DATA) << c.nls_lang;
    }
    EXPECT_EQ(fn.OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS) << c.nls_lang;
  }
}

}  // namespace
