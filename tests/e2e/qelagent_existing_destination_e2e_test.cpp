// qelagent as a program against a destination that already holds what the source did not make: a key named
// like another schema's index or sequence, a table shaped otherwise than the source, and a table the server
// refuses to create. The keys are made and keep their names from run to run; the messages name what differs and
// say the server's reason first.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/e2e_world.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"

namespace {

using rows = std::vector<std::string>;

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// ORD: a key and a unique index under names Oracle generates in every schema alike. W1 and W2: 900 and 801
// columns, which a query joining them takes past the 1,600 columns a PostgreSQL table can have.
constexpr int k_w1_columns = 900;
constexpr int k_w2_columns = 801;

// CREATE TABLE <table> of `count` NUMBER(9) columns <prefix>0001, <prefix>0002...
std::string wide_table_sql(const std::string& table, const std::string& prefix, int count) {
  std::string sql = "CREATE TABLE " + table + " (";
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    sql += (i > 1 ? ", " : "") + prefix + std::string(4 - number.size(), '0') + number + " NUMBER(9)";
  }
  return sql + ");\n";
}

std::string more_source_sql() {
  return R"sql(
CREATE TABLE ORD (ID NUMBER(9) NOT NULL, NOTE VARCHAR2(10), CONSTRAINT SYS_C0011502 PRIMARY KEY (ID));
CREATE UNIQUE INDEX SYS_C0011503 ON ORD (NOTE);
INSERT INTO ORD VALUES (1, 'one');
INSERT INTO ORD VALUES (2, 'two');
INSERT INTO ORD VALUES (3, 'three');
)sql" + wide_table_sql("W1", "A", k_w1_columns) +
         wide_table_sql("W2", "B", k_w2_columns);
}

// ORD's indexes in the destination as "name:primary:unique:columns", sorted.
rows ord_indexes(const std::string& db) {
  return pg_rows(db, "SELECT c.relname || ':' || ix.indisprimary || ':' || ix.indisunique || ':' || "
                     "pg_get_indexdef(ix.indexrelid, 1, false) FROM pg_index ix JOIN pg_class c ON c.oid = "
                     "ix.indexrelid WHERE ix.indrelid = 'public.ord'::regclass ORDER BY 1");
}

// Whether `name` is `stem` followed by five digits.
bool is_numbered(const std::string& name, const std::string& stem) {
  return name.size() == stem.size() + 5 && name.rfind(stem, 0) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

class agent_existing_destination_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(more_source_sql());
  }
};

