// qelagent with a settings profile from elsewhere: its "logfile" can never empty or fill a file that is not a log
// of the user's own (a hard link to notes used to overwrite them), and a protected password sealed with another
// user's key says so when the logon fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/fixtures/e2e_world.h"
#include "platform/protect.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

constexpr int k_failed = 255;
// The run reaches its end; the shared source's BADROW fails on purpose, so the run reports an error.
constexpr int k_ended_with_errors = 1;

class agent_profile_e2e : public agent_e2e {
 protected:
  // Writes a profile with these lines of "Generic settings" and both servers' settings (beside a profile qelagent
  // takes only connection options equal to the profile's); `pg_password` is the stored PostgreSQL password.
  std::string profile(const std::string& generic, const std::string& pg_password) const {
    const pg_server_address pg = pg_server();
    return write_file("p.qel", "[Generic settings]\r\n" + generic + "[Oracle settings]\r\nhost=localhost\r\n" +
                                   "user=SCOTT\r\npassword=tiger\r\n[pgs settings]\r\nhost=" + pg.host +
                                   "\r\nuser=" + pg.user + "\r\npassword=" + pg_password +
                                   "\r\nport=" + std::to_string(pg.port) + "\r\n");
  }
  std::string profile(const std::string& generic) const { return profile(generic, pg_server().password); }
};

std::string refusal(const std::string& name) {
  return "Error:\nThe settings profile names the log file \"" + name +
         "\", which is not used: a profile may name only a new file or a log file of your own (a name ending in "
         "\".log\", a regular file you own, not a symbolic or hard link).\n";
}

}  // namespace

TEST_F(agent_profile_e2e, a_log_file_a_profile_may_not_touch_is_refused_and_left_byte_for_byte) {
  const std::string original = "export PATH=$HOME/bin:$PATH\n# keep me\n";
  struct refused_case {
    const char* name;
    std::string logfile;
    std::string kept;  // the file whose bytes must stay as they were
  };
  const std::string target = write_file("keys.txt", original);
  const std::string rc = write_file("shell.rc", original);
  const std::string link = write_file("unused", "") + ".log";  // a name beside the others, made as a link below
  std::filesystem::create_symlink(target, link);
  const std::string folder_log = write_file("unused2", "") + "-folder.log";
  std::filesystem::create_directory(folder_log);
  // A second name of the file: as a name it is a regular file of the user's own like any log.
  const std::string notes = write_file("notes.txt", original);
  const std::string hard_link = write_file("unused4", "") + "-run.log";
  std::filesystem::remove(hard_link);
  std::filesystem::create_hard_link(notes, hard_link);
  const std::vector<refused_case> cases = {
      {"an existing file whose name does not end in .log", rc, rc},
      {"a symbolic link named .log to another file", link, target},
      {"a new file whose name does not end in .log", write_file("unused3", "") + ".txt", target},
      {"a folder named .log", folder_log, target},
      {"a hard link named .log to another file", hard_link, notes},
  };
  for (const refused_case& c : cases) {
    const process_result r = run(args({"--profile=" + profile("logfile=" + c.logfile + "\r\n")}));
    EXPECT_EQ(r.exit_code, k_failed) << c.name;
    EXPECT_EQ(r.out, refusal(c.logfile)) << c.name;
    EXPECT_EQ(read_file_bytes(c.kept), original) << c.name;
    EXPECT_FALSE(pg_database_exists(dest())) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(cases[2].logfile)) << "a refused new name is not created";
}

TEST_F(agent_profile_e2e, a_new_log_file_and_the_previous_runs_log_still_log) {
  const std::string log = write_file("unused", "") + "-run.log";
  const std::string p = profile("logfile=" + log + "\r\n");
  process_result r = run(args({"--profile=" + p}));
  ASSERT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  const std::string first = read_file_bytes(log);
  EXPECT_NE(first.find("Conversion ended on"), std::string::npos) << first;

  pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
  r = run(args({"--profile=" + p}));
  ASSERT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  const std::string second = read_file_bytes(log);
  EXPECT_NE(second.find("Conversion ended on"), std::string::npos) << second;
}

TEST_F(agent_profile_e2e, the_command_line_may_still_name_any_writable_file) {
  const std::string named = write_file("trace.txt", "old\n");
  const process_result r = run(args({"--logfile=" + named}));
  ASSERT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_EQ(read_file_bytes(named).find("old\n"), std::string::npos) << "the user's own choice is emptied and used";
  EXPECT_NE(read_file_bytes(named).find("Conversion ended on"), std::string::npos);
}

TEST_F(agent_profile_e2e, a_profile_from_another_users_settings_says_its_password_cannot_be_opened) {
  // Sealed under another settings folder, with that folder's own key, as on another account.
  temp_dir elsewhere;
  std::string sealed;
  {
    scoped_env other("XDG_CONFIG_HOME", elsewhere.path().c_str());
    std::string error;
    ASSERT_TRUE(protect_seal(pg_server().password, sealed, error)) << error;
  }
  const process_result r = run({"--src=SRC", "--dest=" + dest(), "--profile=" + profile("", sealed)},
                               {{"PGPASSWORD", std::nullopt}, {"PGPASSFILE", "/nonexistent"}});
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  EXPECT_NE(r.out.find("The stored password of the PostgreSQL server " + pg_server().host + " could not be opened: "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(sealed), std::string::npos) << "the protected text is never shown";
}
