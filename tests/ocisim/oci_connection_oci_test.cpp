// ocisim's connection calls driven through the loaded client: connect-text rules, users and passwords,
// injected attach and logon faults, session re-begin, OCILogon/OCILogoff.
#include <gtest/gtest.h>

#include <string>

#include "ocisim/oci_test_client.h"
#include "support/ocisim_service.h"
#include "support/ocisim_suite.h"
#include "support/test_env.h"
#include "support/text.h"

namespace {

class oci_connection_test : public ocisim_suite<oci_connection_test> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    auto service =
        std::make_unique<ocisim_service>("ORCL", "SCOTT", "tiger", "CREATE TABLE t (a NUMBER);\nINSERT INTO t VALUES (7);\n");
    service->add_user("LOCKEDUSER", "secret", true);
    return service;
  }
};

struct connect_case {
  const char* label;
  const char* connect_text;
  const char* user;
  const char* password;
  int expected_ora;  // 0: connected
};

TEST_F(oci_connection_test, connect_text_and_credentials_give_oracles_errors) {
  const connect_case cases[] = {
      {"easy connect", "//localhost:1521/ORCL", "SCOTT", "tiger", 0},
      {"loopback address", "//127.0.0.1:1521/ORCL", "SCOTT", "tiger", 0},
      {"without slashes or port", "localhost/ORCL", "SCOTT", "tiger", 0},
      {"service name in lower case", "//localhost:1521/orcl", "SCOTT", "tiger", 0},
      {"bare service name", "ORCL", "SCOTT", "tiger", 0},
      {"user name in lower case", "ORCL", "scott", "tiger", 0},
      {"unknown host", "//dbhost:1521/ORCL", "SCOTT", "tiger", 12545},
      {"wrong port", "//localhost:1522/ORCL", "SCOTT", "tiger", 12541},
      {"port not a number", "//localhost:abc/ORCL", "SCOTT", "tiger", 12541},
      {"unknown service", "//localhost:1521/NOSUCH", "SCOTT", "tiger", 12514},
      {"service outside the folder", "//localhost:1521/../ORCL", "SCOTT", "tiger", 12514},
      {"bare unknown name", "NOSUCH", "SCOTT", "tiger", 12154},
      {"wrong password", "ORCL", "SCOTT", "tigeR", 1017},
      {"unknown user", "ORCL", "NOBODY", "tiger", 1017},
      {"locked account", "ORCL", "LOCKEDUSER", "secret", 28000},
      {"empty connect text", "", "SCOTT", "tiger", 12162},
  };
  for (const connect_case& c : cases) {
    oci_test_client client;
    sword status = client.connect(c.connect_text, c.user, c.password);
    if (c.expected_ora == 0) {
      EXPECT_EQ(status, OCI_SUCCESS) << c.label << ": " << client.error().second;
      // Really logged on: a query runs.
      OCIStmt* stmt = client.prepare("SELECT a FROM t");
      char16_t value[32] = {};
      sb2 indicator = 0;
      EXPECT_EQ(client.define(stmt, 1, value, sizeof value, SQLT_STR, &indicator), OCI_SUCCESS);
      EXPECT_EQ(client.execute(stmt, 1), OCI_SUCCESS) << c.label << ": " << client.error().second;
      continue;
    }
    EXPECT_EQ(status, OCI_ERROR) << c.label;
    auto [code, text] = client.error();
    EXPECT_EQ(code, c.expected_ora) << c.label << ": " << text;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "ORA-%05d: ", c.expected_ora);
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << c.label << ": " << text;
    EXPECT_EQ(text.find(c.password), std::string::npos) << c.label << ": the password shows in " << text;
  }
}

TEST_F(oci_connection_test, the_listener_port_comes_from_the_environment) {
  scoped_env port("OCISIM_PORT", "1600");
  {
    oci_test_client client;
    EXPECT_EQ(client.connect("//localhost:1521/ORCL", "SCOTT", "tiger"), OCI_ERROR);
    EXPECT_EQ(client.error().first, 12541);
  }
  oci_test_client client;
  EXPECT_EQ(client.connect("//localhost:1600/ORCL", "SCOTT", "tiger"), OCI_SUCCESS) << client.error().second;
}

