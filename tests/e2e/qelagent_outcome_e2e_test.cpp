// What qelagent says of a run's outcome: the log's last line and the exit code for tables that failed, were cut
// short or landed with errors (a key PostgreSQL cannot make), counted in the right number; and what a stop
// signal says it left: a table whose index the stop kept from being made, a table dropped and not made again,
// a table whose every row so far was refused.
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/pg_ddl_gate.h"
#include "support/pg_row_gate.h"
#include "support/output_text.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/wait_until.h"

namespace {

using rows = std::vector<std::string>;

constexpr int k_stopped = 128 + SIGTERM;

// LEGACY and LEGACY2: a primary key that Oracle holds disabled over rows that break it, so PostgreSQL cannot make
// it. INDEXED: a plain index, which is made once the rows are in. ALLBAD: numbered rows that a destination table
// with a CHECK refuses, every one.
const std::string k_outcome_source =
    "CREATE TABLE LEGACY (ID NUMBER(4), NAME VARCHAR2(10));\n"
    "INSERT INTO LEGACY VALUES (1, 'x');\n"
    "INSERT INTO LEGACY VALUES (1, 'y');\n"
    "ALTER TABLE LEGACY ADD CONSTRAINT LEGACY_PK PRIMARY KEY (ID) DISABLE;\n"
    "CREATE TABLE LEGACY2 (ID NUMBER(4), NAME VARCHAR2(10));\n"
    "INSERT INTO LEGACY2 VALUES (2, 'x');\n"
    "INSERT INTO LEGACY2 VALUES (2, 'y');\n"
    "ALTER TABLE LEGACY2 ADD CONSTRAINT LEGACY2_PK PRIMARY KEY (ID) DISABLE;\n" +
    numbered_table_sql("INDEXED", 300) + "CREATE INDEX IX_INDEXED_TXT ON INDEXED (TXT);\n" +
    numbered_table_sql("ALLBAD", 300);

// What a stop left that a run in mode 1 completes, as the stop line and the log's last line say it.
std::string completed_by_mode_1(const std::string& table, const std::string& what) {
  return "Table '" + table + "' is " + what + ": a run in mode 1 (overwrite existing tables only) for that table completes it.";
}

class agent_outcome_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(k_outcome_source);
  }

  std::unique_ptr<background_program> start(const std::vector<std::string>& arguments) const {
    return std::make_unique<background_program>(qelagent_path(), arguments,
                                                env_changes{{"XDG_CONFIG_HOME", settings_dir() + "/config"}});
  }
  std::string list(const std::string& names) const {
    return write_file("tables-" + std::to_string(++lists_) + ".txt", names);
  }
  // Starts a run, waits until it waits at `gate`, stops it with SIGTERM and returns how it ended. The gate stays
  // closed: the stop cancels the statement that waits there.
  template <class gate_t>
  process_result stopped_at(const gate_t& gate, const std::vector<std::string>& extra, const std::string& log) const {
    std::vector<std::string> arguments = args(extra);
    arguments.push_back("--logfile=" + log);
    const auto agent = start(arguments);
    const bool held = wait_until([&] { return !agent->running() || gate.someone_waits(); });
    if (!held || !agent->running()) {
      ADD_FAILURE() << "the run did not wait at the gate";
      return agent->wait();
    }
    ::kill(agent->pid(), SIGTERM);
    return agent->wait();
  }

 private:
  mutable int lists_ = 0;
};

}  // namespace

