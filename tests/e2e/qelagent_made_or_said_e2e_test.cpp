// qelagent making what the source has, or saying what it cannot: keys, unique keys and indexes over interval
// columns are made; a key left out is named; a text default lands whole when it fits its column in the column's
// own unit and is named when it does not; an INTERVAL DAY TO SECOND rounding that reaches a day lands in the days
// on every write path; a table, query or column that lands under another name is said; a value the destination
// refuses is named with its column.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/e2e_world.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

using rows = std::vector<std::string>;

constexpr int k_whole = 0;
constexpr int k_ended_with_errors = 1;

// IK: an interval primary key. IU: a unique key over a YEAR TO MONTH column and an index over (P, V). CARRY: day to
// second values whose rounding to the microsecond reaches 24 hours. LONGTXT: an index over a text too long to
// index. DEFS: defaults outside the BMP that fit their columns in characters, and one too long in bytes. IYM: a
// value PostgreSQL's interval cannot hold. "ORDER": a table and columns whose names PostgreSQL cannot take as
// they are.
const char* const k_made_or_said_source = R"sql(
CREATE TABLE IK (K INTERVAL DAY TO SECOND PRIMARY KEY, V NUMBER(4));
INSERT INTO IK VALUES (INTERVAL '1 02:03:04' DAY TO SECOND, 1);
INSERT INTO IK VALUES (INTERVAL '2 02:03:04' DAY TO SECOND, 2);
CREATE TABLE IU (ID NUMBER(4) NOT NULL, P INTERVAL YEAR TO MONTH, V INTERVAL DAY TO SECOND,
  CONSTRAINT UQ_IU UNIQUE (P));
CREATE INDEX IX_IU ON IU (P, V);
INSERT INTO IU VALUES (1, INTERVAL '1-2' YEAR TO MONTH, INTERVAL '3 00:00:00' DAY TO SECOND);
CREATE TABLE CARRY (ID NUMBER(4) PRIMARY KEY, V INTERVAL DAY(9) TO SECOND(9));
INSERT INTO CARRY VALUES (1, INTERVAL '0 23:59:59.9999995' DAY(9) TO SECOND(9));
INSERT INTO CARRY VALUES (2, INTERVAL '999999999 23:59:59.999999999' DAY(9) TO SECOND(9));
INSERT INTO CARRY VALUES (3, INTERVAL '-0 23:59:59.9999995' DAY(9) TO SECOND(9));
INSERT INTO CARRY VALUES (4, INTERVAL '+1 00:00:00' DAY(9) TO SECOND(9));
CREATE TABLE LONGTXT (ID NUMBER(4) PRIMARY KEY, T VARCHAR2(32767));
CREATE INDEX IX_LONGTXT ON LONGTXT (T);
INSERT INTO LONGTXT VALUES (1, 'a');
CREATE TABLE DEFS (ID NUMBER(4), A VARCHAR2(3 CHAR) DEFAULT '😀😀😀', B NVARCHAR2(2) DEFAULT N'a😀',
  C VARCHAR2(3) DEFAULT 'abcdef', D VARCHAR2(3) DEFAULT 'abc');
INSERT INTO DEFS (ID, C) VALUES (1, 'x');
CREATE TABLE IYM (ID NUMBER(4) PRIMARY KEY, V INTERVAL YEAR(9) TO MONTH);
INSERT INTO IYM VALUES (1, INTERVAL '999999999-11' YEAR(9) TO MONTH);
INSERT INTO IYM VALUES (2, INTERVAL '1-1' YEAR TO MONTH);
CREATE TABLE "ORDER" (ID NUMBER(4), "A B" NUMBER(4), "xmin" NUMBER(4));
INSERT INTO "ORDER" VALUES (1, 2, 3);
)sql";