TEST_F(oci_connection_test, injected_attach_and_logon_faults_refuse_the_connection) {
  ocisim_service faulty("FAULTY", "SCOTT", "tiger");
  faulty.add_fault("attach", "%FAULTY%", 12505, "TNS:listener does not currently know of SID given in connect descriptor");
  ocisim_service refusing("REFUSING", "SCOTT", "tiger");
  refusing.add_fault("logon", "%", 12500, "TNS:listener failed to start a dedicated server process");
  struct {
    const char* label;
    const ocisim_service& svc;
    int ora;
  } cases[] = {{"attach fault", faulty, 12505}, {"logon fault", refusing, 12500}};
  for (auto& c : cases) {
    scoped_env dir("OCISIM_DIR", c.svc.dir().c_str());
    oci_test_client client;
    EXPECT_EQ(client.connect(c.svc.connect_text(), "SCOTT", "tiger"), OCI_ERROR) << c.label;
    auto [code, text] = client.error();
    EXPECT_EQ(code, c.ora) << c.label << ": " << text;
    EXPECT_NE(text.find("TNS:"), std::string::npos) << c.label << ": " << text;
  }
}

TEST_F(oci_connection_test, a_session_must_end_before_it_begins_again) {
  oci_test_client client;
  ASSERT_EQ(client.connect(service_->connect_text(), "SCOTT", "tiger"), OCI_SUCCESS) << client.error().second;
  // Detach and attach again without ending the session: the client answers "already authenticated".
  EXPECT_EQ(client.fn.OCIServerDetach(client.server, client.err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(client.connect(service_->connect_text(), "SCOTT", "tiger"), OCI_ERROR);
  EXPECT_EQ(client.error().first, 24313);
  // Ending it first lets the next logon through.
  EXPECT_EQ(client.fn.OCISessionEnd(client.svc, client.err, client.session, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(client.fn.OCIServerDetach(client.server, client.err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(client.connect(service_->connect_text(), "SCOTT", "tiger"), OCI_SUCCESS) << client.error().second;
}

TEST_F(oci_connection_test, statements_need_a_live_session) {
  oci_test_client client;
  OCIStmt* stmt = client.prepare("SELECT a FROM t");
  char16_t value[32] = {};
  sb2 indicator = 0;
  EXPECT_EQ(client.define(stmt, 1, value, sizeof value, SQLT_STR, &indicator), OCI_SUCCESS);
  EXPECT_EQ(client.execute(stmt, 1), OCI_ERROR);
  EXPECT_EQ(client.error().first, 3114);
  ASSERT_EQ(client.connect(service_->connect_text(), "SCOTT", "tiger"), OCI_SUCCESS) << client.error().second;
  EXPECT_EQ(client.execute(stmt, 1), OCI_SUCCESS) << client.error().second;
  EXPECT_EQ(client.fn.OCISessionEnd(client.svc, client.err, client.session, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(client.execute(stmt, 1), OCI_ERROR);
  EXPECT_EQ(client.error().first, 3114);
}

TEST_F(oci_connection_test, logon_and_logoff_make_and_release_a_service_context) {
  oci_test_client client;
  const auto logon = client.unrequired<OCILogon_fn>("OCILogon");
  const auto logoff = client.unrequired<OCILogoff_fn>("OCILogoff");
  ASSERT_NE(logon, nullptr);
  ASSERT_NE(logoff, nullptr);
  struct {
    const char* label;
    const char* password;
    sword status;
    int ora;
  } cases[] = {{"right password", "tiger", OCI_SUCCESS, 0}, {"wrong password", "lion", OCI_ERROR, 1017}};
  for (auto& c : cases) {
    std::u16string user = wide("SCOTT"), password = wide(c.password), db = wide(service_->connect_text());
    OCISvcCtx* svc = nullptr;
    sword status = logon(client.env, client.err, &svc, ot(user), bytes(user), ot(password),
                          bytes(password), ot(db), bytes(db));
    EXPECT_EQ(status, c.status) << c.label;
    if (status != OCI_SUCCESS) {
      EXPECT_EQ(client.error().first, c.ora) << c.label;
      EXPECT_EQ(svc, nullptr) << c.label;
      continue;
    }
    OCIStmt* stmt = client.prepare("SELECT a FROM t");
    char16_t value[32] = {};
    sb2 indicator = 0;
    EXPECT_EQ(client.define(stmt, 1, value, sizeof value, SQLT_STR, &indicator), OCI_SUCCESS);
    EXPECT_EQ(client.fn.OCIStmtExecute(svc, stmt, client.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << c.label << ": " << client.error().second;
    EXPECT_EQ(logoff(svc, client.err), OCI_SUCCESS) << c.label;
    // The service context is gone with the logoff.
    EXPECT_EQ(client.fn.OCIStmtExecute(svc, stmt, client.err, 1, 0, nullptr, nullptr, OCI_DEFAULT),
              OCI_INVALID_HANDLE)
        << c.label;
  }
}

}  // namespace
