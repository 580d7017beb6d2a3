// qelagent given inputs that could destroy a database: a mode or port that is not valid or left blank, in a
// settings profile or as an option, a key spelled with other capitals, and a profile or table list that cannot
// be read are refused before anything is connected or dropped (exit 255, the message names the value, the
// file or the line); a destination holding a table the source lacks keeps it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/fixtures/e2e_world.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

constexpr int k_failed = 255;
// The run reaches its end; the shared source's BADROW fails on purpose, so the run reports an error.
constexpr int k_ended_with_errors = 1;

class agent_bad_inputs_e2e : public agent_e2e {
 protected:
  void SetUp() override {
    agent_e2e::SetUp();
    // What mode 0 would drop: a destination with a table of its own, not in the source.
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    pg_admin_exec("CREATE TABLE keep_me (id integer); INSERT INTO keep_me VALUES (42)", dest());
  }

  bool destination_untouched() const {
    return pg_database_exists(dest()) && pg_tables(dest()) == std::vector<std::string>{"keep_me"} &&
           pg_rows(dest(), "SELECT id FROM keep_me") == std::vector<std::string>{"42"};
  }

  // A whole profile (names, mode 0 unless `generic` gives another, both servers) with these extra lines.
  std::string profile_text(const std::string& generic, const std::string& oracle = "",
                           const std::string& pgs = "") const {
    const pg_server_address pg = pg_server();
    const std::string pg_port = pgs.find("port=") == std::string::npos ? "port=" + std::to_string(pg.port) + "\r\n" : "";
    return "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() + "\r\n" + generic +
           "[Oracle settings]\r\nhost=localhost\r\nuser=SCOTT\r\npassword=tiger\r\n" + oracle +
           "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" + pg.password + "\r\n" +
           pg_port + pgs;
  }
};

}  // namespace

TEST_F(agent_bad_inputs_e2e, a_mode_outside_0_to_4_in_a_profile_drops_nothing) {
  // Blanks around a value are no part of it, so " 2" is mode 2; blanks inside one are.
  for (const char* mode_text : {"7", "merge", "33", "-1", "03", "5", "2 2"}) {
    const std::string mode = mode_text;
    const std::string p = write_file("mode.qel", profile_text("mode=" + mode + "\r\n"));
    const process_result r = run({"--profile=" + p});
    EXPECT_EQ(r.exit_code, k_failed) << "mode=" << mode << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Invalid merge/overwrite mode '" + mode + "' in the settings profile '" + p + "'"))
        << "mode=" << mode << ": " << r.err;
    EXPECT_FALSE(contains(r.out, "Connecting")) << "mode=" << mode << ": " << r.out;
    EXPECT_TRUE(destination_untouched()) << "mode=" << mode;
  }
}

TEST_F(agent_bad_inputs_e2e, a_mode_outside_0_to_4_as_an_option_drops_nothing) {
  for (const char* mode_text : {"7", "merge", "33", "-1"}) {
    const std::string mode = mode_text;
    const process_result r = run(args({"--mode=" + mode}));
    EXPECT_EQ(r.exit_code, k_failed) << "--mode=" << mode;
    EXPECT_EQ(r.err, "Invalid merge/overwrite mode '" + mode + "' given to --mode=: the mode is one of 0 to 4.\n")
        << "--mode=" << mode;
    EXPECT_TRUE(destination_untouched()) << "--mode=" << mode;
  }
}

