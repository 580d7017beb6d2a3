// The Oracle source database over ocisim: the table list by server version, views, statement tests,
// exact table names, and failures while listing.
#include <gtest/gtest.h>

#include <algorithm>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_exception.h"
#include "support/ocisim_service.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_logger.h"

namespace {
// The settings every session of these tests follows.
const run_settings default_settings;
}  // namespace

namespace {

const char* const k_schema = R"sql(
CREATE TABLE PLAIN (ID NUMBER(4) PRIMARY KEY);
CREATE GLOBAL TEMPORARY TABLE SCRATCH (ID NUMBER(4));
CREATE TABLE KEYED (ID NUMBER(4) PRIMARY KEY, NAME VARCHAR2(10)) ORGANIZATION INDEX;
CREATE TABLE "Mixed" (ID NUMBER(4));
CREATE VIEW PLAIN_IDS AS SELECT ID FROM PLAIN;
CREATE VIEW KEYED_NAMES AS SELECT NAME FROM KEYED WHERE ID > 1;
)sql";

std::vector<std::string> sorted_names(const std::vector<std::u16string>& list) {
  std::vector<std::string> out;
  for (const std::u16string& s : list) out.push_back(narrow(s));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(database, table_list_by_server_version) {
  ocisim_service service("LIST", "KESTROVA", "pw", k_schema);
  const struct {
    const char* banner;
    std::vector<std::string> expected;
  } cases[] = {
      // From Oracle 8.0 on, temporary tables are left out and index-organized ones listed.
      {"Oracle Database 11g Enterprise Edition Release 11.2.0.1.0 - 64bit Production",
       {"KEYED", "Mixed", "PLAIN"}},
      // Before it, every table of user_tables.
      {"Oracle7 Server Release 7.3.4.0.0 - Production", {"KEYED", "Mixed", "PLAIN", "SCRATCH"}},
      // A banner without a version reads as the old server.
      {"Unknown server", {"KEYED", "Mixed", "PLAIN", "SCRATCH"}},
  };
  for (const auto& c : cases) {
    service.command({"banner", service.name(), "--text", c.banner});
    oracle_session session(service);
    EXPECT_EQ(sorted_names(session.db->get_tables()), c.expected) << c.banner;
    // Read again: the list is replaced, not extended.
    EXPECT_EQ(sorted_names(session.db->get_tables()), c.expected) << c.banner;
  }
}

TEST(database, names_compare_exactly) {
  ocisim_service service("EXACT", "KESTROVA", "pw", k_schema);
  oracle_session session(service);
  EXPECT_TRUE(session.db->case_sensitive);
  EXPECT_TRUE(session.db->is_table_exist(u"PLAIN"));
  EXPECT_FALSE(session.db->is_table_exist(u"plain"));
  EXPECT_TRUE(session.db->is_table_exist(u"Mixed"));
  EXPECT_FALSE(session.db->is_table_exist(u"MIXED"));
  // A name that is not listed is a caller's error.
  EXPECT_THROW(session.db->get_table(u"plain", 1), tk_mail_assertion);
  // A quoted mixed-case name is read by its exact name.
  auto mixed = session.db->get_table(u"Mixed", 1);
  EXPECT_EQ(mixed->schema.size(), 1u);
}

TEST(database, views_are_read_at_open) {
  ocisim_service service("VIEWS", "KESTROVA", "pw", k_schema);
  oracle_session session(service);
  ASSERT_EQ(session.db->views.size(), 2u);
  ASSERT_EQ(session.db->views.count(u"PLAIN_IDS"), 1u);
  EXPECT_NE(narrow(session.db->views.at(u"PLAIN_IDS")).find("SELECT ID FROM PLAIN"), std::string::npos)
      << narrow(session.db->views.at(u"PLAIN_IDS"));
  EXPECT_NE(narrow(session.db->views.at(u"KEYED_NAMES")).find("ID > 1"), std::string::npos);
  // A negative mode reads none.
  ora_database unread(session.db->name, -1);
  EXPECT_TRUE(unread.views.empty());
}

TEST(database, views_that_cannot_be_read_leave_the_database_usable) {
  ocisim_service service("NOVIEWS", "KESTROVA", "pw", k_schema);
  service.add_fault("prepare", "%USER_VIEWS%", 1031, "ORA-01031: insufficient privileges");
  temp_dir dir;
  const std::string log_path = dir.file("views.log");
  {
    scoped_logger logger(log_path, true, 3, false);
    oracle_session session(service);
    EXPECT_TRUE(session.db->views.empty());
    EXPECT_EQ(sorted_names(session.db->get_tables()), (std::vector<std::string>{"KEYED", "Mixed", "PLAIN"}));
  }
  const std::string log = read_file_bytes(log_path);
  EXPECT_NE(log.find("Error while extracting views:"), std::string::npos) << log;
  EXPECT_NE(log.find("ORA-01031"), std::string::npos) << log;
}

TEST(database, a_failure_while_listing_is_not_a_short_list) {
  ocisim_service service("BROKEN", "KESTROVA", "pw", k_schema);
  service.add_fault("fetch", "%user_tables%", 3113, "ORA-03113: end-of-file on communication channel", 1);
  ora_engine engine(default_settings);
  auto db = engine.open_db(wide(service.connect_text()), wide(service.user()), wide(service.password()));
  try {
    db->get_tables();
    ADD_FAILURE() << "listed " << db->table_names.size() << " tables as if the list were whole";
  } catch (const ora_exception& e) {
    EXPECT_EQ(e.ora_number(), 3113) << e.message();
  }
}

TEST(database, empty_schema_lists_nothing) {
  ocisim_service service("EMPTY", "KESTROVA", "pw");
  oracle_session session(service);
  EXPECT_TRUE(session.db->get_tables().empty());
  EXPECT_TRUE(session.db->views.empty());
}

TEST(database, statements_are_tested_and_run) {
  ocisim_service service("STMTS", "KESTROVA", "pw", k_schema);
  oracle_session session(service);
  EXPECT_TRUE(session.db->test_query(u"SELECT ID FROM PLAIN"));
  const struct {
    const char16_t* text;
    int ora;
  } refused[] = {{u"SELECT * FROM NO_SUCH", 942}, {u"SELECT NOPE FROM PLAIN", 904}};
  for (const auto& c : refused) {
    try {
      session.db->test_query(c.text);
      ADD_FAILURE() << narrow(c.text) << ": accepted";
    } catch (const ora_exception& e) {
      EXPECT_EQ(e.ora_number(), c.ora) << narrow(c.text) << ": " << e.message();
    }
  }
  session.db->query(u"INSERT INTO PLAIN VALUES (7)");
  EXPECT_EQ(session.engine->get_records_cnt(u"PLAIN", false), 1);
  EXPECT_THROW(session.db->query(u"INSERT INTO NO_SUCH VALUES (1)"), ora_exception);
}

}  // namespace
