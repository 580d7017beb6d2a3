// qelagent as a program when things around a run go wrong: the session that guards the destination ended by
// the server, a stop while the server waits for another session's lock or while the agent connects, a
// PostgreSQL server that never answers, and a standard output whose reader has gone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "postgres/pgs_engine.h"
#include "support/pg_server.h"
#include "support/silent_server.h"
#include "support/test_env.h"
#include "support/output_text.h"
#include "toolkit/tk_strings.h"

namespace {

using rows = std::vector<std::string>;
using clock_type = std::chrono::steady_clock;

constexpr int k_failed = 255;

// Whether a session of the database waits for a lock on the relation.
bool waits_on_relation(const std::string& db, const std::string& relation) {
  return pg_rows(db, "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = '" + relation + "'::regclass") !=
         rows({"0"});
}

}  // namespace

class agent_accidents_e2e : public agent_e2e {
 protected:
  env_changes env() const { return {{"XDG_CONFIG_HOME", settings_dir() + "/config"}}; }
  std::unique_ptr<background_program> start(const std::vector<std::string>& arguments) const {
    return std::make_unique<background_program>(qelagent_path(), arguments, env());
  }
  std::string list(const std::string& names) const {
    return write_file("tables-" + std::to_string(++lists_) + ".txt", names);
  }
  // Arguments for the PostgreSQL "server" on 127.0.0.1:port.
  std::vector<std::string> args_for_port(int port, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> out;
    for (const std::string& a : args(extra)) {
      if (a.rfind("--posgsh=", 0) == 0) {
        out.push_back("--posgsh=127.0.0.1");
      } else if (a.rfind("--pgport=", 0) == 0) {
        out.push_back("--pgport=" + std::to_string(port));
      } else {
        out.push_back(a);
      }
    }
    return out;
  }

 private:
  mutable int lists_ = 0;
};

// A stop while the run's statement waits for a lock that another session keeps (an overwrite's DROP TABLE, a
// merge's rows): the statement is cancelled, the run ends within seconds with the signal's status, and the
// table stays as it was.
TEST_F(agent_accidents_e2e, a_stop_cancels_the_statement_that_waits_for_another_session_s_lock) {
  const struct {
    const char* name;
    const char* mode;
    const char* lock;
    int signal;
  } cases[] = {
      {"overwrite waits to drop the table", "--mode=1", "ACCESS SHARE", SIGTERM},
      {"merge waits to write the rows", "--mode=3", "SHARE", SIGINT},
      {"synchronize waits to write the rows", "--mode=4", "SHARE", SIGHUP},
  };
  const std::string tables_file = list("DEPT\nEMP\n");
  ASSERT_EQ(run(args({"--tab_file=" + tables_file})).exit_code, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto holder = pg_admin_connect(dest());
    auto hold = std::make_unique<pqxx::work>(*holder);
    hold->exec(std::string("LOCK TABLE emp IN ") + c.lock + " MODE");
    const auto agent = start(args({"--tab_file=" + list("EMP\n"), c.mode}));
    ASSERT_TRUE(wait_until([&] { return !agent->running() || waits_on_relation(dest(), "public.emp"); }));
    ASSERT_TRUE(agent->running()) << agent->wait().out;

    const auto stopped_at = clock_type::now();
    ::kill(agent->pid(), c.signal);
    const process_result r = agent->wait(30);
    EXPECT_LT(clock_type::now() - stopped_at, std::chrono::seconds(5)) << "the stop waited for the other session";
    EXPECT_EQ(r.exit_code, 128 + c.signal) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("Stopped by " + std::string(c.signal == SIGTERM ? "SIGTERM"
                                                       : c.signal == SIGINT ? "SIGINT"
                                                                            : "SIGHUP"),
                          0),
              0u)
        << r.err;
    EXPECT_FALSE(contains(r.out, "Error:")) << "a cancelled statement is the stop's doing: " << r.out;
    hold->abort();
    EXPECT_EQ(emp_rows(dest()), k_source_emp);
  }
}

