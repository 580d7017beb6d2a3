// What qelagent says of a run's outcome: the log's last line and the exit code for tables that failed, were cut
// short or landed with errors (a key PostgreSQL cannot make), counted in the right number; and what a stop
// signal says it left: a table whose index the stop kept from being made, a table dropped and not made again,
// a table whose every row so far was refused; and that the run each names completes what it left, followed.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/pg_ddl_gate.h"
#include "support/pg_ddl_refusal.h"
#include "support/pg_row_gate.h"
#include "support/pg_row_refusal.h"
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
    numbered_table_sql("ALLBAD", 300) + keyed_numbered_table_sql("PRICES", 300) +
    unkeyed_numbered_table_sql("LOGBOOK", 1200);

// What a stop left that a run in mode 1 completes, as the stop line and the log's last line say it.
std::string completed_by_mode_1(const std::string& table, const std::string& what) {
  return "Table '" + table + "' is " + what + ": a run in mode 1 (overwrite existing tables only) for that table completes it.";
}

// The mode of the run that `said` advises ("a run in mode 4 (synchronize) completes it"); -1 when it names none.
int advised_mode(const std::string& said) {
  const std::string head = "a run in mode ";
  const std::size_t at = said.find(head);
  if (at == std::string::npos || at + head.size() >= said.size()) return -1;
  return said[at + head.size()] - '0';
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
  // With `then`, the test sends it after the stop: a second signal, or opening the gate once the stop was taken.
  template <class gate_t>
  process_result stopped_at(const gate_t& gate, const std::vector<std::string>& extra, const std::string& log,
                            const std::function<void(int pid)>& then = {}) const {
    std::vector<std::string> arguments = args(extra);
    arguments.push_back("--logfile=" + log);
    const auto agent = start(arguments);
    const bool held = wait_until([&] { return !agent->running() || gate.someone_waits(); });
    if (!held || !agent->running()) {
      ADD_FAILURE() << "the run did not wait at the gate";
      return agent->wait();
    }
    ::kill(agent->pid(), SIGTERM);
    if (then) then(agent->pid());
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
      // A key that cannot be made leaves its table to a run in mode 1, as does a table without a key cut short.
      {"a key that cannot be made", nullptr, "LEGACY\n",
       "The run ended with errors: 1 table with errors. With errors: 'LEGACY'. " +
           completed_by_mode_1("LEGACY", "without its key or index 'legacy_pk'")},
      {"plurals", nullptr, "BADROW\nLEGACY\nLEGACY2\nNOPE\nNOSUCH\n",
       "The run ended with errors: 1 table cut short, 2 tables with errors, 2 listed tables not in the source. Cut "
       "short: 'BADROW'. With errors: 'LEGACY', 'LEGACY2'. Not converted: 'NOPE' (not in the source), 'NOSUCH' (not "
       "in the source). " +
           completed_by_mode_1("BADROW", "cut short with no key to match its rows") + " " +
           completed_by_mode_1("LEGACY", "without its key or index 'legacy_pk'") + " " +
           completed_by_mode_1("LEGACY2", "without its key or index 'legacy2_pk'")},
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

// A stop whose cancel lands on the CREATE TABLE after mode 1's DROP: the table is gone, which the stop line (naming
// the table the run was on) and the log's last line say, with what completes it.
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
  EXPECT_EQ(r.err, "Stopped by SIGTERM on table 'DEPT', which it dropped and did not create again. " + left + "\n");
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
  EXPECT_EQ(last_line(r.err), "Stopped by SIGTERM: table 'ALLBAD' was cut short; " + where +
                                  "; a run in mode 3 (merge) completes it");
  EXPECT_EQ(last_line(read_file_bytes(log)), "The run was interrupted by a signal (" + std::to_string(SIGTERM) +
                                                 ") before its end. Cut short: 'ALLBAD' (" + where +
                                                 "). A run in mode 3 (merge) completes 'ALLBAD'.");
}

// A stop cuts a table short; the stop line names the run that completes it, and that run, followed, leaves the
// table as one whole run would: a synchronize completes a synchronize (a merge would keep the old values of the
// rows not reached), and a run in mode 1 completes a table without a key (a merge would append its rows again).
TEST_F(agent_outcome_e2e, a_table_cut_short_is_completed_by_the_run_the_stop_line_names) {
  struct case_t {
    const char* name;
    std::string source;            // the table's source name
    std::string table_sql;         // made before the run, after the gate; empty: the run makes it
    const char* mode;              // of the run that is stopped
    bool open_after_stop;          // the rows sent before the stop land; else the stop cancels them
    std::string advice;            // how the stop line ends
    std::string same_as_source;    // the rows' values that the source holds
    std::string whole;             // what a whole run leaves: rows, distinct keys, rows as the source holds them
  };
  const std::vector<case_t> cases = {
      {"a synchronize", "PRICES",
       "CREATE TABLE prices (id numeric(9) PRIMARY KEY, u numeric(9), note varchar(20)); "
       "SET session_replication_role = replica; "  // the old rows pass the gate
       "INSERT INTO prices SELECT g, 0, 'old' FROM generate_series(1, 300) g",
       "4", false, "; a run in mode 4 (synchronize) completes it", "u = id AND note = 'row'", "300 300 300"},
      {"a table without a key", "LOGBOOK", "", "3", true,
       ". Table 'LOGBOOK' is cut short with no key to match its rows: a run in mode 1 (overwrite existing tables "
       "only) for that table completes it.",
       "txt = 'row'", "1200 1200 1200"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    const std::string log = write_file("stop.log", "");
    process_result r;
    std::string table = c.source;
    for (char& ch : table) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    {
      pg_row_gate gate(dest(), table, 100, 7423);
      if (!c.table_sql.empty()) pg_admin_exec(c.table_sql, dest());
      // Opened once the stop was taken: the rows sent before it land, and the table is cut short after them.
      r = stopped_at(gate, {"--tab_file=" + list(c.source + "\n"), std::string("--mode=") + c.mode}, log, [&](int) {
        if (!c.open_after_stop) return;
        EXPECT_TRUE(wait_until([&] { return contains(read_file_bytes(log), "SIGTERM received"); }));
        gate.open();
      });
    }
    EXPECT_EQ(r.exit_code, k_stopped) << r.out << r.err;
    const std::string line = last_line(r.err);
    EXPECT_EQ(line.rfind("Stopped by SIGTERM: table '", 0), 0u) << line;
    EXPECT_TRUE(contains(line, "' was cut short; ")) << line;
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.advice.size())), c.advice) << line;
    const int mode = advised_mode(line);
    ASSERT_NE(mode, -1) << line;

    // Followed, the advice leaves every row once, with the source's values.
    const process_result again = run(args({"--tab_file=" + list(c.source + "\n"), "--mode=" + std::to_string(mode)}));
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) || ' ' || count(DISTINCT id) || ' ' || count(*) FILTER (WHERE " +
                                  c.same_as_source + ") FROM " + table),
              rows({c.whole}));
  }
}