TEST_F(agent_bad_inputs_e2e, a_port_that_is_not_a_whole_number_from_1_to_65535_drops_nothing) {
  const std::string real = std::to_string(pg_server().port);
  struct port_case {
    std::string section;  // of the profile
    std::string value;
  };
  const std::vector<port_case> cases = {
      {"pgs settings", "abc"},  {"pgs settings", real + "abc"}, {"pgs settings", "0"},
      {"pgs settings", "65536"}, {"pgs settings", "-1"},        {"pgs settings", real + " 1"},
      {"Oracle settings", "abc"}, {"Oracle settings", "1521x"}, {"Oracle settings", "1521/OTHER"},
  };
  for (const port_case& c : cases) {
    const bool pgs = c.section == "pgs settings";
    const std::string line = "port=" + c.value + "\r\n";
    const std::string p = write_file("port.qel", profile_text("", pgs ? "" : line, pgs ? line : ""));
    const process_result r = run({"--profile=" + p});
    const std::string name = c.section + " port=" + c.value;
    EXPECT_EQ(r.exit_code, k_failed) << name << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Invalid port number '" + c.value + "' in the settings profile '" + p + "' (\"port\" of \"" +
                                    c.section + "\")"))
        << name << ": " << r.err;
    EXPECT_FALSE(contains(r.out, "Connecting")) << name;
    EXPECT_TRUE(destination_untouched()) << name;
  }
  for (const char* option : {"--pgport=", "--oraport="}) {
    for (const std::string& value : {std::string("abc"), real + "abc", std::string(""), std::string("0"),
                                    std::string("65536"), std::string("-1")}) {
      std::vector<std::string> arguments = args({"--mode=0"});
      arguments.push_back(std::string(option) + value);  // the last option of a name decides
      const process_result r = run(arguments);
      EXPECT_EQ(r.exit_code, k_failed) << option << value;
      EXPECT_EQ(r.err, "Invalid port number '" + value + "' given to " + option +
                           ": a port is a whole number from 1 to 65535.\n")
          << option << value;
      EXPECT_EQ(r.out, "") << option << value;
      EXPECT_TRUE(destination_untouched()) << option << value;
    }
  }
}

TEST_F(agent_bad_inputs_e2e, a_profile_that_cannot_be_read_is_refused_naming_it) {
  const std::string good = profile_text("");
  const std::string fifo = write_file("unused", "") + "-fifo.qel";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = write_file("unused2", "") + "-folder.qel";
  std::filesystem::create_directory(folder);
  struct bad_case {
    const char* name;
    std::string path;
    std::string message;  // after "The settings profile '<path>' "
  };
  const std::vector<bad_case> cases = {
      {"a key line before any section", write_file("early.qel", "mode=0\r\n" + good),
       "cannot be read: line 1 comes before any section header ([name])."},
      {"a line over the length limit", write_file("long.qel", good + "[Selected Tables]\r\n" + std::string(5000, 'T') + "\r\n"),
       "cannot be read: line 14 is longer than 4095 bytes."},
      {"binary content", write_file("binary.qel", good + std::string("\x7F" "ELF\x02\x01\x01\0\0\0\r\n", 12)),
       "cannot be read: line 13 holds binary content (a NUL byte)."},
      // Opening a FIFO to read waits for a writer: the agent used to hang here for ever.
      {"a FIFO", fifo, "is not a regular file."},
      {"a folder", folder, "is not a regular file."},
  };
  for (const bad_case& c : cases) {
    // The connection options are there: a profile passed over would leave them to run mode 0.
    const process_result r = run(args({"--profile=" + c.path}));
    EXPECT_EQ(r.exit_code, k_failed) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "The settings profile '" + c.path + "' " + c.message + "\n") << c.name;
    EXPECT_EQ(r.out, "Error:\nThe settings profile '" + c.path + "' " + c.message + "\n") << c.name;
    EXPECT_TRUE(destination_untouched()) << c.name;
  }
}

