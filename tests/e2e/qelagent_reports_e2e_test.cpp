// What a user of qelagent reads when a run fails: the server's reason for a refused row on both streams,
// every error that ends the agent with 255 on standard error too, a log file that is a folder or takes no
// line refused at the start, and the log's last line saying how the run ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/fixtures/e2e_world.h"
#include "support/output_text.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

constexpr int k_failed = 255;
constexpr int k_ended_with_errors = 1;

class agent_reports_e2e : public agent_e2e {};

}  // namespace

// A row the destination refuses (a CHECK of a table merged into) is reported with the server's reason on standard
// output and on standard error, one line each, and said once in the log; the last line counts the refused rows.
TEST_F(agent_reports_e2e, a_refused_row_gives_the_servers_reason_on_both_streams_and_once_in_the_log) {
  const std::string list = write_file("tables.txt", "EMP\n");
  ASSERT_EQ(run(args({"--tab_file=" + list})).exit_code, 0);
  pg_admin_exec("DELETE FROM emp WHERE empno IN (7521, 7566); "
                "ALTER TABLE emp ADD CONSTRAINT no_ward CHECK (ename NOT IN ('WARD', 'JONES'))",
                dest());
  const std::string log = write_file("run.log", "");
  const process_result r = run(args({"--tab_file=" + list, "--mode=3", "--logfile=" + log}));
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  const std::string ward = "EMP, record #3: new row for relation \"emp\" violates check constraint \"no_ward\" DETAIL: "
                           "Failing row contains (7521, WARD,";
  const std::string jones = "EMP, record #4: new row for relation \"emp\" violates check constraint \"no_ward\" "
                            "DETAIL: Failing row contains (7566, JONES,";
  EXPECT_TRUE(contains(r.out, "Error:\n" + ward)) << r.out;
  EXPECT_TRUE(contains(r.out, "Error:\n" + jones)) << r.out;
  EXPECT_EQ(r.err.rfind(ward, 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "\n" + jones)) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << "one line each: " << r.err;
  const std::string logged = read_file_bytes(log);
  EXPECT_EQ(occurrences(logged, "Failing row contains (7521, WARD,"), 1u) << logged;
  EXPECT_EQ(occurrences(logged, "Failing row contains (7566, JONES,"), 1u) << logged;
  EXPECT_TRUE(contains(logged, "Error:\n" + ward)) << logged;
  EXPECT_EQ(last_line(logged), "The run ended with errors: 1 table with errors, 2 refused rows. With errors: 'EMP'.");
}

// Errors that end the agent with 255 before its run: the "Error:" report on standard output, and the same
// text on standard error.
TEST_F(agent_reports_e2e, an_error_that_ends_the_agent_with_255_reaches_standard_error) {
  const std::string missing = "Profile does not exist. Please verify the correct path/name was given.";
  process_result r = run(args({"--profile=/nonexistent/settings.qel"}));
  EXPECT_EQ(r.exit_code, k_failed);
  EXPECT_EQ(r.out, "Error:\n" + missing + "\n");
  EXPECT_EQ(r.err, missing + "\n");

  std::vector<std::string> refused = args();
  for (std::string& a : refused) {
    if (a.rfind("--posgsp=", 0) == 0) a = "--posgsp=wrong-password";
  }
  r = run(refused);
  EXPECT_EQ(r.exit_code, k_failed);
  EXPECT_TRUE(contains(r.err, "password authentication failed")) << r.err;
  EXPECT_TRUE(contains(r.out, "Error:\n")) << r.out;
  EXPECT_FALSE(pg_database_exists(dest()));

  // --silent keeps both streams quiet.
  r = run(args({"--silent", "--profile=/nonexistent/settings.qel"}));
  EXPECT_EQ(r.exit_code, k_failed);
  EXPECT_EQ(r.out + r.err, "");
}

TEST_F(agent_reports_e2e, a_log_file_that_is_a_folder_or_takes_no_line_is_refused_at_the_start) {
  const std::string folder = write_file("unused", "") + "-logs";
  std::filesystem::create_directory(folder);
  struct case_t {
    std::string logfile;
    std::string message;
  };
  const std::vector<case_t> cases = {
      {folder, "Logfile name specifies a folder: '" + folder + "'. Please give the name of a file."},
      {"/dev/full", "The log file '/dev/full' cannot be written: No space left on device"},
  };
  for (const case_t& c : cases) {
    const process_result r = run(args({"--logfile=" + c.logfile}));
    EXPECT_EQ(r.exit_code, k_failed) << c.logfile;
    EXPECT_EQ(r.out, "Error:\n" + c.message + "\n") << c.logfile;
    EXPECT_EQ(r.err, c.message + "\n") << c.logfile;
    EXPECT_FALSE(pg_database_exists(dest())) << c.logfile;
  }
}

TEST_F(agent_reports_e2e, the_logs_last_line_says_how_the_run_ended) {
  const std::string log = write_file("run.log", "");
  struct case_t {
    const char* name;
    std::vector<std::string> extra;
    int exit_code;
    std::string line;
  };
  const std::vector<case_t> cases = {
      {"whole", {"--tab_file=" + write_file("dept.txt", "DEPT\n")}, 0,
       "The run ended whole: every chosen table and query landed."},
      {"with errors", {"--tab_file=" + write_file("some.txt", "DEPT\nBADROW\nNOSUCH\n")}, k_ended_with_errors,
       "The run ended with errors: 1 table cut short, 1 listed table not in the source. Cut short: 'BADROW'. Not "
       "converted: 'NOSUCH' (not in the source). Table 'BADROW' is cut short with no key to match its rows: a run in mode 1 (overwrite "
       "existing tables only) for that table completes it."},
      {"ended by an error", {"--oraclp=wrong"}, k_failed, "The run was ended by an error before it started."},
  };
  for (const case_t& c : cases) {
    std::vector<std::string> arguments = args(c.extra);
    arguments.push_back("--logfile=" + log);
    const process_result r = run(arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(last_line(read_file_bytes(log)), c.line) << c.name;
  }
}
