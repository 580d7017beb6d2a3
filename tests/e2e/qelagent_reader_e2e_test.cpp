// qelagent reading its source as a live server serves it: a query whose result changes between the SELECT and
// its count lands every row the SELECT returned, the largest TIMESTAMP lands in year 9999 on every write path,
// and each column default the destination is made without is named.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/pg_row_gate.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

using rows = std::vector<std::string>;

constexpr int k_whole = 0;
constexpr int k_ended_with_errors = 1;

// NUMS: ids 1 to 1200. SHRINK_SEQ hands each run of a query that reads it the next number, as a live source
// whose rows are deleted between two statements would.
const char* const k_reader_source = R"sql(
CREATE SEQUENCE SHRINK_SEQ;
CREATE TABLE TS_KEYED (ID NUMBER(4) NOT NULL, T TIMESTAMP(9), TZ TIMESTAMP(9) WITH TIME ZONE,
  CONSTRAINT PK_TS_KEYED PRIMARY KEY (ID));
INSERT INTO TS_KEYED VALUES (1, TIMESTAMP '9999-12-31 23:59:59.999999999',
  TIMESTAMP '9999-12-31 23:59:59.999999999 +05:00');
INSERT INTO TS_KEYED VALUES (2, TIMESTAMP '9999-12-30 23:59:59.9999995',
  TIMESTAMP '9999-12-30 23:59:59.9999995 -03:30');
CREATE TABLE TS_KEYLESS (ID NUMBER(4) NOT NULL, T TIMESTAMP(9), TZ TIMESTAMP(9) WITH TIME ZONE);
INSERT INTO TS_KEYLESS SELECT ID, T, TZ FROM TS_KEYED;
CREATE TABLE DEFS (
  ID NUMBER(4) NOT NULL,
  D  DATE DEFAULT DATE '2000-01-31',
  T  TIMESTAMP(9) DEFAULT TIMESTAMP '2001-02-03 04:05:06.123456789',
  Q  VARCHAR2(20) DEFAULT q'[it's]',
  E  NUMBER(5) DEFAULT 1 + 1,
  S  DATE DEFAULT SYSDATE,
  N  VARCHAR2(5) DEFAULT NULL
);
INSERT INTO DEFS (ID) VALUES (1);
)sql";

// What the destination holds of a timestamp table, in key order: each value as PostgreSQL prints it, the zoned
// one at its source's offset.
std::string timestamps_sql(const std::string& table) {
  return "SELECT id, t, to_char(tz AT TIME ZONE (CASE id WHEN 1 THEN '+05:00' ELSE '-03:30' END)::interval, "
         "'YYYY-MM-DD HH24:MI:SS.US') FROM " + table + " ORDER BY id";
}
// The largest TIMESTAMP stays in its year; below the top of the range a fraction still rounds up into the next day.
const rows k_timestamps = {"1|9999-12-31 23:59:59.999999|9999-12-31 23:59:59.999999",
                           "2|9999-12-31 00:00:00|9999-12-31 00:00:00.000000"};

class agent_reader_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(numbered_table_sql("NUMS", 1200) + k_reader_source);
  }

  // A profile of both servers in `mode`, choosing these lines of "Selected Tables".
  std::string profile(int mode, const std::string& selected) const {
    const pg_server_address pg = pg_server();
    return write_file("reader-" + std::to_string(++profiles_) + ".qel",
                      "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() + "\r\nmode=" + std::to_string(mode) +
                          "\r\n\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n\r\n"
                          "[Selected Tables]\r\n" + selected + "\r\n"
                          "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" +
                          pg.password + "\r\nport=" + std::to_string(pg.port) + "\r\n");
  }
  // The sequence from its start: the queries that read it shrink from the same first number at every test.
  static void restart_sequence() { source().run("DROP SEQUENCE SHRINK_SEQ;\nCREATE SEQUENCE SHRINK_SEQ;\n"); }
  std::string log_file(const std::string& name) const { return write_file(name, ""); }

 private:
  mutable int profiles_ = 0;
};

// The count of a table as the run's progress line gives it: "Converting table 'NAME' (N records)".
int counted(const std::string& out, const std::string& name) {
  const std::string head = "Converting table '" + name + "' (";
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return -1;
  return std::stoi(out.substr(at + head.size()));
}

}  // namespace

// The query's SELECT and its count run one after the other and see fewer rows each time: the rows read stop
// at the end of the SELECT's rows, not at the count, and the log says once that the two differed.
TEST_F(agent_reader_e2e, a_query_whose_result_shrinks_at_each_execution_lands_every_row_it_returned) {
  restart_sequence();
  const std::string log = log_file("shrinking.log");
  const process_result r = run(
      {"--profile=" + profile(0, "SHRINKING=SELECT ID, TXT FROM NUMS WHERE ID <= 600 / (SELECT SHRINK_SEQ.NEXTVAL "
                                 "FROM DUAL)\r\n"),
       "--logfile=" + log});
  EXPECT_EQ(r.exit_code, k_whole) << r.out << r.err;
  const int count = counted(r.out, "SHRINKING");
  ASSERT_GT(count, 0) << r.out;
  const std::string landed = pg_rows(dest(), "SELECT count(*) FROM shrinking")[0];
  EXPECT_GT(std::stoi(landed), count) << "the rows past the count land";
  EXPECT_EQ(pg_rows(dest(), "SELECT min(id) || ' ' || max(id) || ' ' || count(DISTINCT id) FROM shrinking"),
            rows({"1 " + landed + " " + landed}))
      << "every row of the SELECT, each once";
  const std::string said = "Table 'SHRINKING': " + landed + " rows were read where " + std::to_string(count) +
                           " were counted; the source changed while it was read";
  const std::string written = read_file_bytes(log);
  EXPECT_NE(written.find(said), std::string::npos) << written;
  EXPECT_EQ(written.find(said), written.rfind(said)) << "said once";
  EXPECT_EQ(r.err, "");
}