// A profile whose mode or port is left blank, that spells a key with other capitals or that is not UTF-8 text
// used to run: mode 0 (the agent's own) dropped the destination, and a Latin-1 "dest" made and filled a
// database of another name. Each is refused, naming the value or the line, before anything is connected.
TEST_F(agent_bad_inputs_e2e, a_blank_needed_value_a_miscapitalised_key_or_text_that_is_not_utf8_drops_nothing) {
  struct bad_case {
    const char* name;
    std::string text;
    std::string err;  // standard error; "<p>" stands for the profile's path
  };
  std::string latin1 = profile_text("mode=2\r\n");
  latin1.replace(latin1.find("dest=" + dest()), 5 + dest().size(), "dest=" + dest() + "\xE9");
  const std::vector<bad_case> cases = {
      {"mode left blank", profile_text("mode=\r\n"),
       "Invalid merge/overwrite mode '' in the settings profile '<p>': the mode is one of 0 to 4."},
      {"a port left blank", profile_text("", "", "port=\r\n"),
       "Invalid port number '' in the settings profile '<p>' (\"port\" of \"pgs settings\"): a port is a whole number "
       "from 1 to 65535."},
      {"Mode=3", profile_text("Mode=3\r\n"),
       "The key \"Mode\" of \"Generic settings\" in the settings profile '<p>' is not known: names in a settings "
       "profile are spelled exactly, and this key is spelled \"mode\"."},
      // Each of these used to leave the mode at 0, which dropped the destination.
      {"mode given twice", profile_text("mode=3\r\nmode=0\r\n"),
       "The settings profile '<p>' cannot be read: line 5 gives the key \"mode\" of \"Generic settings\" a second "
       "time."},
      {"a tab before the equals sign", profile_text("mode\t=3\r\n"),
       "The key \"mode\\t\" of \"Generic settings\" in the settings profile '<p>' is not known: names in a settings "
       "profile are spelled exactly, and this key is spelled \"mode\"."},
      {"a doubled blank in the section name", "[Generic  settings]\r\nmode=3\r\n" + profile_text(""),
       "The section \"Generic  settings\" of the settings profile '<p>' is not known: names in a settings profile "
       "are spelled exactly, and this section is spelled \"Generic settings\"."},
      // A flag other than 0 or 1 was read as on: no row was copied, and the run said it ended whole.
      {"only definitions=no", profile_text("mode=3\r\nonly definitions=no\r\n"),
       "Invalid value 'no' of \"only definitions\" in the settings profile '<p>': a flag is 0 (off) or 1 (on)."},
      {"only definitions=false", profile_text("mode=3\r\nonly definitions=false\r\n"),
       "Invalid value 'false' of \"only definitions\" in the settings profile '<p>': a flag is 0 (off) or 1 (on)."},
      {"skip indexes=off", profile_text("mode=3\r\nskip indexes=off\r\n"),
       "Invalid value 'off' of \"skip indexes\" in the settings profile '<p>': a flag is 0 (off) or 1 (on)."},
      {"only definitions=00", profile_text("mode=3\r\nonly definitions=00\r\n"),
       "Invalid value '00' of \"only definitions\" in the settings profile '<p>': a flag is 0 (off) or 1 (on)."},
      {"a Latin-1 destination", latin1,
       "The settings profile '<p>' cannot be read: line 3 is not UTF-8 text (save the profile as UTF-8)."},
  };
  for (const bad_case& c : cases) {
    const std::string p = write_file("bad.qel", c.text);
    std::string err = c.err;
    err.replace(err.find("<p>"), 3, p);
    const process_result r = run({"--profile=" + p});
    EXPECT_EQ(r.exit_code, k_failed) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, err + "\n") << c.name;
    EXPECT_FALSE(contains(r.out, "Connecting")) << c.name << ": " << r.out;
    EXPECT_TRUE(destination_untouched()) << c.name;
    EXPECT_EQ(pg_rows("postgres", "SELECT datname FROM pg_database WHERE datname LIKE '" + dest() + "%'"),
              std::vector<std::string>{dest()})
        << c.name << ": no other database was made";
  }
}

// Inputs without line ends are refused at their first line, as soon as it passes its limit: a 1 GiB profile
// took a gigabyte and half a minute before it was refused, and /dev/zero as a table list all the memory
// there was. The memory the agent took stays far below the file's size.
TEST_F(agent_bad_inputs_e2e, a_huge_profile_or_an_endless_table_list_is_refused_at_once) {
  const std::string huge = write_file("huge.qel", "");
  ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);  // sparse: no disk
  struct huge_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<huge_case> cases = {
      {"a 1 GiB profile", {"--profile=" + huge},
       "The settings profile '" + huge + "' cannot be read: line 1 is longer than 4095 bytes.\n"},
      {"/dev/zero as the table list", args({"--mode=0", "--tab_file=/dev/zero"}),
       "Table names file has a line longer than 254 bytes (line 1).\nPlease give one table name per line.\n"},
  };
  // The peak that the system reports for a child counts this program's own memory as well (the child shares
  // it until it starts the agent): what a refusal of a tiny input takes is the baseline.
  const process_result small = run({"--profile=" + write_file("small.qel", "mode=0\r\n")});
  ASSERT_EQ(small.exit_code, k_failed) << small.out << small.err;
  for (const huge_case& c : cases) {
    const process_result r = run(c.arguments);
    EXPECT_EQ(r.exit_code, k_failed) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_LT(r.max_rss_kb, small.max_rss_kb + 64L * 1024) << c.name << ": memory in proportion to the input";
    EXPECT_TRUE(destination_untouched()) << c.name;
  }
}

