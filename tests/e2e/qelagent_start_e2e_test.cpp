// qelagent's start as a program: standard streams closed by the caller, and passwords that leave the
// process's arguments before anything can block.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

using rows = std::vector<std::string>;

// Writes all of the text to a FIFO opened without blocking; while the reader has not opened it yet the
// write fails with EPIPE and is tried again.
bool write_fifo(int fd, const std::string& text) {
  std::size_t written = 0;
  return wait_until([&] {
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    if (got > 0) written += static_cast<std::size_t>(got);
    return written == text.size() || (got < 0 && errno != EPIPE && errno != EAGAIN);
  }) && written == text.size();
}

// Whether the process holds an open descriptor on the file: it has opened it and now waits on it.
bool holds_open(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code link_error;
    if (std::filesystem::read_symlink(entry.path(), link_error) == path) return true;
  }
  return false;
}

// A writer of the FIFO, opened once the program has it open to read, and the wait until the program is reading
// it (its descriptor shows in /proc): then it is blocked on the list.
class fifo_writer {
 public:
  fifo_writer(const std::string& fifo, background_program& program) {
    EXPECT_TRUE(wait_until([&] {
      fd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fd_ >= 0 || !program.running();
    }));
    EXPECT_TRUE(wait_until([&] { return holds_open(program.pid(), fifo) || !program.running(); }));
  }
  ~fifo_writer() { close(); }
  bool opened() const { return fd_ >= 0; }
  // Writes all of the text (SIGPIPE, which the agent's closing between its two opens would raise, ignored
  // meanwhile), then closes the FIFO.
  bool write_and_close(const std::string& text) {
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    const bool written = write_fifo(fd_, text);
    close();
    ::sigaction(SIGPIPE, &before, nullptr);
    return written;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

class agent_start_e2e : public agent_e2e {
 protected:
  env_changes env() const { return {{"XDG_CONFIG_HOME", settings_dir() + "/config"}}; }
};

// A stream closed by the caller must not lend its number to a connection: the run goes on as usual and
// its console text goes nowhere.
TEST_F(agent_start_e2e, closed_standard_streams_keep_console_text_out_of_the_connections) {
  const struct {
    const char* name;
    const char* redirections;
    const char* table_list;
    int exit_code;
  } cases[] = {
      {"standard output closed", ">&-", "EMP\n", 0},
      {"all three closed, with a listed table the source lacks", "<&- >&- 2>&-", "EMP\nNOPE\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    std::vector<std::string> shell_args{"-c", std::string("exec \"$0\" \"$@\" ") + c.redirections, qelagent_path()};
    for (const std::string& a : args({"--tab_file=" + write_file("tables.txt", c.table_list)})) shell_args.push_back(a);
    const process_result r = run_program("/bin/sh", shell_args, env());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    ASSERT_TRUE(pg_database_exists(dest()));
    EXPECT_EQ(emp_rows(dest()), k_source_emp);
  }
}

// The table list is a FIFO that nobody writes yet: the agent waits on it, and by then its arguments, which
// any user's process listing shows, hold no password.
TEST_F(agent_start_e2e, passwords_leave_the_arguments_before_the_table_list_is_read) {
  const std::string fifo = settings_dir() + "/tables.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string pg_password = pg_server().password;
  background_program agent(qelagent_path(), args({"--tab_file=" + fifo}), env());

  // A writer opens a FIFO without blocking only while a reader has it open: the agent is reading the list.
  int writer = -1;
  ASSERT_TRUE(wait_until([&] {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0 || !agent.running();
  }));
  ASSERT_GE(writer, 0) << "the agent never opened its table list: " << agent.wait().err;

  const std::string arguments = read_file_bytes("/proc/" + std::to_string(agent.pid()) + "/cmdline");
  // One '*' whatever the password's length.
  EXPECT_TRUE(contains(arguments, "--oraclp=* ")) << arguments;
  EXPECT_TRUE(contains(arguments, "--posgsp=* ")) << arguments;
  EXPECT_FALSE(contains(arguments, "**")) << arguments;
  EXPECT_FALSE(contains(arguments, "tiger")) << arguments;
  EXPECT_FALSE(contains(arguments, pg_password)) << "the PostgreSQL password is visible";

  // SIGPIPE would end the test while the agent has the FIFO closed between its two opens.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  EXPECT_TRUE(write_fifo(writer, "EMP\n"));
  ::close(writer);
  ::sigaction(SIGPIPE, &before, nullptr);

  const process_result r = agent.wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}

// A stop signal is obeyed from the first moment: while the agent waits on a table list that is a FIFO nobody
// writes, SIGTERM ends it at once with 143, before anything is connected (it used to wait for the writer, then
// end with 255). A signal ignored when the agent started (nohup ignores SIGHUP) stays ignored.
TEST_F(agent_start_e2e, a_stop_signal_ends_the_wait_on_a_table_list_and_an_ignored_one_stays_ignored) {
  struct signal_case {
    const char* name;
    const char* shell;                  // how the shell starts the agent
    std::vector<int> signals;           // sent in this order once the agent waits on the list
  };
  const std::vector<signal_case> cases = {
      {"SIGTERM", "exec \"$0\" \"$@\"", {SIGTERM}},
      {"SIGHUP ignored at start, then SIGTERM", "trap '' HUP; exec \"$0\" \"$@\"", {SIGHUP, SIGTERM}},
  };
  for (const signal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = settings_dir() + "/list.fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string log = settings_dir() + "/signal.log";
    std::vector<std::string> shell_args{"-c", c.shell, qelagent_path()};
    for (const std::string& a : args({"--logfile=" + log, "--tab_file=" + fifo})) shell_args.push_back(a);
    background_program agent("/bin/sh", shell_args, env());
    fifo_writer writer(fifo, agent);
    ASSERT_TRUE(writer.opened()) << agent.wait().err;
    for (const int signal : c.signals) ASSERT_EQ(::kill(agent.pid(), signal), 0);
    // The writer stays open: the agent must end on the signal alone.
    EXPECT_TRUE(wait_until([&] { return !agent.running(); }));
    writer.close();
    const process_result r = agent.wait();
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.out << r.err;
    EXPECT_EQ(r.err, "Stopped by SIGTERM before the conversion began; nothing was converted\n");
    EXPECT_FALSE(contains(r.out, "Connecting")) << r.out;
    EXPECT_FALSE(pg_database_exists(dest()));
  }
}

// A mistyped password option ("--posgsp SECRET", one dash, capitals, a typographic dash) echoed the password in
// the unknown-argument message, on standard error and in the log, and left it in the argument list. The secret
// shows nowhere: not in the process's argument list while it waits on its table list, not on either stream, not
// in the log.
TEST_F(agent_start_e2e, a_mistyped_password_option_never_shows_the_password) {
  const std::string secret = "Zq7-secret-Wx";
  const std::vector<std::vector<std::string>> mistyped = {
      {"--posgsp", secret},
      {"-posgsp=" + secret},
      {"--POSGSP=" + secret},
      {"\xE2\x80\x94posgsp=" + secret},  // an em dash, as a word processor writes "--"
      {"\xE2\x80\x93\xE2\x80\x93Oraclp=" + secret},
      {"--oraclp", secret},
  };
  for (const std::vector<std::string>& extra : mistyped) {
    SCOPED_TRACE(extra.front());
    const std::string fifo = settings_dir() + "/list.fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string log = settings_dir() + "/mistyped.log";
    std::vector<std::string> arguments = args({"--logfile=" + log});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("--tab_file=" + fifo);
    background_program agent(qelagent_path(), arguments, env());
    fifo_writer writer(fifo, agent);
    ASSERT_TRUE(writer.opened()) << agent.wait().err;
    const std::string listed = read_file_bytes("/proc/" + std::to_string(agent.pid()) + "/cmdline");
    EXPECT_FALSE(contains(listed, secret)) << listed;
    EXPECT_TRUE(writer.write_and_close("EMP\n"));
    const process_result r = agent.wait();
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Unknown argument")) << r.err;
    EXPECT_TRUE(contains(r.err, "It may hold a password, so it is not shown.")) << r.err;
    EXPECT_FALSE(contains(r.out + r.err, secret)) << r.out << r.err;
    EXPECT_FALSE(contains(read_file_bytes(log), secret)) << read_file_bytes(log);
    EXPECT_FALSE(pg_database_exists(dest()));
  }
}
