// brevik as a process with a settings profile on its command line: the run starts at once and lands its
// rows, Finish ends the program with 1; a profile that does not exist or an Oracle logon that fails is
// reported in a box before any sheet, and the program ends with 0. Boxes are answered unattended (as
// Escape would) and written to a file, which is what the tests read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fixtures/e2e_world.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

// One line of the answers file: "box" or "page", then the fields the wizard wrote.
std::vector<std::vector<std::string>> answer_lines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(read_file_bytes(path));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    lines.push_back(fields);
  }
  return lines;
}

std::string describe(const std::vector<std::vector<std::string>>& lines) {
  std::string text;
  for (const auto& fields : lines) {
    for (const std::string& field : fields) text += field + " | ";
    text += "\n";
  }
  return text;
}

class brevik_profile_e2e : public agent_e2e {
 protected:
  // A profile of the shared source with every connection setting and the tables to convert; without a mode
  // line, so that the run takes the default mode 0, unless `generic` (lines of "Generic settings") says one.
  // No tables: no "[Selected Tables]" section.
  std::string profile(const std::string& oracle_password, const std::string& tables,
                      const std::string& pg_password = pg_server().password, const std::string& file = "run.qel",
                      const std::string& generic = "") const {
    const pg_server_address pg = pg_server();
    return write_file(file, "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() + "\r\n" + generic +
                                     "[Oracle settings]\r\nhost=localhost\r\nuser=SCOTT\r\npassword=" +
                                     oracle_password + "\r\n[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" +
                                     pg.user + "\r\npassword=" + pg_password + "\r\nport=" + std::to_string(pg.port) +
                                     "\r\n" + (tables.empty() ? std::string() : "[Selected Tables]\r\n" + tables));
  }
  // A profile that keeps the names' case ("case_sens=1"), as the wizard saves one whose page said so.
  std::string case_sensitive_profile(const std::string& tables) const {
    return profile("tiger", tables, pg_server().password, "run.qel", "case_sens=1\r\n");
  }
  process_result run_brevik(const std::vector<std::string>& args) const {
    return run_program(brevik_path(), args,
                       {{"XDG_CONFIG_HOME", settings_dir() + "/config"},
                        {"QT_QPA_PLATFORM", "offscreen"},
                        {"KESTROVA_WIZARD_ANSWERS", answers()}});
  }
  std::string answers() const { return settings_dir() + "/answers.txt"; }
};