// Two schemas merged into one database: the destination holds another table's index and a sequence under the
// names of ORD's key and unique index. ORD lands with both under generated names; a later overwrite (mode 1) and
// a later merge (mode 3) find the same names, and the merge recognises every row by its key.
TEST_F(agent_existing_destination_e2e, a_key_named_like_a_relation_the_destination_holds_is_made_and_keeps_its_name) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE cust (id integer); CREATE UNIQUE INDEX sys_c0011502 ON cust (id); "
                "CREATE SEQUENCE sys_c0011503",
                dest());
  const std::string ord = write_file("ord.txt", "ORD\n");

  const process_result first = run(args({"--tab_file=" + ord, "--mode=3"}));
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(first.err, "");
  const rows indexes = ord_indexes(dest());
  ASSERT_EQ(indexes.size(), 2u) << ::testing::PrintToString(indexes);
  const std::string key = indexes[0].substr(0, indexes[0].find(':'));
  const std::string unique = indexes[1].substr(0, indexes[1].find(':'));
  EXPECT_TRUE(is_numbered(key, "sys_c0011502")) << key;
  EXPECT_EQ(indexes[0], key + ":true:true:id");
  EXPECT_TRUE(is_numbered(unique, "sys_c0011503")) << unique;
  EXPECT_EQ(indexes[1], unique + ":false:true:note");
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM ord"), rows({"3"}));

  for (const char* mode : {"1", "3"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    const process_result again = run(args({"--tab_file=" + ord, std::string("--mode=") + mode}));
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(ord_indexes(dest()), indexes);
    EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || note FROM ord ORDER BY id"), rows({"1:one", "2:two", "3:three"}));
  }
  // What the other schema brought stays as it was.
  EXPECT_EQ(pg_indexes(dest(), "cust"), rows({"sys_c0011502"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT relkind FROM pg_class WHERE relname = 'sys_c0011503'"), rows({"S"}));
}

// Merge and synchronize into a table shaped otherwise than the source, also only in the letter case of its column
// names: the table's one message names the columns that differ, on the console and on standard error, and nothing
// is written to it.
TEST_F(agent_existing_destination_e2e, a_destination_table_shaped_otherwise_is_refused_with_the_columns_that_differ) {
  const struct {
    const char* name;
    const char* mode;
    const char* dept;  // the destination's DEPT
    std::string names;
  } cases[] = {
      {"merge, an extra destination column", "3", "deptno smallint PRIMARY KEY, dname varchar(14), loc varchar(13)",
       " The source has no column for the destination column 'loc'."},
      {"synchronize, two extra destination columns", "4",
       "deptno smallint PRIMARY KEY, dname varchar(14), loc varchar(13), budget integer",
       " The source has no columns for the destination columns 'loc', 'budget'."},
      {"merge, a source column the destination lacks", "3", "deptno smallint PRIMARY KEY, name varchar(14)",
       " The destination table has no column for the source column 'DNAME'."},
      {"merge, columns named in capitals", "3", "\"DEPTNO\" smallint PRIMARY KEY, \"DNAME\" varchar(14)",
       " The destination columns 'DEPTNO', 'DNAME' differ only in letter case from the names the source columns "
       "get, 'deptno', 'dname'."},
      {"synchronize, one column named in capitals", "4", "deptno smallint PRIMARY KEY, \"Dname\" varchar(14)",
       " The destination column 'Dname' differs only in letter case from the name the source column gets, "
       "'dname'."},
  };
  const std::string dept = write_file("dept.txt", "DEPT\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    pg_admin_exec(std::string("CREATE TABLE dept (") + c.dept + ")", dest());
    const process_result r = run(args({"--tab_file=" + dept, std::string("--mode=") + c.mode}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string message =
        "DEPT: The structure of data source does not conform to the destination table." + c.names + "\n";
    EXPECT_EQ(r.err, message);
    EXPECT_TRUE(contains(r.out, "Error:\n" + message)) << r.out;
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"0"}));
  }
}

// A CREATE TABLE the server refuses says the server's reason first, then the start of the statement, saying it
// was cut: one short line on standard error, not the statement's tens of kilobytes before the reason.
TEST_F(agent_existing_destination_e2e, a_refused_wide_table_says_the_reason_first_in_a_short_message) {
  const pg_server_address pg = pg_server();
  const std::string profile = write_file(
      "wide.qel", "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() +
                      "\r\nmode=0\r\n\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n\r\n"
                      "[Selected Tables]\r\nWIDE=SELECT * FROM W1, W2\r\n\r\n"
                      "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" + pg.password +
                      "\r\nport=" + std::to_string(pg.port) + "\r\n");
  const process_result r = run({"--profile=" + profile});
  EXPECT_EQ(r.exit_code, 1) << r.out.substr(0, 1000) << r.err.substr(0, 1000);
  const std::string start =
      "WIDE: Cannot create table: tables can have at most 1600 columns. Statement: CREATE TABLE wide (A0001 ";
  EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err.substr(0, 1000);
  EXPECT_EQ(lines(r.err), 1u);
  EXPECT_LT(r.err.size(), 400u) << r.err.substr(0, 1000);
  EXPECT_TRUE(contains(r.err, " ... (cut: 200 of ")) << r.err.substr(0, 1000);
  EXPECT_TRUE(contains(r.out, "Error:\n" + r.err)) << r.out.substr(0, 1000);
  EXPECT_EQ(pg_tables(dest()), rows());
}