// A table list that names no table meant every table (in mode 1 it overwrote tables nobody listed); a folder
// was said not to exist. Both are refused before anything is connected.
TEST_F(agent_bad_inputs_e2e, a_table_list_that_names_no_table_drops_and_overwrites_nothing) {
  const std::string folder = write_file("unused", "") + "-folder";
  std::filesystem::create_directory(folder);
  struct list_case {
    const char* name;
    std::string path;
    std::string first_line;  // of standard error
  };
  const std::vector<list_case> cases = {
      {"an empty file", write_file("empty.txt", ""), "names no table"},
      {"blank lines only", write_file("blank.txt", "\r\n\n\r\n"), "names no table"},
      {"/dev/null", "/dev/null", "names no table"},
      {"a folder", folder, "is not a regular file but a folder."},
  };
  for (const list_case& c : cases) {
    for (const char* mode : {"--mode=0", "--mode=1"}) {
      const process_result r = run(args({mode, "--tab_file=" + c.path}));
      EXPECT_EQ(r.exit_code, k_failed) << c.name << " " << mode << "\n" << r.out << r.err;
      EXPECT_EQ(r.err.rfind("Table names file '" + c.path + "' " + c.first_line, 0), 0u) << c.name << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.name << " " << mode;
      EXPECT_TRUE(destination_untouched()) << c.name << " " << mode;
    }
  }
}

// Beside a profile an option means what it says or is refused before anything is connected: "--mode=2
// --profile=" of a mode 0 profile dropped the destination, and "--pgport=1" beside a profile connected to
// the profile's server. An option after the profile overrides it, and one equal to the profile's passes.
TEST_F(agent_bad_inputs_e2e, an_option_that_a_profile_would_override_or_pass_over_is_refused) {
  const std::string p = write_file("mode0.qel", profile_text("mode=0\r\n"));
  struct refused_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<refused_case> cases = {
      {"--mode=2 before a mode 0 profile", {"--mode=2", "--profile=" + p},
       "The option '--mode=2' comes before the settings profile '" + p + "', which sets the same setting otherwise "
       "and would override it. Give the option after --profile= to override the profile, or leave it out.\n"},
      {"--pgport=1 after the profile", {"--profile=" + p, "--pgport=1"},
       "The option '--pgport=1' is not used beside the settings profile '" + p + "': a connection setting that "
       "the profile gives is the profile's. Leave the option out, or change the profile.\n"},
  };
  for (const refused_case& c : cases) {
    const process_result r = run(c.arguments);
    EXPECT_EQ(r.exit_code, k_failed) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(destination_untouched()) << c.name;
  }

  // After the profile the option overrides it: mode 2 keeps what is there.
  const std::string port = "--pgport=" + std::to_string(pg_server().port);
  process_result r = run({"--profile=" + p, "--mode=2", port});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_TRUE(pg_has_table(dest(), "keep_me")) << "mode 2 keeps what is there";
  EXPECT_EQ(emp_rows(dest()), k_source_emp);

  // Options equal to the profile's pass, and the profile's mode 0 runs.
  r = run({"--mode=0", "--profile=" + p, port});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_FALSE(pg_has_table(dest(), "keep_me")) << "mode 0 of the profile dropped the database";
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}

TEST_F(agent_bad_inputs_e2e, a_profile_with_a_byte_order_mark_runs) {
  const std::string p = write_file("bom.qel", "\xEF\xBB\xBF" + profile_text("mode=0\r\n"));
  const process_result r = run({"--profile=" + p});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
  EXPECT_FALSE(pg_has_table(dest(), "keep_me")) << "mode 0 of the profile dropped the database";
}

