// qelagent with source names that hold line breaks and other control characters: every progress line, report,
// log line and the stop line show them escaped, so no name writes a line of its own, and the tables land under
// their safe names.
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/output_text.h"
#include "support/pg_row_gate.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/wait_until.h"

namespace {

using rows = std::vector<std::string>;

constexpr int k_ended_with_errors = 1;

// The line a run that ended whole writes last, which a name must not be able to write.
const std::string k_forged = "The run ended whole: every chosen table and query landed.";

// FORGED: a table whose name is the forged line between two line breaks, with a BFILE column (left out, so the
// run ends with errors) and a default the destination cannot take, both named with control characters. "N\nM":
// numbered rows without a key, for a stop among them.
const std::string k_names_source =
    "CREATE TABLE \"Z\n" + k_forged + "\n\" (ID NUMBER(4) NOT NULL, \"F\nX\" BFILE, \"D\tY\" DATE DEFAULT SYSDATE, "
    "CONSTRAINT PK_FORGED PRIMARY KEY (ID));\n"
    "INSERT INTO \"Z\n" + k_forged + "\n\" (ID) VALUES (1);\n" +
    unkeyed_numbered_table_sql("\"N\nM\"", 300);

// The names as every message shows them.
const std::string k_forged_shown = "Z\\n" + k_forged + "\\n";

// The lines of a program's output or log, without their line ends.
rows lines_of(const std::string& text) {
  rows lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool holds_line(const std::string& text, const std::string& wanted) {
  for (const std::string& line : lines_of(text)) {
    if (line == wanted) return true;
  }
  return false;
}

// The source's service is this program's own, named as the options of agent_e2e name it.
class agent_names_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() { source_ = std::make_unique<ocisim_service>("SRC", "SCOTT", "tiger", k_names_source); }
  static void TearDownTestSuite() { source_.reset(); }

  std::unique_ptr<background_program> start(const std::vector<std::string>& arguments) const {
    return std::make_unique<background_program>(qelagent_path(), arguments,
                                                env_changes{{"XDG_CONFIG_HOME", settings_dir() + "/config"}});
  }

 private:
  static std::unique_ptr<ocisim_service> source_;
};

std::unique_ptr<ocisim_service> agent_names_e2e::source_;

}  // namespace

// A run that ends with errors over a table named with the forged line: the line is nowhere a line of its own, the
// progress line, the reports and the log's true last line name the table escaped, and it lands under its safe name.
TEST_F(agent_names_e2e, a_name_holding_line_breaks_is_shown_escaped_and_writes_no_line_of_its_own) {
  const std::string log = write_file("run.log", "");
  const process_result r = run(args({"--mode=0", "--logfile=" + log}));
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  const std::string logged = read_file_bytes(log);
  for (const auto& [stream, text] : {std::pair{"standard output", r.out}, std::pair{"standard error", r.err},
                                     std::pair{"the log", logged}}) {
    EXPECT_FALSE(holds_line(text, k_forged)) << stream << ":\n" << text;
  }
  EXPECT_EQ(last_line(logged),
            "The run ended with errors: 1 table with errors. With errors: '" + k_forged_shown + "'.");

  const std::string progress = "Converting table '" + k_forged_shown + "' (1 record)";
  const std::string left_out = k_forged_shown + ": Column 'F\\nX' of type BFILE cannot be migrated; it was left out";
  const std::string no_default =
      k_forged_shown + ": The default of column 'D\\tY' (SYSDATE) cannot be migrated; the column has no default";
  EXPECT_TRUE(holds_line(r.out, progress)) << r.out;
  EXPECT_TRUE(holds_line(logged, progress)) << logged;
  for (const std::string& report : {left_out, no_default}) {
    EXPECT_TRUE(contains(r.out, "Error:\n" + report + "\n")) << r.out;
    EXPECT_TRUE(holds_line(r.err, report)) << r.err;
    EXPECT_EQ(occurrences(logged, "Error:\n" + report), 1u) << logged;
  }
  EXPECT_TRUE(contains(logged, "Table '" + k_forged_shown + "': column 'F\\nX' has unsupported type 'BFILE', skip it"))
      << logged;
  EXPECT_TRUE(holds_line(r.out, "Converting table 'N\\nM' (300 records)")) << r.out;

  // The names in PostgreSQL are the safe names, whole.
  EXPECT_EQ(pg_tables(dest()), rows({"n_m", "z_the_run_ended_whole__every_"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM n_m"), rows({"300"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT id FROM z_the_run_ended_whole__every_"), rows({"1"}));
}

// A stop among the rows of "N\nM": the stop line on standard error and in the log names the table escaped.
TEST_F(agent_names_e2e, a_stop_names_the_table_it_cut_short_escaped) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_row_gate gate(dest(), "n_m", 100, 7402);
  const std::string log = write_file("stopped.log", "");
  std::unique_ptr<background_program> agent = start(args({"--mode=1", "--logfile=" + log}));
  ASSERT_TRUE(wait_until([&] { return !agent->running() || gate.someone_waits(); }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;
  ::kill(agent->pid(), SIGTERM);
  ASSERT_TRUE(wait_until([&] { return contains(read_file_bytes(log), "SIGTERM received"); }));
  gate.open();

  const process_result r = agent->wait();
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.out << r.err;
  const std::string landed = pg_rows(dest(), "SELECT count(*) FROM n_m")[0];
  const std::string stop_line =
      "Stopped by SIGTERM: table 'N\\nM' was cut short; the last record written is #" + landed +
      ". Table 'N\\nM' is cut short with no key to match its rows: a run in mode 1 (overwrite existing tables only) "
      "for that table completes it.";
  EXPECT_EQ(r.err, stop_line + "\n");
  const std::string logged = read_file_bytes(log);
  EXPECT_TRUE(holds_line(logged, stop_line)) << logged;
  EXPECT_EQ(last_line(logged), "The run was interrupted by a signal (15) before its end. Cut short: 'N\\nM' (the last "
                               "record written is #" + landed + "). Not converted: '" + k_forged_shown +
                               "'. Table 'N\\nM' is cut short with no key to match its rows: a run in mode 1 "
                               "(overwrite existing tables only) for that table completes it.");
}
