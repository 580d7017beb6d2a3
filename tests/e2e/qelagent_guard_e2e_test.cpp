// qelagent's guard against two runs into one PostgreSQL database, when it is lost while a run is held in the middle
// of a table: every session of the run ended, the watch's session before the lock's, the lock catalogue unreadable
// by the run's role; when it is lost at the run's last index or while mode 0 drops the destination, and what a
// stop then says; and a role that cannot connect to the database postgres, where every run keeps the guard.
// These tests change grants of the server that other roles share (always restored), so ctest runs them apart from
// the tests that log in as roles of their own.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pqxx/transaction>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "postgres/pgs_engine.h"
#include "support/numbered_table.h"
#include "support/output_text.h"
#include "support/pg_advisory_hold.h"
#include "support/pg_ddl_gate.h"
#include "support/ocisim_service.h"
#include "support/pg_row_gate.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/text.h"

namespace {

using rows = std::vector<std::string>;

constexpr int k_failed = 255;
// GUARDED has more rows than the first batch (256), and its row k_gate_row waits at the gate in the second one:
// the first batch has landed, the second is on its way.
constexpr int k_guarded_rows = 1000;
constexpr int k_gate_row = 300;
// The rows of GUARDED's first batch, which has landed when the run waits at the gate.
constexpr int k_first_batch = 256;

const std::string k_lost = "' was lost";

// GUARDED's ids in the destination as "count min max distinct".
std::string guarded_ids(const std::string& db) {
  return pg_rows(db, "SELECT count(*) || ' ' || coalesce(min(id), 0) || ' ' || coalesce(max(id), 0) || ' ' || "
                     "count(DISTINCT id) FROM guarded")[0];
}

}  // namespace