// The session that holds the destination's guard against other runs is ended by an administrator while the
// run waits: the run stops with an error that says so and names the destination (exit code 255), and the
// destination is free for the next run, which completes.
TEST_F(agent_accidents_e2e, a_lost_guard_against_other_runs_stops_the_run_and_says_so) {
  ASSERT_EQ(run(args({"--tab_file=" + list("DEPT\nEMP\n")})).exit_code, 0);
  pg_admin_exec("DELETE FROM emp WHERE empno = 7566", dest());
  auto holder = pg_admin_connect(dest());
  auto hold = std::make_unique<pqxx::work>(*holder);
  hold->exec("LOCK TABLE emp IN SHARE MODE");
  const auto agent = start(args({"--tab_file=" + list("EMP\n"), "--mode=3"}));
  ASSERT_TRUE(wait_until([&] { return !agent->running() || waits_on_relation(dest(), "public.emp"); }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;

  const std::int64_t key = pgs_destination_lock_key(tk_from_utf8(dest()));
  const rows ended = pg_rows("postgres",
                             "SELECT pg_terminate_backend(pid) FROM pg_locks WHERE locktype = 'advisory' AND granted "
                             "AND objsubid = 1 AND ((classid::bigint << 32) | objid::bigint) = " +
                                 std::to_string(key));
  ASSERT_EQ(ended, rows({"t"}));
  const auto lost_at = clock_type::now();
  const process_result r = agent->wait(30);
  EXPECT_LT(clock_type::now() - lost_at, std::chrono::seconds(10)) << "the run went on without its guard";
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  const std::string message = "The guard against other runs on the PostgreSQL database '" + dest() + "' was lost";
  EXPECT_TRUE(contains(r.out, "Error:\n" + message)) << r.out;
  EXPECT_TRUE(contains(r.err, message)) << r.err;

  hold->abort();
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM emp"), rows({"3"})) << "the cancelled merge wrote nothing";
  const process_result next = run(args({"--tab_file=" + list("EMP\n"), "--mode=3"}));
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}

// A PostgreSQL "server" that takes the connection and never answers: the agent gives up within the 15 s a
// connection may take in all (no second attempt after a timeout), says once that it could not connect for the
// timeout, and never reaches Oracle.
TEST_F(agent_accidents_e2e, a_postgresql_server_that_never_answers_is_given_up_once_within_the_timeout) {
  silent_server server;
  const auto started = clock_type::now();
  const process_result r = run(args_for_port(server.port()));
  EXPECT_LT(clock_type::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  EXPECT_EQ(occurrences(r.err, "timeout expired"), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("Could not connect to the PostgreSQL server 127.0.0.1:" + std::to_string(server.port()) + ": ", 0),
            0u)
      << "no connection was made to be lost: " << r.err;
  EXPECT_FALSE(contains(r.out, "Connecting to Oracle")) << r.out;
}

// A stop signal while the agent waits for a server that never answers ends it at once, with the signal's status.
TEST_F(agent_accidents_e2e, a_stop_during_the_connection_ends_the_agent_at_once) {
  silent_server server;
  const std::string log = write_file("connect.log", "");
  const auto agent = start(args_for_port(server.port(), {"--logfile=" + log}));
  ASSERT_TRUE(wait_until(
      [&] { return !agent->running() || contains(read_file_bytes(log), "Connecting to PostgreSQL server (1)..."); }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;
  const auto stopped_at = clock_type::now();
  ::kill(agent->pid(), SIGINT);
  const process_result r = agent->wait(30);
  EXPECT_LT(clock_type::now() - stopped_at, std::chrono::seconds(5));
  EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out << r.err;
  EXPECT_EQ(r.err, "Stopped by SIGINT before the conversion began; nothing was converted\n");
  EXPECT_EQ(last_line(read_file_bytes(log)), "The run was interrupted by a signal (2) before its end.");
}

// Standard output is a pipe that nobody reads any more (qelagent ... | head -1): the writes fail and go
// nowhere, as to a closed stream; every table lands, and the exit code and the log's last line are a whole
// run's.
TEST_F(agent_accidents_e2e, an_output_whose_reader_has_gone_stops_nothing) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const std::string log = write_file("pipe.log", "");
  const std::string err_file = write_file("pipe.err", "");
  posix_spawn_file_actions_t actions;
  ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_TRUNC, 0);
  const pid_t pid =
      spawn_program(qelagent_path(), args({"--tab_file=" + list("DEPT\nEMP\n"), "--logfile=" + log}), env(), actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_EQ(read_file_bytes(err_file), "");
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
  EXPECT_EQ(last_line(read_file_bytes(log)), "The run ended whole: every chosen table and query landed.");
}