// A query counted empty whose SELECT still returns rows (1,200, more than a first batch): its rows are read all
// the same, and a stop among them names the query as cut short with its last record written.
TEST_F(agent_reader_e2e, a_stop_among_rows_past_the_count_names_the_table_cut_short) {
  restart_sequence();
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_row_gate gate(dest(), "emptied", 100, 7401);
  const std::string log = log_file("stopped.log");
  background_program agent(
      qelagent_path(),
      {"--profile=" + profile(1, "EMPTIED=SELECT ID, TXT FROM NUMS WHERE ID <= 3600 - 1200 * (SELECT "
                                 "SHRINK_SEQ.NEXTVAL FROM DUAL)\r\n"),
       "--logfile=" + log},
      {{"XDG_CONFIG_HOME", settings_dir() + "/config"}});
  ASSERT_TRUE(wait_until([&] { return !agent.running() || gate.someone_waits(); }));
  ASSERT_TRUE(agent.running()) << agent.wait().out;
  ::kill(agent.pid(), SIGTERM);
  ASSERT_TRUE(wait_until([&] { return contains(read_file_bytes(log), "SIGTERM received"); }));
  gate.open();

  const process_result r = agent.wait();
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Converting table 'EMPTIED' (0 records)")) << r.out;
  const std::string landed = pg_rows(dest(), "SELECT count(*) FROM emptied")[0];
  EXPECT_LT(std::stoi(landed), 1200) << "stopped among the rows";
  EXPECT_EQ(r.err, "Stopped by SIGTERM: table 'EMPTIED' was cut short; the last record written is #" + landed +
                       ". Query 'EMPTIED' is cut short with no key to match its rows: a run in mode 1 (overwrite "
                       "existing tables only) for that query completes it.\n");
}

// The same two timestamps on each write path: COPY's binary rows into a table the run makes, COPY's text rows
// of a merge into a keyed table that was there, and one statement per row into a table without a key.
TEST_F(agent_reader_e2e, the_largest_timestamp_stays_in_year_9999_on_every_write_path) {
  const process_result made = run({"--profile=" + profile(0, "TS_KEYED\r\nTS_KEYLESS\r\n")});
  ASSERT_EQ(made.exit_code, k_whole) << made.out << made.err;
  EXPECT_EQ(pg_rows(dest(), timestamps_sql("ts_keyed")), k_timestamps) << "binary COPY";

  pg_admin_exec("DELETE FROM ts_keyed; DELETE FROM ts_keyless", dest());
  const std::string log = log_file("merge.log");
  const process_result merged = run({"--profile=" + profile(3, "TS_KEYED\r\nTS_KEYLESS\r\n"), "--logfile=" + log});
  EXPECT_EQ(merged.exit_code, k_whole) << merged.out << merged.err;
  EXPECT_EQ(pg_rows(dest(), timestamps_sql("ts_keyed")), k_timestamps) << "text COPY of a merge";
  EXPECT_EQ(pg_rows(dest(), timestamps_sql("ts_keyless")), k_timestamps) << "a row at a time";
}

// Defaults the reader takes from Oracle's literals land; one that is an expression is named once, on standard
// output and in the log, and its table lands without it. NULL states no default and is not named.
TEST_F(agent_reader_e2e, defaults_land_translated_and_an_expression_default_is_named_once) {
  const std::string log = log_file("defaults.log");
  const process_result r = run({"--profile=" + profile(0, "DEFS\r\n"), "--logfile=" + log});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT column_name || '=' || coalesce(column_default, '-') FROM "
                            "information_schema.columns WHERE table_name = 'defs' ORDER BY ordinal_position"),
            rows({"id=-", "d='2000-01-31 00:00:00'::timestamp without time zone",
                  "t='2001-02-03 04:05:06.123457'::timestamp without time zone", "q='it''s'::character varying",
                  "e=-", "s=-", "n=-"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT id FROM defs"), rows({"1"}));

  const std::string written = read_file_bytes(log);
  for (const std::string& said :
       {std::string("DEFS: The default of column 'E' (1 + 1) cannot be migrated; the column has no default"),
        std::string("DEFS: The default of column 'S' (SYSDATE) cannot be migrated; the column has no default")}) {
    EXPECT_TRUE(contains(r.out, "Error:\n" + said + "\n")) << r.out;
    EXPECT_EQ(r.out.find(said), r.out.rfind(said)) << "once: " << said;
    EXPECT_NE(written.find(said), std::string::npos) << written;
    EXPECT_EQ(written.find(said), written.rfind(said)) << "once in the log: " << said;
  }
  EXPECT_FALSE(contains(r.out, "column 'N'")) << r.out;

  // A merge into the table that is there makes no table: nothing of its defaults is left out by it.
  pg_admin_exec("DELETE FROM defs", dest());
  const process_result merged = run({"--profile=" + profile(3, "DEFS\r\n")});
  EXPECT_EQ(merged.exit_code, k_whole) << merged.out << merged.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT id FROM defs"), rows({"1"}));
}
