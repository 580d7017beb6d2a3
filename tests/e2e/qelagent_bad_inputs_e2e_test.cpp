// qelagent given inputs that could destroy a database: a mode or port that is not valid, in a settings profile
// or as an option, and a profile that cannot be read are refused before anything is connected or dropped (exit
// 255, the message names the value or the file); a destination holding a table the source lacks keeps it.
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
  for (const char* mode_text : {"7", "merge", "33", "-1", "03", "5", " 2"}) {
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
    EXPECT_EQ(r.err, "Invalid merge/overwrite mode\n") << "--mode=" << mode;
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
      {"pgs settings", "65536"}, {"pgs settings", "-1"},        {"pgs settings", " " + real},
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
