// qelagent's start as a program: standard streams closed by the caller, and passwords that leave the
// process's arguments before anything can block.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