class agent_guard_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(numbered_table_sql("GUARDED", k_guarded_rows) + numbered_table_sql("LATER", 3) +
                 numbered_table_sql("INDEXED", 3) + "CREATE INDEX IX_INDEXED_TXT ON INDEXED (TXT);\n");
  }

  void TearDown() override {
    // Whatever the test left: the shared grants first, then this test's database and roles.
    if (connect_revoked_) pg_admin_exec("GRANT CONNECT ON DATABASE postgres TO PUBLIC");
    if (locks_revoked_) pg_admin_exec("GRANT SELECT ON pg_catalog.pg_locks TO PUBLIC");
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    for (const std::string& role : roles_) {
      pg_admin_exec("REVOKE CONNECT ON DATABASE postgres FROM \"" + role + "\"");
      pg_admin_exec("DROP ROLE IF EXISTS \"" + role + "\"");
    }
    agent_e2e::TearDown();
  }

  // A login role of this test (no superuser), with its password "role-pw".
  std::string make_role(const std::string& prefix) {
    const std::string role = pg_unique_name(prefix);
    pg_admin_exec("CREATE ROLE \"" + role + "\" LOGIN PASSWORD 'role-pw'");
    roles_.push_back(role);
    return role;
  }
  void revoke_connect_on_postgres() {
    connect_revoked_ = true;
    pg_admin_exec("REVOKE CONNECT ON DATABASE postgres FROM PUBLIC");
  }
  void revoke_lock_catalogue() {
    locks_revoked_ = true;
    pg_admin_exec("REVOKE SELECT ON pg_catalog.pg_locks FROM PUBLIC");
  }

  // The agent's arguments for a run of GUARDED and LATER in mode 1, logged in as `role` (the superuser when empty).
  std::vector<std::string> run_args(const std::string& role = std::string(),
                                    const std::string& tables = "GUARDED\nLATER\n") {
    std::vector<std::string> out;
    for (const std::string& a : args({"--tab_file=" + write_file("tables-" + std::to_string(++files_) + ".txt", tables),
                                      "--mode=1"})) {
      if (!role.empty() && a.rfind("--posgsu=", 0) == 0) {
        out.push_back("--posgsu=" + role);
      } else if (!role.empty() && a.rfind("--posgsp=", 0) == 0) {
        out.push_back("--posgsp=role-pw");
      } else {
        out.push_back(a);
      }
    }
    return out;
  }
  std::unique_ptr<background_program> start(const std::vector<std::string>& arguments, env_changes env = {}) const {
    env["XDG_CONFIG_HOME"] = settings_dir() + "/config";
    return std::make_unique<background_program>(qelagent_path(), arguments, env);
  }
  // Starts the run and waits until it is held at the gate, in the middle of GUARDED.
  std::unique_ptr<background_program> start_held(const pg_row_gate& gate, const std::vector<std::string>& arguments) {
    auto agent = start(arguments);
    EXPECT_TRUE(wait_until([&] { return !agent->running() || gate.someone_waits(); }));
    EXPECT_TRUE(agent->running()) << agent->wait().out;
    return agent;
  }

  // The arguments with `changes` in place of those of the same option, or after them.
  static std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
      const std::string option = change.substr(0, change.find('=') + 1);
      bool replaced = false;
      for (std::string& a : arguments) {
        if (a.rfind(option, 0) == 0) {
          a = change;
          replaced = true;
        }
      }
      if (!replaced) arguments.push_back(change);
    }
    return arguments;
  }
  // Ends the session that holds the run's guard, and returns once it has gone.
  void end_guard_session() const {
    const std::string lock = guard_pid();
    ASSERT_NE(lock, "");
    pg_admin_exec("SELECT pg_terminate_backend(" + lock + ", 10000)");
  }
  // Whether a session runs `statement` ("DROP DATABASE") on the destination database now.
  bool runs_on_destination(const std::string& statement) const {
    return pg_rows("postgres", "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '" +
                                   statement + " %" + dest() + "%'")[0] != "0";
  }

  // The server process that holds the run's guard (in the database postgres), "" when none does.
  std::string guard_pid() const {
    const rows pids = pg_rows("postgres", "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                                          "objsubid = 1 AND ((classid::bigint << 32) | objid::bigint) = " +
                                              std::to_string(pgs_destination_lock_key(wide(dest()))));
    return pids.size() == 1 ? pids[0] : std::string();
  }
  // The sessions in the destination other than the gate's holder and the test's own: the run's.
  rows run_sessions_in_destination(const pg_row_gate& gate) const {
    return pg_rows("postgres", "SELECT pid FROM pg_stat_activity WHERE datname = '" + dest() +
                                   "' AND pid <> pg_backend_pid() AND pid <> " + gate.holder_pid() + " ORDER BY pid");
  }

  // What the run said when it stopped on its lost guard, held in GUARDED: the destination, the table and its last
  // record written, which are the rows that landed; LATER was never begun.
  void expect_stopped_on_the_lost_guard(const process_result& r) {
    EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
    const std::string landed = pg_rows(dest(), "SELECT count(*) FROM guarded")[0];
    EXPECT_EQ(guarded_ids(dest()), landed + " 1 " + landed + " " + landed) << "the rows before the loss, each once";
    EXPECT_LT(std::stoi(landed), k_gate_row);
    const std::string message = "The guard against other runs on the PostgreSQL database '" + dest() + k_lost;
    const std::string where = "This run stops here: table 'GUARDED' was cut short; the last record written is #" +
                              landed + ".";
    EXPECT_TRUE(contains(r.out, "Error:\n" + message)) << r.out;
    EXPECT_TRUE(contains(r.out, where)) << r.out;
    EXPECT_TRUE(contains(r.err, message)) << r.err;
    EXPECT_TRUE(contains(r.err, where)) << r.err;
    EXPECT_FALSE(contains(r.out, "Converting table 'LATER'")) << r.out;
    EXPECT_EQ(pg_tables(dest()), rows({"guarded"})) << "no table after the loss";
  }

 private:
  int files_ = 0;
  std::vector<std::string> roles_;
  bool connect_revoked_ = false;
  bool locks_revoked_ = false;
};