// The last line names each table under what happened to it and counts what it names, singular and plural; a
// table whose rows all landed but whose key could not be made is listed with errors, neither failed nor cut short; one
// that ended before any row is failed.
TEST_F(agent_outcome_e2e, the_last_line_lists_each_table_by_what_happened_and_counts_in_the_right_number) {
  struct case_t {
    const char* name;
    const char* destination_sql;  // run in the destination before the run, which then merges (mode 3)
    std::string tables;
    std::string line;
  };
  const std::vector<case_t> cases = {
      {"a key that cannot be made", nullptr, "LEGACY\n",
       "The run ended with errors: 1 table with errors. With errors: 'LEGACY'."},
      {"plurals", nullptr, "BADROW\nLEGACY\nLEGACY2\nNOPE\nNOSUCH\n",
       "The run ended with errors: 1 table cut short, 2 tables with errors, 2 listed tables not in the source. Cut "
       "short: 'BADROW'. With errors: 'LEGACY', 'LEGACY2'. Not converted: 'NOPE', 'NOSUCH'."},
      {"a table that cannot be made", "CREATE SEQUENCE dept", "DEPT\n",
       "The run ended with errors: 1 failed table. Failed: 'DEPT'."},
      {"a table whose columns differ, which took no row", "CREATE TABLE dept (deptno smallint PRIMARY KEY)", "DEPT\n",
       "The run ended with errors: 1 failed table. Failed: 'DEPT'."},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    if (c.destination_sql != nullptr) pg_admin_exec(c.destination_sql, dest());
    const std::string log = write_file("run.log", "");
    const process_result r = run(args({"--tab_file=" + list(c.tables), "--mode=3", "--logfile=" + log}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(last_line(read_file_bytes(log)), c.line);
  }
  // The key that could not be made is named on standard error, and the table's rows are there.
  pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
  const process_result r = run(args({"--tab_file=" + list("LEGACY\n")}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("LEGACY: Cannot create index: could not create unique index \"legacy_pk\"", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Statement: ALTER TABLE legacy ADD CONSTRAINT LEGACY_PK PRIMARY KEY (ID)"), std::string::npos)
      << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM legacy"), rows({"2"}));
}

// A stop while the index made after the rows is built: every row landed, the index did not. The stop line and the
// log's last line name it and say that a run in mode 1 completes the table (a merge never makes indexes); one does.
TEST_F(agent_outcome_e2e, a_stop_during_the_index_build_after_the_rows_names_the_index_and_what_completes_it) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  const std::string log = write_file("stop.log", "");
  process_result r;
  {
    pg_ddl_gate gate(dest(), "CREATE INDEX", 7420);
    r = stopped_at(gate, {"--tab_file=" + list("INDEXED\n"), "--mode=1"}, log);
  }
  EXPECT_EQ(r.exit_code, k_stopped) << r.out << r.err;
  const std::string left = completed_by_mode_1("INDEXED", "without its key or index 'ix_indexed_txt'");
  EXPECT_EQ(r.err, "Stopped by SIGTERM; no table was cut short. " + left + "\n");
  EXPECT_EQ(last_line(read_file_bytes(log)),
            "The run was interrupted by a signal (" + std::to_string(SIGTERM) + ") before its end. " + left);
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM indexed"), rows({"300"}));
  EXPECT_EQ(pg_indexes(dest(), "indexed"), rows({"pk_indexed"}));

  const process_result again = run(args({"--tab_file=" + list("INDEXED\n"), "--mode=1"}));
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(pg_indexes(dest(), "indexed"), rows({"ix_indexed_txt", "pk_indexed"}));
}

// A stop whose cancel lands on the CREATE TABLE after mode 1's DROP: the table is gone, which the stop line and
// the log's last line say, with what completes it.
TEST_F(agent_outcome_e2e, a_stop_between_mode_1_s_drop_and_its_create_says_the_table_was_dropped) {
  ASSERT_EQ(run(args({"--tab_file=" + list("DEPT\n")})).exit_code, 0);
  const std::string log = write_file("stop.log", "");
  process_result r;
  {
    pg_ddl_gate gate(dest(), "CREATE TABLE", 7421);
    r = stopped_at(gate, {"--tab_file=" + list("DEPT\n"), "--mode=1"}, log);
  }
  EXPECT_EQ(r.exit_code, k_stopped) << r.out << r.err;
  const std::string left = completed_by_mode_1("DEPT", "dropped and not created again");
  EXPECT_EQ(r.err, "Stopped by SIGTERM; no table was cut short. " + left + "\n");
  EXPECT_EQ(last_line(read_file_bytes(log)), "The run was interrupted by a signal (" + std::to_string(SIGTERM) +
                                                 ") before its end. Not converted: 'DEPT'. " + left);
  EXPECT_EQ(pg_tables(dest()), rows{});

  const process_result again = run(args({"--tab_file=" + list("DEPT\n"), "--mode=1"}));
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
}

// A stop while every row so far was refused: the stop line and the log say so and claim no row written.
TEST_F(agent_outcome_e2e, a_stop_while_every_row_was_refused_claims_no_row_written) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  const std::string log = write_file("stop.log", "");
  process_result r;
  {
    pg_row_gate gate(dest(), "allbad", 100, 7422);
    pg_admin_exec("CREATE TABLE allbad (id integer PRIMARY KEY, txt varchar(20), CONSTRAINT refuse_all CHECK (id < 0))",
                  dest());
    r = stopped_at(gate, {"--tab_file=" + list("ALLBAD\n"), "--mode=3"}, log);
  }
  EXPECT_EQ(r.exit_code, k_stopped) << r.out << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM allbad"), rows({"0"}));
  // Row 100 waits at the gate until the stop cancels it: the 99 before it were each refused.
  const std::string where = "every record up to #99 was refused; none was written";
  EXPECT_EQ(last_line(r.err), "Stopped by SIGTERM: table 'ALLBAD' was cut short; " + where);
  EXPECT_EQ(last_line(read_file_bytes(log)), "The run was interrupted by a signal (" + std::to_string(SIGTERM) +
                                                 ") before its end. Cut short: 'ALLBAD' (" + where + ").");
}