TEST_F(brevik_profile_e2e, a_profile_run_converts_at_once_lists_its_errors_and_ends_with_1_after_finish) {
  const process_result r = run_brevik({case_sensitive_profile("DEPT\r\nEMP\r\nBADROW\r\n")});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const auto lines = answer_lines(answers());
  // BADROW's source fails after its second row: the continue-or-abort question comes up during the run and is
  // answered with Continue; then the finish page lists the message and Finish ends the program.
  ASSERT_EQ(lines.size(), 2u) << describe(lines);
  EXPECT_EQ(lines[0].at(0), "box");
  EXPECT_EQ(lines[0].at(1), "115");
  EXPECT_EQ(lines[0].at(2), "Kestrova 1.5 Error") << "the sheet was on screen";
  EXPECT_EQ(lines[0].at(3).rfind("BADROW: ", 0), 0u) << lines[0].at(3);
  EXPECT_EQ(lines[1].at(0), "page");
  EXPECT_EQ(lines[1].at(1), "116");
  EXPECT_EQ(lines[1].at(2), "There were some errors while converting the database.\\nClick 'Finish' to exit the wizard.");
  EXPECT_EQ(lines[1].at(3).rfind(lines[0].at(3), 0), 0u) << lines[1].at(3);

  EXPECT_EQ(pg_tables(dest()), (std::vector<std::string>{"BADROW", "DEPT", "EMP"}))
      << "the wizard keeps the names' case";
  EXPECT_EQ(pg_rows(dest(), "SELECT \"DNAME\" FROM \"DEPT\" ORDER BY 1"),
            (std::vector<std::string>{"ACCOUNTING", "RESEARCH"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT \"ENAME\" FROM \"EMP\" ORDER BY \"EMPNO\""),
            (std::vector<std::string>{"SMITH", "ALLEN", "WARD", "JONES"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT \"TXT\" FROM \"BADROW\" ORDER BY \"ID\""), (std::vector<std::string>{"one", "two"}))
      << "the rows read before the source failed stay";
}

TEST_F(brevik_profile_e2e, a_clean_profile_run_without_a_mode_replaces_the_destination_and_shows_success) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE leftover (id integer)", dest());
  const process_result r = run_brevik({case_sensitive_profile("DEPT\r\n")});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const auto lines = answer_lines(answers());
  ASSERT_EQ(lines.size(), 1u) << describe(lines);
  EXPECT_EQ(lines[0].at(0), "page");
  EXPECT_EQ(lines[0].at(2),
            "Wizard has migrated Oracle data to\\nPostgreSQL server successfully.\\n\\nClick 'Finish' to exit the "
            "wizard.");
  EXPECT_EQ(lines[0].at(3), "") << "no messages";
  EXPECT_EQ(pg_tables(dest()), (std::vector<std::string>{"DEPT"})) << "the default mode 0 dropped the old destination first";
}

// Streams closed by the caller must not lend their numbers to a connection: the run lands as usual.
TEST_F(brevik_profile_e2e, a_profile_run_with_its_standard_streams_closed_lands_its_rows) {
  const process_result r = run_program("/bin/sh", {"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", brevik_path(),
                                                   case_sensitive_profile("DEPT\r\n")},
                                       {{"XDG_CONFIG_HOME", settings_dir() + "/config"},
                                        {"QT_QPA_PLATFORM", "offscreen"},
                                        {"KESTROVA_WIZARD_ANSWERS", answers()}});
  EXPECT_EQ(r.exit_code, 1) << "Finish ends the program with 1";
  EXPECT_EQ(pg_rows(dest(), "SELECT \"DNAME\" FROM \"DEPT\" ORDER BY 1"),
            (std::vector<std::string>{"ACCOUNTING", "RESEARCH"}));
  const auto lines = answer_lines(answers());
  ASSERT_EQ(lines.size(), 1u) << describe(lines);
  EXPECT_EQ(lines[0].at(3), "") << "no messages";
}

TEST_F(brevik_profile_e2e, a_failed_start_shows_its_box_before_any_sheet_and_ends_with_0) {
  struct failed_start {
    const char* name;
    std::string argument;
    std::string box_name;
    std::string text;
  };
  const std::string quoted = "\"" + settings_dir() + "/oracle.qel\"";  // the file exists without the quotes
  const std::vector<failed_start> cases = {
      {"a profile that does not exist", settings_dir() + "/missing.qel", "box_error",
       "Profile '" + settings_dir() + "/missing.qel' does not exist. Please verify the correct path/name was given."},
      {"a quoted path keeps its quotes", quoted, "box_error",
       "Profile '" + quoted + "' does not exist. Please verify the correct path/name was given."},
      {"an Oracle logon that fails", profile("wrong", "DEPT\r\n", pg_server().password, "oracle.qel"), "box_error", "Invalid user name or password."},
      {"a PostgreSQL logon that fails", profile("tiger", "DEPT\r\n", "wrong", "pgs.qel"), "box_error", "password authentication failed"},
  };
  for (const failed_start& c : cases) {
    std::remove(answers().c_str());
    const process_result r = run_brevik({c.argument});
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.out << r.err;
    const auto lines = answer_lines(answers());
    ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << describe(lines);
    EXPECT_EQ(lines[0].at(0), "box") << c.name;
    EXPECT_EQ(lines[0].at(1), c.box_name) << c.name;
    EXPECT_EQ(lines[0].at(2), "Kestrova 1.5 Error") << c.name << ": the program's title, though no sheet was shown";
    EXPECT_NE(lines[0].at(3).find(c.text), std::string::npos) << c.name << ": " << lines[0].at(3);
    EXPECT_FALSE(pg_database_exists(dest())) << c.name;
  }
}

// A profile that chooses no table converts every table of the source, as the agent does with the same profile
// (it used to convert nothing and say that the wizard had migrated the data successfully).
TEST_F(brevik_profile_e2e, a_profile_without_selected_tables_converts_every_table_as_the_agent_does) {
  const process_result agent = run({"--profile=" + profile("tiger", "", pg_server().password, "agent.qel")});
  ASSERT_NE(agent.exit_code, 255) << agent.out << agent.err;
  const std::vector<std::string> agent_tables = pg_tables(dest());
  ASSERT_EQ(agent_tables, (std::vector<std::string>{"badrow", "dept", "emp"})) << "the agent's reading";
  struct no_choice {
    const char* name;
    std::string selected;  // the "[Selected Tables]" lines
  };
  const no_choice cases[] = {{"no [Selected Tables]", ""}, {"an empty [Selected Tables]", "[Selected Tables]\r\n"}};
  for (const no_choice& c : cases) {
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    std::remove(answers().c_str());
    const std::string path = profile("tiger", "", pg_server().password, "wizard.qel");
    write_file("wizard.qel", read_file_bytes(path) + c.selected);
    const process_result r = run_brevik({path});
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(pg_tables(dest()), agent_tables) << c.name;
    EXPECT_EQ(emp_rows(dest()), k_source_emp) << c.name;
    const auto lines = answer_lines(answers());
    ASSERT_FALSE(lines.empty()) << c.name;
    // BADROW's source fails after its second row: the finish page lists it, as the agent reported it.
    EXPECT_EQ(lines.back().at(0), "page") << c.name << "\n" << describe(lines);
    EXPECT_EQ(lines.back().at(2),
              "There were some errors while converting the database.\\nClick 'Finish' to exit the wizard.")
        << c.name;
    EXPECT_EQ(lines.back().at(3).rfind("BADROW", 0), 0u) << c.name << ": " << lines.back().at(3);
  }
}

// A profile without "case_sens" is read as the agent reads it: names are not case-sensitive. A merge by the
// wizard goes into the agent's lower-case table; it makes no upper-case twin beside it.
TEST_F(brevik_profile_e2e, a_profile_without_case_sens_merges_into_the_lower_case_table) {
  const std::string path = profile("tiger", "DEPT\r\n", pg_server().password, "merge.qel", "mode=3\r\n");
  const process_result agent = run({"--profile=" + path});
  ASSERT_EQ(agent.exit_code, 0) << agent.out << agent.err;
  ASSERT_EQ(pg_tables(dest()), (std::vector<std::string>{"dept"}));
  pg_admin_exec("DELETE FROM dept WHERE deptno = 20", dest());

  const process_result r = run_brevik({path});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(pg_tables(dest()), (std::vector<std::string>{"dept"})) << "no \"DEPT\" beside dept";
  EXPECT_EQ(pg_rows(dest(), "SELECT dname FROM dept ORDER BY deptno"),
            (std::vector<std::string>{"ACCOUNTING", "RESEARCH"}))
      << "the missing row merged into the table that was there";
  const auto lines = answer_lines(answers());
  ASSERT_EQ(lines.size(), 1u) << describe(lines);
  EXPECT_EQ(lines[0].at(3), "") << "no messages: no rows appended to a table without a key";
}

}  // namespace