// An administrator ends every session of a run held in the middle of a table (the guard's first, then the
// others, so that the run's lost connection meets a lost guard): the run logs in again for nothing, writes no
// row of a later table, and stops with 255 naming the guard, the table and its last record written.
TEST_F(agent_guard_e2e, all_sessions_of_a_run_ended_mid_table_stop_it_before_any_later_table) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_row_gate gate(dest(), "guarded", k_gate_row, 7501);
  const auto agent = start_held(gate, run_args());
  ASSERT_FALSE(HasFailure());
  const std::string lock = guard_pid();
  ASSERT_NE(lock, "");
  const rows others = run_sessions_in_destination(gate);
  ASSERT_FALSE(others.empty());
  std::string end_all = "SELECT pg_terminate_backend(" + lock + ", 10000);";
  for (const std::string& pid : others) end_all += " SELECT pg_terminate_backend(" + pid + ", 10000);";
  pg_admin_exec(end_all);

  expect_stopped_on_the_lost_guard(agent->wait(60));
}

// The watch's own session is ended first, then the guard's while the run waits in the middle of a table: the
// watch logs in again and keeps proving the guard, so the run stops on its own with 255, and the destination is
// free for the next run, which completes.
TEST_F(agent_guard_e2e, the_watch_s_session_ended_before_the_guard_s_still_stops_the_run) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_row_gate gate(dest(), "guarded", k_gate_row, 7502);
  const auto agent = start_held(gate, run_args());
  ASSERT_FALSE(HasFailure());
  // The watch logs in to the destination once it may have to tell a wait: the run's second session there.
  ASSERT_TRUE(wait_until([&] { return !agent->running() || run_sessions_in_destination(gate).size() == 2; }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;
  const rows watch = pg_rows(dest(), "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                                     "pg_backend_pid() AND pid <> " + gate.holder_pid() +
                                     " AND pid NOT IN (SELECT pid FROM pg_locks WHERE NOT granted)");
  ASSERT_EQ(watch.size(), 1u) << ::testing::PrintToString(run_sessions_in_destination(gate));
  pg_admin_exec("SELECT pg_terminate_backend(" + watch[0] + ", 10000)");
  const std::string lock = guard_pid();
  ASSERT_NE(lock, "");
  pg_admin_exec("SELECT pg_terminate_backend(" + lock + ", 10000)");

  // Still held at the gate: only the run's own stop lets it go.
  expect_stopped_on_the_lost_guard(agent->wait(30));
  gate.open();
  const process_result next = run(run_args());
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(guarded_ids(dest()), "1000 1 1000 1000");
}

// The run's role may not read pg_locks: the guard is proved by its own session answering, so its loss mid-table
// still stops the run with 255.
TEST_F(agent_guard_e2e, a_lost_guard_is_noticed_by_a_role_that_may_not_read_the_lock_catalogue) {
  const std::string role = make_role("kt_guard_nolocks");
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\" OWNER \"" + role + "\"");
  revoke_lock_catalogue();
  pg_row_gate gate(dest(), "guarded", k_gate_row, 7503);
  const auto agent = start_held(gate, run_args(role));
  ASSERT_FALSE(HasFailure());
  const std::string lock = guard_pid();
  ASSERT_NE(lock, "");
  pg_admin_exec("SELECT pg_terminate_backend(" + lock + ", 10000)");

  expect_stopped_on_the_lost_guard(agent->wait(30));
}

