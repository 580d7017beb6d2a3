// qelagent as a program when a run meets trouble: another run on the same destination, the PostgreSQL
// connection gone in the middle of a table, and rows the destination cannot take in the creating modes.
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/pg_row_gate.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/text.h"

namespace {

using rows = std::vector<std::string>;

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// BIG: ids 1 to k_big_rows, more than one batch of a new table and more than the first set of a merge
// (8192 rows), so that a cut in the last batch or set leaves rows before it; NULS: a text holding NUL in record 2.
constexpr int k_big_rows = 9000;
constexpr int k_big_cut = 8500;  // the row being written when the connection is lost
const char* const k_more_source = R"sql(
CREATE TABLE NULS (ID NUMBER(9) NOT NULL, TXT VARCHAR2(10));
INSERT INTO NULS VALUES (1, 'before');
INSERT INTO NULS VALUES (2, 'a' || CHR(0) || 'b');
INSERT INTO NULS VALUES (3, 'after');
)sql";

// Whether a session of the database waits for a lock: of that relation, or the advisory lock `key`.
bool waits_on_relation(const std::string& db, const std::string& relation) {
  return pg_rows(db, "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = '" + relation + "'::regclass") !=
         rows({"0"});
}

}  // namespace

class agent_failures_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(numbered_table_sql("BIG", k_big_rows) + k_more_source);
  }

  env_changes env() const { return {{"XDG_CONFIG_HOME", settings_dir() + "/config"}}; }
  std::unique_ptr<background_program> start(const std::vector<std::string>& arguments) const {
    return std::make_unique<background_program>(qelagent_path(), arguments, env());
  }
  std::string list(const std::string& names) const { return write_file("tables-" + std::to_string(++lists_) + ".txt", names); }

 private:
  mutable int lists_ = 0;
};

// A run holds its destination from its start to its end: a second run into the same database stops at
// its start with a message naming it and changes nothing, and the first one ends as if alone.
TEST_F(agent_failures_e2e, a_second_run_into_a_database_being_converted_stops_and_changes_nothing) {
  ASSERT_EQ(run(args({"--tab_file=" + list("DEPT\nEMP\n")})).exit_code, 0);
  // What a merge brings back, if it runs: both DEPT rows and one EMP row.
  pg_admin_exec("DELETE FROM dept; DELETE FROM emp WHERE empno = 7566", dest());

  // The first run (merge into EMP) is held up by a lock on EMP that this test holds.
  auto holder = pg_admin_connect(dest());
  auto hold = std::make_unique<pqxx::work>(*holder);
  hold->exec("LOCK TABLE emp IN ACCESS EXCLUSIVE MODE");
  const auto first = start(args({"--tab_file=" + list("EMP\n"), "--mode=3"}));
  ASSERT_TRUE(wait_until([&] { return !first->running() || waits_on_relation(dest(), "public.emp"); }));
  ASSERT_TRUE(first->running()) << first->wait().out;
  EXPECT_EQ(destination_marks(dest()), rows({"postgres"}))
      << "the run marks its destination in the maintenance database, where mode 0's drop never meets it";

  for (const char* mode : {"3", "0"}) {
    SCOPED_TRACE(std::string("second run in mode ") + mode);
    const process_result second = run(args({"--tab_file=" + list("DEPT\n"), std::string("--mode=") + mode}));
    EXPECT_EQ(second.exit_code, 255) << second.out << second.err;
    EXPECT_TRUE(contains(second.out, "Error:\nThe PostgreSQL database '" + dest() +
                                         "' is being converted by another run. This run stops and changes nothing.\n"))
        << second.out;
    EXPECT_FALSE(contains(second.out, "Overwriting")) << second.out;
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"0"}));
  }

  hold->abort();
  hold.reset();
  holder.reset();
  const process_result r = first->wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
  EXPECT_TRUE(wait_until([&] { return destination_marks(dest()).empty(); })) << "the mark ends with the run";
}