TEST_F(agent_bad_inputs_e2e, a_profile_that_others_may_write_runs_with_a_warning_naming_it) {
  const std::string p = write_file("shared.qel", profile_text("mode=2\r\n"));
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  const process_result r = run({"--profile=" + p});
  EXPECT_EQ(r.exit_code, k_ended_with_errors) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Warning: other users may write the settings profile '" + p + "'")) << r.err;
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
  EXPECT_TRUE(pg_has_table(dest(), "keep_me")) << "mode 2 keeps what is there";

  ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
  const process_result again = run({"--profile=" + p});
  EXPECT_FALSE(contains(again.err, "Warning")) << again.err;
}

// Blanks around a profile's value are no part of it: "only definitions = 0" copies the rows (it was read as on),
// and "dest = name" names the database "name" (it made " name").
TEST_F(agent_bad_inputs_e2e, blanks_around_a_profile_value_are_no_part_of_it) {
  struct flag_case {
    const char* name;
    std::string lines;
    std::vector<std::string> emp;  // EMP's rows after the run
  };
  const std::vector<flag_case> cases = {
      {"only definitions = 0", "only definitions = 0\r\nskip indexes =  0\r\n", k_source_emp},
      {"only definitions=0 with a blank after it", "only definitions=0 \r\n", k_source_emp},
      {"only definitions = 1", "only definitions =  1\r\n", {}},
  };
  for (const flag_case& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    const pg_server_address pg = pg_server();
    const std::string p = write_file(
        "flags.qel", "[Generic settings]\r\nsrc = SRC\r\ndest =  " + dest() + "\r\nmode= 0\r\n" + c.lines +
                         "[Selected Tables]\r\nDEPT\r\nEMP\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n"
                         "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" + pg.password +
                         "\r\nport=" + std::to_string(pg.port) + "\r\n");
    const process_result r = run({"--profile=" + p});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(emp_rows(dest()), c.emp);
    EXPECT_EQ(pg_indexes(dest(), "emp").empty(), false) << "skip indexes is off";
    EXPECT_EQ(pg_rows("postgres", "SELECT count(*) FROM pg_database WHERE datname LIKE '% %'"),
              std::vector<std::string>{"0"})
        << "no database named with a blank";
  }
}

// A table list of lines holding only blanks named a table " " (mode 0 dropped the destination first), and a NUL
// byte cut a line short unseen ("T_A\0T_B" converted T_A, said whole): both are refused, the destination intact.
// A byte-order mark is taken off every line, not only the first.
TEST_F(agent_bad_inputs_e2e, table_lists_of_blanks_or_with_a_nul_byte_drop_nothing) {
  struct list_case {
    const char* name;
    std::string bytes;
    std::string err;  // "<l>" stands for the list's path
  };
  const std::string empty = "Table names file '<l>' names no table: it is empty or holds only blank lines.\nPlease "
                            "list the tables to convert, one name per line, or leave out --tab_file= to convert every "
                            "table.\n";
  const std::vector<list_case> cases = {
      {"lines of spaces", "   \n \n", empty},
      {"blanks, tabs and CR LF", " \t \r\n\t\r\n", empty},
      {"a byte-order mark and blanks", "\xEF\xBB\xBF  \n  \n", empty},
      {"a NUL byte inside a line", std::string("DEPT\nEMP\0BADROW\n", 16),
       "Table names file '<l>' holds a NUL byte (line 2): it is not a text file of table names.\nPlease give one "
       "table name per line.\n"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = write_file("list.txt", c.bytes);
    std::string err = c.err;
    err.replace(err.find("<l>"), 3, list);
    const process_result r = run(args({"--mode=0", "--tab_file=" + list}));
    EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
    EXPECT_EQ(r.err, err);
    EXPECT_TRUE(destination_untouched());
  }

  const std::string marked = write_file("marked.txt", "\xEF\xBB\xBF" "DEPT\n  \n\xEF\xBB\xBF" "EMP\n");
  const process_result r = run(args({"--mode=0", "--tab_file=" + marked}));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(pg_tables(dest()), std::vector<std::string>({"dept", "emp"}));
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}
