// qelagent with a settings profile from elsewhere: its "logfile" can never empty or fill a file that is not a log
// of the user's own (a hard link to notes used to overwrite them), and a protected password sealed with another
// user's key says so when the logon fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

// A log file named twice: only the last name is opened. The one the run does not use was emptied, and the one
// it used went on after the previous run's lines. A new log is readable by its owner only.
TEST_F(agent_profile_e2e, only_the_last_log_file_named_is_opened) {
  struct twice_case {
    const char* name;
    std::string unused;  // keeps its bytes
    std::string used;    // starts afresh
    std::vector<std::string> arguments;
  };
  const std::string unused_option = write_file("a.txt", "the user's notes\n");
  const std::string unused_profile = write_file("b.log", "the last run's log\n");
  const std::string used = write_file("used.log", "an older run\n");
  const std::vector<twice_case> cases = {
      {"two --logfile=", unused_option, used, args({"--logfile=" + unused_option, "--logfile=" + used})},
      {"a profile's logfile, then --logfile=", unused_profile, used,
       args({"--profile=" + profile("logfile=" + unused_profile + "\r\n"), "--logfile=" + used})},
  };
  for (const twice_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string unused_before = read_file_bytes(c.unused);
    write_file_bytes(c.used, "an older run\n");
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    const process_result r = run(c.arguments);
    EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
    EXPECT_EQ(read_file_bytes(c.unused), unused_before);
    const std::string log = read_file_bytes(c.used);
    EXPECT_EQ(log.find("an older run"), std::string::npos) << log;
    EXPECT_NE(log.find("Conversion ended on"), std::string::npos) << log;
  }

  const std::string fresh = settings_dir() + "/fresh.log";
  ASSERT_EQ(run(args({"--logfile=" + settings_dir() + "/never.log", "--logfile=" + fresh})).exit_code,
            k_ended_with_errors);
  EXPECT_FALSE(std::filesystem::exists(settings_dir() + "/never.log")) << "a name the run does not use is not made";
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << info.st_mode;
}

// --tab_file= after --profile= replaces the profile's choice: a mode 1 profile choosing DEPT, run with a list
// holding only EMP, overwrote DEPT too (and lost a row it held). Before the profile a list that differs from
// the profile's choice is refused.
TEST_F(agent_profile_e2e, a_table_list_after_the_profile_replaces_its_choice) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE dept (deptno integer); INSERT INTO dept VALUES (99)", dest());
  const std::string p = profile("mode=1\r\n[Selected Tables]\r\nDEPT\r\n");
  const std::string list = write_file("emp.txt", "EMP\nEMP\n");

  process_result r = run(args({"--tab_file=" + list, "--profile=" + p}));
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "The option '--tab_file=" + list + "' comes before the settings profile")) << r.err;
  EXPECT_EQ(pg_tables(dest()), std::vector<std::string>({"dept"}));

  r = run(args({"--profile=" + p, "--tab_file=" + list}));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "(1 table)")) << r.out;
  EXPECT_EQ(pg_tables(dest()), std::vector<std::string>({"dept", "emp"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT deptno FROM dept"), std::vector<std::string>({"99"})) << "DEPT was overwritten";
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}

// A profile that gives no PostgreSQL connection takes it from the options beside it (they were refused, and the
// last session's server and stored password were used instead).
TEST_F(agent_profile_e2e, a_connection_setting_the_profile_leaves_out_comes_from_its_option) {
  const pg_server_address pg = pg_server();
  const std::string p = write_file("nopgs.qel", "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() +
                                                    "\r\n[Selected Tables]\r\nEMP\r\n[Oracle settings]\r\n"
                                                    "user=SCOTT\r\npassword=tiger\r\n");
  const process_result r = run({"--profile=" + p, "--posgsh=" + pg.host, "--pgport=" + std::to_string(pg.port),
                                "--posgsu=" + pg.user, "--posgsp=" + pg.password});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}
