// The service as the OCI layer uses it: opening, users, statement kinds, queries and their errors, and faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ocisim/fixtures/service_fixture.h"
#include "sim_engine.h"

namespace {

class service_test : public service_fixture {
 protected:
  service_test() : service_fixture("Tiger#1") {}
  void SetUp() override {
    service_fixture::SetUp();
    if (HasFatalFailure()) return;
    eng_ = dynamic_cast<ocisim::engine*>(svc_.get());
    ASSERT_NE(eng_, nullptr);
    svc_->run_script(
        "CREATE TABLE \"Orders\" (\"Id\" NUMBER(9) PRIMARY KEY, amount NUMBER(10,2), note VARCHAR2(20));\n"
        "INSERT INTO \"Orders\" VALUES (1, 10.5, 'a');\n"
        "INSERT INTO \"Orders\" VALUES (2, 9.99, NULL);\n"
        "INSERT INTO \"Orders\" VALUES (3, 100, 'c');\n");
  }
  ocisim::engine* eng_ = nullptr;
};

TEST_F(service_test, unknown_and_duplicate_services) {
  try {
    ocisim::service::open("NOSUCH");
    FAIL() << "opened a missing service";
  } catch (const ocisim::sim_error& e) {
    EXPECT_EQ(e.ora_code, 12514);
    EXPECT_EQ(e.message.rfind("ORA-12514: ", 0), 0u) << e.message;
  }
  EXPECT_THROW(ocisim::service::create("ORCL", "x", "y"), ocisim::sim_error);
  // A name that would leave the service folder is no service.
  EXPECT_THROW(ocisim::service::open("../ORCL"), ocisim::sim_error);
}

TEST_F(service_test, logon_checks_user_password_and_lock) {
  eng_->set_user("locked_one", "pw", true);
  struct c { const char* user; const char* password; int expected; };
  const c cases[] = {{"scott", "Tiger#1", 0},      {"SCOTT", "Tiger#1", 0}, {"scott", "tiger#1", 1017},
                     {"scott", "", 1017},          {"nobody", "Tiger#1", 1017}, {"locked_one", "pw", 28000},
                     {"locked_one", "wrong", 1017}};
  for (const c& k : cases) EXPECT_EQ(svc_->authenticate(k.user, k.password), k.expected) << k.user << "/" << k.password;
  // Passwords are kept as salted digests, never as given.
  for (const auto& f : std::filesystem::directory_iterator(dir_)) {
    std::ifstream in(f.path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str().find("Tiger#1"), std::string::npos) << f.path();
  }
}

TEST_F(service_test, a_reader_does_not_block_another_sessions_writer) {
  auto reader = svc_->query("SELECT \"Id\" FROM \"Orders\" ORDER BY \"Id\"");
  ASSERT_TRUE(reader->next());
  auto writer = ocisim::service::open("ORCL");
  EXPECT_EQ(writer->execute("INSERT INTO \"Orders\" VALUES (7, 1, 'w')"), 1);
  int rest = 0;
  while (reader->next()) ++rest;
  EXPECT_EQ(rest, 2);  // the reader keeps the rows it started with
  EXPECT_EQ(rows("SELECT COUNT(*) FROM \"Orders\""), std::vector<std::string>{"4"});
}

TEST_F(service_test, user_names_the_session_user) {
  svc_->execute("CREATE TABLE audit_log (who VARCHAR2(30) DEFAULT USER, what VARCHAR2(10))");
  svc_->execute("INSERT INTO audit_log (what) VALUES ('owner')");
  eng_->set_user("clerk", "c", false);
  ASSERT_EQ(svc_->authenticate("clerk", "c"), 0);
  svc_->execute("INSERT INTO audit_log (what) VALUES ('clerk')");
  EXPECT_EQ(rows("SELECT who, what FROM audit_log ORDER BY what"), (std::vector<std::string>{"CLERK|clerk", "SCOTT|owner"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'AUDIT_LOG' AND data_default = 'USER'"),
            std::vector<std::string>{"1"});
}

TEST_F(service_test, statement_kinds) {
  struct c { const char* sql; ocisim::statement_kind kind; };
  const c cases[] = {{"select 1 from dual", ocisim::statement_kind::query},
                     {"  WITH a AS (SELECT 1 x FROM dual) SELECT x FROM a", ocisim::statement_kind::query},
                     {"(SELECT 1 FROM dual)", ocisim::statement_kind::query},
                     {"insert into t values (1)", ocisim::statement_kind::dml},
                     {"DELETE t", ocisim::statement_kind::dml},
                     {"create table t (a number)", ocisim::statement_kind::ddl},
                     {"drop table t", ocisim::statement_kind::ddl},
                     {"commit", ocisim::statement_kind::other},
                     {"BEGIN NULL; END;", ocisim::statement_kind::other}};
  for (const c& k : cases) EXPECT_EQ(svc_->classify(k.sql), k.kind) << k.sql;
}

TEST_F(service_test, reader_queries_on_quoted_names) {
  EXPECT_EQ(rows("SELECT COUNT(*) FROM \"Orders\""), std::vector<std::string>{"3"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM (select \"Id\" from \"Orders\" where note IS NULL)"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT \"Id\",\"AMOUNT\" FROM \"Orders\" ORDER BY \"Id\""), (std::vector<std::string>{"1|10.5", "2|9.99", "3|100"}));
  auto c = svc_->query("SELECT * FROM \"Orders\"");
  std::vector<std::string> names;
  for (const auto& d : c->columns()) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Id", "AMOUNT", "NOTE"}));
}

TEST_F(service_test, result_columns_are_named_as_oracle_names_them) {
  struct c { const char* sql; std::vector<std::string> names; };
  const c cases[] = {
      {"select count(*) from \"Orders\"", {"COUNT(*)"}},
      {"select note || 'x', amount + 1 total, amount as \"Amt\", o.note from \"Orders\" o", {"NOTE||'X'", "TOTAL", "Amt", "NOTE"}},
      {"select -1.5, nvl(note, 'none') from \"Orders\" where amount > 5", {"-1.5", "NVL(NOTE,'NONE')"}},
      {"select o.*, 1 from \"Orders\" o", {"Id", "AMOUNT", "NOTE", "1"}},
  };
  for (const c& k : cases) {
    auto cur = svc_->query(k.sql);
    std::vector<std::string> names;
    for (const auto& d : cur->columns()) names.push_back(d.name);
    EXPECT_EQ(names, k.names) << k.sql;
  }
}

TEST_F(service_test, exact_decimals_compare_as_numbers) {
  // Non-integer NUMBERs are stored as exact text; comparisons with numbers must still be numeric.
  struct c { const char* where; std::vector<std::string> ids; };
  const c cases[] = {{"amount > 10", {"1", "3"}},          {"amount < 10", {"2"}},
                     {"amount = 10.5", {"1"}},             {"amount BETWEEN 9.99 AND 10.5", {"1", "2"}},
                     {"10 < amount", {"1", "3"}},          {"amount >= -1", {"1", "2", "3"}}};
  for (const c& k : cases)
    EXPECT_EQ(rows(std::string("SELECT \"Id\" FROM \"Orders\" WHERE ") + k.where + " ORDER BY \"Id\""), k.ids) << k.where;
}

TEST_F(service_test, query_errors_carry_oracle_numbers_and_texts) {
  struct c { const char* sql; int ora; const char* text; };
  const c cases[] = {
      {"SELECT * FROM nosuch", 942, "ORA-00942: table or view does not exist"},
      {"SELECT nosuch FROM \"Orders\"", 904, "ORA-00904: \"NOSUCH\": invalid identifier"},
      {"SELECT FROM \"Orders\"", 936, "ORA-00936: missing expression"},
      {"SELECT amount FROM \"Orders\" WHERE", 936, nullptr},
      {"SELECT 'open FROM dual", 1756, nullptr},
      {"SELECT nosuchfn(1) FROM dual", 904, nullptr},
  };
  for (const c& k : cases) {
    try {
      svc_->query(k.sql);
      ADD_FAILURE() << k.sql << " ran";
    } catch (const ocisim::sim_error& e) {
      EXPECT_EQ(e.ora_code, k.ora) << k.sql << ": " << e.message;
      if (k.text) {
        EXPECT_EQ(e.message, k.text) << k.sql;
      }
    }
  }
  EXPECT_THROW(svc_->parse("SELECT * FROM nosuch"), ocisim::sim_error);
  EXPECT_NO_THROW(svc_->parse("SELECT * FROM \"Orders\""));
  EXPECT_THROW(svc_->parse("FROB it"), ocisim::sim_error);
}

TEST_F(service_test, injected_faults_fire_in_their_phase) {
  eng_->add_fault("fetch", "%FROM \"Orders\"%", 1013, 2, "");
  eng_->add_fault("prepare", "%SECRET%", 1031, 0, "insufficient privileges");
  eng_->add_fault("logon", "%", 28001, 0, "the password has expired");
  // Rows before the fault arrive; the third fetch fails.
  auto c = svc_->query("SELECT \"Id\" FROM \"Orders\" ORDER BY \"Id\"");
  EXPECT_TRUE(c->next());
  EXPECT_TRUE(c->next());
  try {
    c->next();
    FAIL() << "third fetch did not fail";
  } catch (const ocisim::sim_error& e) {
    EXPECT_EQ(e.ora_code, 1013);
    EXPECT_EQ(e.message.rfind("ORA-01013: ", 0), 0u) << e.message;
  }
  try {
    svc_->parse("select * from secret");
    FAIL() << "prepare fault did not fire";
  } catch (const ocisim::sim_error& e) {
    EXPECT_EQ(e.message, "ORA-01031: insufficient privileges");
  }
  auto logon = svc_->fault("logon", "SCOTT", 0);
  ASSERT_TRUE(logon.has_value());
  EXPECT_EQ(logon->ora_code, 28001);
  EXPECT_FALSE(svc_->fault("attach", "//localhost:1521/ORCL", 0).has_value());
  EXPECT_FALSE(svc_->fault("fetch", "SELECT note FROM other", 5).has_value());
  // Other statements are untouched.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM dual"), std::vector<std::string>{"1"});
}

TEST_F(service_test, failed_statement_is_atomic_and_script_error_names_line) {
  EXPECT_THROW(svc_->execute("INSERT INTO \"Orders\" SELECT \"Id\" + 3, amount, note FROM \"Orders\" UNION ALL SELECT 1, 1, 'dup' FROM dual"),
               ocisim::sim_error);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM \"Orders\""), std::vector<std::string>{"3"});
  try {
    svc_->run_script("INSERT INTO \"Orders\" VALUES (4, 1, 'x');\n\n-- next fails\nINSERT INTO \"Orders\" VALUES (4, 1, 'y');\n"
                     "INSERT INTO \"Orders\" VALUES (5, 1, 'z');\n");
    FAIL() << "script ran";
  } catch (const ocisim::sim_error& e) {
    EXPECT_EQ(e.ora_code, 1);
    EXPECT_NE(e.message.find("line 4"), std::string::npos) << e.message;
  }
  // Statements before the failing one stay; none after it ran.
  EXPECT_EQ(rows("SELECT \"Id\" FROM \"Orders\" WHERE \"Id\" > 3"), std::vector<std::string>{"4"});
}

}  // namespace