class agent_made_or_said_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(k_made_or_said_source);
  }

  // A profile of both servers in `mode`, choosing these lines of "Selected Tables".
  std::string profile(int mode, const std::string& selected) const {
    const pg_server_address pg = pg_server();
    return write_file("made-" + std::to_string(++profiles_) + ".qel",
                      "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() + "\r\nmode=" + std::to_string(mode) +
                          "\r\n\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n\r\n"
                          "[Selected Tables]\r\n" + selected + "\r\n"
                          "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" +
                          pg.password + "\r\nport=" + std::to_string(pg.port) + "\r\n");
  }

 private:
  mutable int profiles_ = 0;
};

// How many times `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// What a table's primary key, unique keys and indexes are, as "kind(columns)" rows in order.
rows keys_of(const std::string& db, const std::string& table) {
  return pg_rows(db, "SELECT (CASE WHEN i.indisprimary THEN 'primary' WHEN "
                     "i.indisunique THEN 'unique' ELSE 'index' END) || '(' || (SELECT string_agg(a.attname, ',' "
                     "ORDER BY k.n) FROM unnest(i.indkey) WITH ORDINALITY k(attnum, n) JOIN pg_attribute a ON "
                     "a.attrelid = i.indrelid AND a.attnum = k.attnum) || ')' FROM pg_index i WHERE i.indrelid = '" +
                         table + "'::regclass ORDER BY 1");
}

// What CARRY holds: each value as PostgreSQL prints it, and the hours of it, which a carry left in the hours makes 24.
const char* const k_carry_sql = "SELECT id || '|' || v || '|' || extract(hour FROM v) FROM carry ORDER BY id";
const rows k_carried = {"1|1 day|0", "2|1000000000 days|0", "3|-1 days|0", "4|1 day|0"};

}  // namespace

// Keys over intervals are bounded: the primary key, the unique key and the index are made, and the run is whole.
TEST_F(agent_made_or_said_e2e, a_primary_key_a_unique_key_and_an_index_over_intervals_are_made) {
  const process_result r = run({"--profile=" + profile(0, "IK\r\nIU\r\n")});
  EXPECT_EQ(r.exit_code, k_whole) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(keys_of(dest(), "ik"), rows({"primary(k)"}));
  EXPECT_EQ(keys_of(dest(), "iu"), rows({"index(p,v)", "unique(p)"}));
  EXPECT_EQ(pg_indexes(dest(), "iu"), rows({"ix_iu", "uq_iu"}));
  // The key holds: a merge of the same rows adds none.
  const process_result merged = run({"--profile=" + profile(3, "IK\r\nIU\r\n")});
  EXPECT_EQ(merged.exit_code, k_whole) << merged.out << merged.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM ik"), rows({"2"}));
}

// A key or index the destination cannot make is named with its reason; the table's rows land; the run has errors.
TEST_F(agent_made_or_said_e2e, an_index_left_out_is_named_with_its_reason) {
  const process_result r = run({"--profile=" + profile(0, "LONGTXT\r\n")});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "LONGTXT: Cannot create index 'IX_LONGTXT': column 'T' is text or binary without a "
                              "size limit"))
      << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT id || '|' || t FROM longtxt"), rows({"1|a"}));
  EXPECT_EQ(keys_of(dest(), "longtxt"), rows({"primary(id)"}));
}

// Defaults outside the BMP fit their columns counted in characters and land whole; a default longer than its BYTE
// column is named as left out, never cut.
TEST_F(agent_made_or_said_e2e, text_defaults_land_whole_when_they_fit_and_are_named_when_they_do_not) {
  const process_result r = run({"--profile=" + profile(0, "DEFS\r\n")});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT column_name || '=' || coalesce(column_default, '-') FROM "
                            "information_schema.columns WHERE table_name = 'defs' ORDER BY ordinal_position"),
            rows({"id=-", "a='😀😀😀'::character varying", "b='a😀'::character varying", "c=-",
                  "d='abc'::character varying"}));
  const std::string said = "DEFS: The default of column 'C' ('abcdef') cannot be migrated; the column has no default";
  EXPECT_TRUE(contains(r.err, said)) << r.err;
  EXPECT_EQ(occurrences(r.err, "The default of column"), 1u) << r.err;
  pg_admin_exec("INSERT INTO defs (id, c) VALUES (2, 'y')", dest());
  EXPECT_EQ(pg_rows(dest(), "SELECT a || '|' || b || '|' || d FROM defs WHERE id = 2"), rows({"😀😀😀|a😀|abc"}));
}