// Two roles, one with CONNECT on the database postgres and one without: the first converts and holds its guard
// there; the second, whose session falls back to the database PGDATABASE names, is refused at its start (255),
// says what it needs and changes nothing, instead of taking a guard of its own in another database.
TEST_F(agent_guard_e2e, a_role_that_cannot_connect_to_postgres_is_refused_at_its_start) {
  const std::string with = make_role("kt_guard_with");
  const std::string without = make_role("kt_guard_without");
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\" OWNER \"" + with + "\"");
  revoke_connect_on_postgres();
  pg_admin_exec("GRANT CONNECT ON DATABASE postgres TO \"" + with + "\"");
  pg_row_gate gate(dest(), "guarded", k_gate_row, 7504);
  const auto first = start_held(gate, run_args(with));
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(destination_marks(dest()), rows({"postgres"}));

  const auto second = start(run_args(without, "LATER\n"), {{"PGDATABASE", dest()}});
  const process_result refused = second->wait(30);
  EXPECT_EQ(refused.exit_code, k_failed) << refused.out << refused.err;
  for (const std::string& said : {std::string("The guard against other runs cannot be taken for the PostgreSQL "
                                              "database '") + dest() + "'",
                                  std::string("permission denied for database \"postgres\""),
                                  std::string("the CONNECT privilege")}) {
    EXPECT_TRUE(contains(refused.err, said)) << said << "\n" << refused.err;
  }
  // No connection was made there to be lost, and the server's reason is one sentence of the message.
  EXPECT_TRUE(contains(refused.err, "connecting there failed: Could not connect to the PostgreSQL server ")) << refused.err;
  EXPECT_FALSE(contains(refused.err, "was lost")) << refused.err;
  EXPECT_FALSE(contains(refused.err, ".. This")) << refused.err;
  EXPECT_FALSE(contains(refused.out, "Converting")) << refused.out;
  EXPECT_FALSE(contains(refused.out, "Open Postgres database")) << refused.out;
  EXPECT_EQ(pg_tables(dest()), rows({"guarded"})) << "the refused run made nothing";

  gate.open();
  const process_result done = first->wait();
  EXPECT_EQ(done.exit_code, 0) << done.out << done.err;
  EXPECT_EQ(guarded_ids(dest()), "1000 1 1000 1000");
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM later"), rows({"3"}));
}

// The guard is ended while the run waits in the middle of GUARDED, whose first batch has landed: once the loss is
// found nothing more is committed (not the batch on its way, not its rows written again one by one), the stop names
// the first batch's last record as the last written, and the next run completes the table.
TEST_F(agent_guard_e2e, nothing_is_committed_once_the_guard_is_found_lost) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_row_gate gate(dest(), "guarded", k_gate_row, 7505);
  const auto agent = start_held(gate, run_args());
  ASSERT_FALSE(HasFailure());
  end_guard_session();
  ASSERT_FALSE(HasFailure());

  const process_result r = agent->wait(60);
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  const std::string first_batch = std::to_string(k_first_batch);
  EXPECT_EQ(guarded_ids(dest()), first_batch + " 1 " + first_batch + " " + first_batch)
      << "no row after the first batch, which landed before the loss";
  EXPECT_TRUE(contains(r.err, "table 'GUARDED' was cut short; the last record written is #" + first_batch + "."))
      << r.err;
  gate.open();
  const process_result next = run(run_args());
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(guarded_ids(dest()), "1000 1 1000 1000");
}

// The guard is ended while the run's last index waits on a lock, which is let go at once: the index is made, but the
// run does not end as a whole one. It proves the guard after its last write and ends with 255, naming the table.
TEST_F(agent_guard_e2e, a_guard_lost_while_the_last_index_is_made_ends_the_run_with_an_error) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_ddl_gate gate(dest(), "CREATE INDEX", 7506);
  const std::string log = write_file("last-index.log", "");
  const auto agent = start(with(run_args(std::string(), "INDEXED\n"), {"--logfile=" + log}));
  ASSERT_TRUE(wait_until([&] { return !agent->running() || gate.someone_waits(); }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;
  end_guard_session();
  ASSERT_FALSE(HasFailure());
  gate.open();

  const process_result r = agent->wait(60);
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  const std::string message = "The guard against other runs on the PostgreSQL database '" + dest() + k_lost;
  EXPECT_TRUE(contains(r.err, message)) << r.err;
  EXPECT_TRUE(contains(r.err, "This run stops here, after ")) << r.err;
  EXPECT_TRUE(contains(r.err, "table 'INDEXED'")) << r.err;
  EXPECT_EQ(last_line(read_file_bytes(log)), "The run was ended by an error.");
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM indexed"), rows({"3"}));
}

// Mode 0 over a destination holding a table of the user's. The guard's session is ended once the destination is
// dropped, while its creation waits (for the template database, which another session holds): the run ends with
// the lost guard (255) and says, on standard error and in the log's last line, that the destination was dropped and
// not created again.
TEST_F(agent_guard_e2e, a_guard_lost_between_mode_0_s_drop_and_create_says_the_destination_was_dropped) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE users_own (id int)", dest());
  const std::string log = write_file("drop-lost.log", "");
  // Creating a database takes a share lock on its template, which a comment being changed holds off (rolled back).
  const auto holder = pg_admin_connect();
  auto template_held = std::make_unique<pqxx::work>(*holder);
  template_held->exec("COMMENT ON DATABASE template1 IS NULL");
  const auto agent = start(with(run_args(std::string(), "LATER\n"), {"--mode=0", "--logfile=" + log}));
  const bool creating = wait_until([&] { return !agent->running() || runs_on_destination("CREATE DATABASE"); });
  if (creating && agent->running()) end_guard_session();
  template_held.reset();
  ASSERT_TRUE(creating);
  ASSERT_FALSE(HasFailure());

  const process_result r = agent->wait(60);
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "The guard against other runs on the PostgreSQL database '" + dest() + k_lost)) << r.err;
  const std::string dropped = "The destination database '" + dest() + "' was dropped and not created again.";
  EXPECT_TRUE(contains(r.err, dropped)) << r.err;
  EXPECT_TRUE(contains(last_line(read_file_bytes(log)), dropped)) << read_file_bytes(log);
  EXPECT_FALSE(pg_database_exists(dest()));
}

