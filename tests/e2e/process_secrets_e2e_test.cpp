// qelagent and brevik keep the passwords they hold to themselves while they run: neither can be dumped (no core
// file, and its memory and environment closed to its own user's other processes), and the agent's argument
// list, which every user's process listing shows, holds neither a password nor its length.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/wait_until.h"

namespace {

// The user the programs run as here. Root may read any process, dumpable or not, so a test run as root starts
// them as "nobody", whose view of a process is what the system's rules decide.
constexpr uid_t k_nobody = 65534;
constexpr const char* k_setpriv = "/usr/bin/setpriv";

bool as_root() { return ::geteuid() == 0; }
uid_t program_user() { return as_root() ? k_nobody : ::geteuid(); }

// Makes a folder of the test readable by the user the programs run as.
void open_to_program_user(const std::string& path, bool owned) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  if (owned && as_root()) {
    ASSERT_EQ(::chown(path.c_str(), k_nobody, k_nobody), 0) << path;
  }
}

uid_t owner_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

struct secrets_case {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  env_changes env;
};

class process_secrets_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (as_root() && ::access(k_setpriv, X_OK) != 0) GTEST_SKIP() << "needs " << k_setpriv << " to run as nobody";
    // The service's folder is the test's own; the programs' user must reach it, and their settings folder.
    open_to_program_user(dir_.path(), false);
    open_to_program_user(source_.dir(), false);
    for (const auto& entry : std::filesystem::directory_iterator(source_.dir())) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    }
    std::filesystem::create_directory(settings());
    open_to_program_user(settings(), true);
  }

  std::string settings() const { return dir_.file("config"); }

  // The program in the background as the programs' user, held in its Oracle logon.
  std::unique_ptr<background_program> start(const secrets_case& c) const {
    env_changes env = c.env;
    env["XDG_CONFIG_HOME"] = settings();
    env["OCISIM_LOGON_DELAY_MS"] = "600000";
    if (!as_root()) return std::make_unique<background_program>(c.program, c.args, env);
    std::vector<std::string> args = {"--reuid=" + std::to_string(k_nobody), "--regid=" + std::to_string(k_nobody),
                                     "--clear-groups", c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    return std::make_unique<background_program>(k_setpriv, args, env);
  }

  // A complete command line of the agent for the test's service and the private PostgreSQL server.
  std::vector<std::string> agent_args(const std::string& oracle_password, const std::string& dest) const {
    const pg_server_address pg = pg_server();
    return {"--src=" + source_.name(), "--dest=" + dest,      "--mode=2",
            "--posgsh=" + pg.host,     "--pgport=" + std::to_string(pg.port), "--posgsu=" + pg.user,
            "--posgsp=" + pg.password, "--oraclu=SCOTT",      "--oraclp=" + oracle_password};
  }

  // Waits until the program has loaded the Oracle client library, so it is in its logon.
  static bool in_logon(background_program& program) {
    const std::string maps = "/proc/" + std::to_string(program.pid()) + "/maps";
    return wait_until([&] { return contains(read_file_bytes(maps), "libocisim") || !program.running(); }) &&
           program.running();
  }

  std::string brevik_profile() const {
    const pg_server_address pg = pg_server();
    const std::string path = dir_.file("run.qel");
    write_file_bytes(path, "[Generic settings]\r\nsrc=" + source_.name() + "\r\ndest=" + pg_unique_name("secrets") +
                               "\r\nmode=2\r\n[Oracle settings]\r\nhost=localhost\r\nuser=SCOTT\r\npassword=tiger\r\n"
                               "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" +
                               pg.password + "\r\nport=" + std::to_string(pg.port) + "\r\n");
    return path;
  }

  temp_dir dir_;
  ocisim_service source_{"SECRETS", "SCOTT", "tiger", ""};
};

}  // namespace

// While the program waits on the Oracle server, a SIGQUIT would write a core file with both passwords in clear,
// and its own user's other processes could read its memory and environment: the system owns those entries of a
// process that is not dumpable.
TEST_F(process_secrets_e2e, neither_program_can_be_dumped_or_read_while_it_logs_on) {
  const std::vector<secrets_case> cases = {
      {"qelagent", qelagent_path(), agent_args("tiger", pg_unique_name("secrets")), {}},
      {"brevik with a profile", brevik_path(), {brevik_profile()}, {{"QT_QPA_PLATFORM", "offscreen"}}},
  };
  for (const secrets_case& c : cases) {
    const std::unique_ptr<background_program> program = start(c);
    ASSERT_TRUE(in_logon(*program)) << c.name << ": it ended before its logon\n" << program->wait().out;
    const std::string proc = "/proc/" + std::to_string(program->pid());
    EXPECT_EQ(owner_of(proc), program_user()) << c.name << ": it runs as the programs' user";
    EXPECT_EQ(owner_of(proc + "/environ"), 0u) << c.name << ": dumpable, so its own user may read its environment";
    EXPECT_EQ(owner_of(proc + "/mem"), 0u) << c.name << ": dumpable, so its own user may read its memory";
    EXPECT_TRUE(program->running()) << c.name;
  }
}

// A password blanked in place showed its length ("--oraclp=*****"): what the listing shows is the same text
// whatever the passwords' lengths, and holds neither of them.
TEST_F(process_secrets_e2e, the_agents_argument_list_shows_no_password_and_no_length) {
  const pg_server_address pg = pg_server();
  const std::string dest = pg_unique_name("secrets");
  std::string expected = qelagent_path();
  for (const std::string& a : agent_args("*", dest)) expected += " " + (a.rfind("--posgsp=", 0) == 0 ? "--posgsp=*" : a);
  for (const std::string& password : {std::string("tiger"), std::string(64, 'Q')}) {
    const std::unique_ptr<background_program> program = start({"qelagent", qelagent_path(), agent_args(password, dest), {}});
    ASSERT_TRUE(in_logon(*program)) << program->wait().out;
    const std::string listing = read_file_bytes("/proc/" + std::to_string(program->pid()) + "/cmdline");
    EXPECT_EQ(listing, expected + '\0') << "an Oracle password of " << password.size() << " bytes";
    EXPECT_FALSE(contains(listing, password)) << listing;
    EXPECT_FALSE(contains(listing, pg.password)) << listing;
  }
}