// A rounding to the microsecond that reaches 24 hours lands as a day, as Oracle holds it, on every write path:
// COPY into a table the run makes, a merge's set into a keyed table that is there, and an UPDATE's parameters.
TEST_F(agent_made_or_said_e2e, a_day_to_second_carry_lands_in_the_days_on_every_write_path) {
  const process_result made = run({"--profile=" + profile(0, "CARRY\r\n")});
  ASSERT_EQ(made.exit_code, k_whole) << made.out << made.err;
  EXPECT_EQ(pg_rows(dest(), k_carry_sql), k_carried) << "COPY";

  pg_admin_exec("DELETE FROM carry", dest());
  const process_result merged = run({"--profile=" + profile(3, "CARRY\r\n")});
  EXPECT_EQ(merged.exit_code, k_whole) << merged.out << merged.err;
  EXPECT_EQ(pg_rows(dest(), k_carry_sql), k_carried) << "merge";

  pg_admin_exec("UPDATE carry SET v = '5 minutes'", dest());
  const process_result synchronized = run({"--profile=" + profile(4, "CARRY\r\n")});
  EXPECT_EQ(synchronized.exit_code, k_whole) << synchronized.out << synchronized.err;
  EXPECT_EQ(pg_rows(dest(), k_carry_sql), k_carried) << "synchronize";
}

// A table, a query and columns landing under names of another form are said once each, old name and new, on
// standard output and in the log; a name that lands as it is, is not.
TEST_F(agent_made_or_said_e2e, a_renamed_table_query_and_column_are_said_once) {
  const std::string log = write_file("renamed.log", "");
  const process_result r =
      run({"--profile=" + profile(0, "ORDER\r\nORDER LINES=SELECT ID FROM \"ORDER\"\r\nIK\r\n"), "--logfile=" + log});
  EXPECT_EQ(r.exit_code, k_whole) << r.out << r.err;
  EXPECT_EQ(pg_tables(dest()), rows({"ik", "order00000", "order_lines"}));
  const std::string written = read_file_bytes(log);
  for (const std::string& said : {std::string("Table 'ORDER' lands as order00000\n"),
                                  std::string("Column 'A B' of table 'ORDER' lands as a_b\n"),
                                  std::string("Column 'xmin' of table 'ORDER' lands as xmin00000\n"),
                                  std::string("Query 'ORDER LINES' lands as order_lines\n")}) {
    EXPECT_EQ(occurrences(r.out, said), 1u) << said << r.out;
    EXPECT_EQ(occurrences(written, said), 1u) << said << written;
  }
  EXPECT_EQ(occurrences(r.out, "lands as"), 4u) << r.out;
  EXPECT_EQ(pg_rows(dest(), "SELECT id || '|' || a_b || '|' || xmin00000 FROM order00000"), rows({"1|2|3"}));
}

// A value the destination refuses names its column and the value, on every write path that refuses it.
TEST_F(agent_made_or_said_e2e, a_value_the_destination_refuses_is_named_with_its_column) {
  const std::string said =
      "IYM, record #1: Column 'v' cannot hold the value '999999999 years 11 mons': interval out of range";
  for (const int mode : {0, 4}) {
    const process_result r = run({"--profile=" + profile(mode, "IYM\r\n")});
    EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, said)) << "mode " << mode << ": " << r.err;
    EXPECT_EQ(pg_rows(dest(), "SELECT id || '|' || v FROM iym"), rows({"2|1 year 1 mon"}));
  }
}