// A fault that leaves a table's key or index unmade (the destination refused it, as a full tablespace does) names
// the table with a run in mode 1, whatever else happened to it: a table whose rows the fault also stopped is sent to
// that run alone, never first to a merge, which makes no index. Followed once the fault is gone, it completes.
TEST_F(agent_outcome_e2e, a_fault_that_leaves_keys_unmade_names_the_table_with_mode_1) {
  const std::string left =
      completed_by_mode_1("INDEXED", "without its key or index 'ix_indexed_txt'");
  struct case_t {
    const char* name;
    bool rows_refused;  // a full disk from row 150 on as well
    std::string line;
  };
  const std::vector<case_t> cases = {
      {"the index refused", false, "The run ended with errors: 1 table with errors. With errors: 'INDEXED'. " + left},
      // The disk takes none of the table's one batch of rows: no row landed, so the table failed.
      {"a full disk", true, "The run ended with errors: 1 failed table. Failed: 'INDEXED'. " + left},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    pg_admin_exec(pg_ddl_refusal_sql("CREATE INDEX", "public.ix_indexed_txt"), dest());
    if (c.rows_refused) pg_admin_exec(pg_full_disk_rows_sql("indexed", 150), dest());
    const std::string log = write_file("fault.log", "");
    const process_result r = run(args({"--tab_file=" + list("INDEXED\n"), "--mode=1", "--logfile=" + log}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(last_line(read_file_bytes(log)), c.line);
    EXPECT_EQ(pg_indexes(dest(), "indexed"), rows({"pk_indexed"}));

    pg_admin_exec("DROP EVENT TRIGGER refuse_ddl; DROP EVENT TRIGGER IF EXISTS kt_attach_full_disk_indexed", dest());
    const process_result again = run(args({"--tab_file=" + list("INDEXED\n"), "--mode=" + std::to_string(advised_mode(c.line))}));
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM indexed"), rows({"300"}));
    EXPECT_EQ(pg_indexes(dest(), "indexed"), rows({"ix_indexed_txt", "pk_indexed"}));
  }
}

// A second stop signal while the index made after the rows is built ends the agent at once; its line, on standard
// error and in the log, names the table and the index that may be missing, and the run that completes it.
TEST_F(agent_outcome_e2e, a_second_signal_during_the_index_build_names_the_index_that_may_be_missing) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  const std::string log = write_file("second.log", "");
  process_result r;
  {
    pg_ddl_gate gate(dest(), "CREATE INDEX", 7424);
    // Another stop signal than the first, so that the two are never merged into one while both are pending.
    r = stopped_at(gate, {"--tab_file=" + list("INDEXED\n"), "--mode=1"}, log, [](int pid) { ::kill(pid, SIGINT); });
  }
  EXPECT_TRUE(r.exit_code == 128 + SIGINT || r.exit_code == 128 + SIGTERM) << r.exit_code << r.out << r.err;
  const std::string line =
      "A second stop signal ended the agent at once while it made the keys and indexes of table 'INDEXED' that come "
      "after its rows: 'ix_indexed_txt' may be missing; a run in mode 1 (overwrite existing tables only) for that "
      "table completes it.";
  EXPECT_EQ(last_line(r.err), line);
  EXPECT_EQ(last_line(read_file_bytes(log)), line);
  EXPECT_EQ(pg_indexes(dest(), "indexed"), rows({"pk_indexed"}));

  const process_result again = run(args({"--tab_file=" + list("INDEXED\n"), "--mode=" + std::to_string(advised_mode(line))}));
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(pg_indexes(dest(), "indexed"), rows({"ix_indexed_txt", "pk_indexed"}));
}