// SIGINT while mode 0's drop waits for another session in the destination: the stop cancels the drop at once
// (instead of the drop failing on its own later, with 255 and no stop line), and the user's table is still there.
TEST_F(agent_guard_e2e, a_stop_while_mode_0_s_drop_waits_cancels_the_drop) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE users_own (id int)", dest());
  const std::string log = write_file("drop-stopped.log", "");
  pg_advisory_hold in_destination(dest(), 7508);
  const auto agent = start(with(run_args(std::string(), "LATER\n"), {"--mode=0", "--logfile=" + log}));
  ASSERT_TRUE(wait_until([&] { return !agent->running() || runs_on_destination("DROP DATABASE"); }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;
  ::kill(agent->pid(), SIGINT);

  const process_result r = agent->wait(60);
  EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out << r.err;
  EXPECT_EQ(r.err, "Stopped by SIGINT before the conversion began; nothing was converted\n");
  EXPECT_EQ(last_line(read_file_bytes(log)), "The run was interrupted by a signal (2) before its end.");
  EXPECT_EQ(pg_tables(dest()), rows({"users_own"}));
}

// Mode 1 over a table whose drop waits on another session's lock, and the run ends there, before the table's first
// row: by a stop (SIGINT) or by its lost guard. What it says names that table as the one it was on and what it left
// of it (untouched: the drop was cancelled), not the table before it nor a table cut short.
TEST_F(agent_guard_e2e, an_end_before_a_table_s_first_row_names_that_table_and_what_it_left) {
  struct end_case {
    const char* what;
    bool by_signal;
    int exit_code;
    std::string said;
  };
  for (const end_case& c : {end_case{"SIGINT", true, 128 + SIGINT, "Stopped by SIGINT on table 'LATER', which it left "
                                                                   "untouched"},
                            end_case{"lost guard", false, k_failed, "This run stops here, on table 'LATER', which it "
                                                                    "left untouched."}}) {
    SCOPED_TRACE(c.what);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    pg_admin_exec("CREATE TABLE later (id int)", dest());
    const auto holder = pg_admin_connect(dest());
    auto lock = std::make_unique<pqxx::work>(*holder);
    lock->exec("LOCK TABLE later IN ACCESS SHARE MODE");
    const auto agent = start(run_args(std::string(), "LATER\n"));
    ASSERT_TRUE(wait_until([&] {
      return !agent->running() ||
             pg_rows(dest(), "SELECT count(*) FROM pg_locks WHERE NOT granted AND database = (SELECT oid FROM "
                             "pg_database WHERE datname = current_database())")[0] != "0";
    }));
    ASSERT_TRUE(agent->running()) << agent->wait().out;
    if (c.by_signal) {
      ::kill(agent->pid(), SIGINT);
    } else {
      end_guard_session();
      ASSERT_FALSE(HasFailure());
    }
    const process_result r = agent->wait(60);
    lock.reset();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.said)) << r.err;
    EXPECT_EQ(pg_tables(dest()), rows({"later"}));
  }
}