// A run that dies (killed while it waits) cannot leave its destination marked: the server drops the mark
// with the run's connection, and the next run goes ahead.
TEST_F(agent_failures_e2e, a_run_that_dies_leaves_its_destination_free) {
  ASSERT_EQ(run(args({"--tab_file=" + list("DEPT\nEMP\n")})).exit_code, 0);
  pg_admin_exec("DELETE FROM dept", dest());
  auto holder = pg_admin_connect(dest());
  auto hold = std::make_unique<pqxx::work>(*holder);
  hold->exec("LOCK TABLE emp IN ACCESS EXCLUSIVE MODE");
  const auto first = start(args({"--tab_file=" + list("EMP\n"), "--mode=3"}));
  ASSERT_TRUE(wait_until([&] { return !first->running() || waits_on_relation(dest(), "public.emp"); }));
  ASSERT_TRUE(first->running()) << first->wait().out;
  ASSERT_EQ(destination_marks(dest()), rows({"postgres"}));

  ::kill(first->pid(), SIGKILL);
  EXPECT_EQ(first->wait().exit_code, 128 + SIGKILL);
  ASSERT_TRUE(wait_until([&] { return destination_marks(dest()).empty(); }))
      << "the server kept the mark of a run that is gone";

  const process_result next = run(args({"--tab_file=" + list("DEPT\n"), "--mode=3"}));
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT dname FROM dept ORDER BY deptno"), rows({"ACCOUNTING", "RESEARCH"}));
  hold->abort();
}

// The destination's sessions end while row k_big_cut of BIG is being written, in batches (a new table) or in
// sets (merge into an existing one): BIG ends with an error that names it, the rows before the cut stay
// (each once), the next table reconnects and lands whole, and the exit code says the run was not clean.
TEST_F(agent_failures_e2e, the_connection_lost_mid_table_ends_that_table_with_an_error_and_exit_code_1) {
  const struct {
    const char* name;
    const char* mode;
    bool table_exists;
  } cases[] = {
      {"rows in batches into a new table", "1", false},
      {"rows in sets, merged into an existing table", "3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    // Writing BIG's row k_big_cut waits until the test lets it through.
    pg_row_gate gate(dest(), "big", k_big_cut, 7300);
    if (c.table_exists) {
      ASSERT_EQ(run(args({"--tab_file=" + list("BIG\n"), "--tab_def", "--mode=1"})).exit_code, 0);
    }

    const auto agent = start(args({"--tab_file=" + list("BIG\nDEPT\n"), std::string("--mode=") + c.mode}));
    ASSERT_TRUE(wait_until([&] { return !agent->running() || gate.someone_waits(); }));
    ASSERT_TRUE(agent->running()) << agent->wait().out;

    pg_admin_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + dest() +
                  "' AND pid <> " + gate.holder_pid());
    gate.open();
    const process_result r = agent->wait();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("BIG: ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "The connection to the PostgreSQL server was lost")) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_TRUE(contains(r.out, "Error:\nBIG: ")) << r.out;
    EXPECT_EQ(pg_rows(dest(), "SELECT (min(id) = 1 AND max(id) < " + std::to_string(k_big_cut) +
                                  " AND count(*) = max(id) AND count(DISTINCT id) = count(*))::text FROM big"),
              rows({"true"}))
        << "the rows before the cut, each once: "
        << pg_rows(dest(), "SELECT count(*) || ' rows up to ' || coalesce(max(id)::text, 'none') FROM big")[0];
    EXPECT_EQ(pg_rows(dest(), "SELECT dname FROM dept ORDER BY deptno"), rows({"ACCOUNTING", "RESEARCH"}));
  }
}

// A row that the destination cannot take (a text holding NUL) in the modes that create tables: reported
// with the table and record number, the rows around it land, and the exit code is 1. (Merge and
// synchronize: qelagent_runs_e2e_test.)
TEST_F(agent_failures_e2e, a_refused_row_in_the_creating_modes_is_named_and_gives_exit_code_1) {
  for (const char* mode : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    // A destination that holds DEPT already: dropped (0), overwritten (1) or skipped (2).
    ASSERT_EQ(run(args({"--tab_file=" + list("DEPT\n")})).exit_code, 0);
    const process_result r = run(args({"--tab_file=" + list("NULS\nDEPT\n"), std::string("--mode=") + mode}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("NULS, record #2: ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_TRUE(contains(r.out, "Error:\nNULS, record #2: ")) << r.out;
    EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || txt FROM nuls ORDER BY id"), rows({"1:before", "3:after"}));
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
  }
}
