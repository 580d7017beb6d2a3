// The command-line reader: matching over the agent's option table, the walk over argv, and the
// list of arguments that matched nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent_command_line.h"
#include "agent/t_cmd_line.h"
#include "toolkit/tk_exception.h"

namespace {

std::vector<char*> make_argv(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// An option with a value is the prefix of its argument; an option without one is the whole argument, so
// "--tab_def=no" is not taken as "--tab_def" (it used to switch the option on).
TEST(t_cmd_line, each_argument_takes_the_option_it_names) {
  struct match_case {
    const char* argument;
    int id;
    const char* value;
  };
  const match_case cases[] = {
      {"--src=X", opt_src, "X"},
      {"--src", -1, "--src"},                // the name includes its equals sign
      {"--help", opt_help, ""},
      {"--helpme", -1, "--helpme"},          // a longer word is another word
      {"--case_sens", opt_case_sens, ""},
      {"--case_sens=1", -1, "--case_sens=1"},
      {"--tab_def=no", -1, "--tab_def=no"},
      {"--skip_idx=false", -1, "--skip_idx=false"},
      {"--silent=no", -1, "--silent=no"},
      {"--silentest", -1, "--silentest"},
      {"--DEST=x", -1, "--DEST=x"},          // names are case-sensitive
      {"--dest=", opt_dest, ""},
      {"--tab_file=a=b", opt_tab_file, "a=b"},
      {"--posgsp==x", opt_posgsp, "=x"},
      {"-src=X", -1, "-src=X"},
      {"-mode=2", -1, "-mode=2"},
      {"", -1, ""},
      {"--mode= 3", opt_mode, " 3"},
  };
  for (const match_case& c : cases) {
    std::vector<std::string> texts{"qelagent", c.argument};
    std::vector<char*> argv = make_argv(texts);
    ansi_cmd_line reader(2, argv.data(), cmd_line_options);
    ASSERT_TRUE(reader.has_current()) << c.argument;
    EXPECT_EQ(reader.current_id(), c.id) << c.argument;
    EXPECT_STREQ(reader.current_value(), c.value) << c.argument;
    EXPECT_EQ(reader.unmatched_count, c.id == -1 ? 1 : 0) << c.argument;
  }
}

TEST(t_cmd_line, the_walk_visits_every_argument_in_order_and_keeps_twenty_unmatched) {
  std::vector<std::string> texts{"qelagent", "--src=A", "x1"};
  for (int i = 2; i <= 21; ++i) texts.push_back("x" + std::to_string(i));
  texts.push_back("--dest=B");
  std::vector<char*> argv = make_argv(texts);
  ansi_cmd_line reader(static_cast<int>(texts.size()), argv.data(), cmd_line_options);

  std::vector<std::string> seen;
  for (; reader.has_current(); reader.next()) {
    seen.push_back(std::to_string(reader.current_id()) + ":" + reader.current_value());
  }
  ASSERT_EQ(seen.size(), texts.size() - 1);
  EXPECT_EQ(seen.front(), "16:A");
  EXPECT_EQ(seen[1], "-1:x1");
  EXPECT_EQ(seen.back(), "1:B");
  EXPECT_EQ(reader.unmatched_count, 21);
  for (int i = 0; i < TCmdLine::max_unmatched; ++i) {
    EXPECT_EQ(std::string(reader.unmatched[i]), "x" + std::to_string(i + 1)) << "slot " << i;
  }
}

TEST(t_cmd_line, reading_past_the_last_argument_is_an_internal_error) {
  std::vector<std::string> texts{"qelagent", "--silent"};
  std::vector<char*> argv = make_argv(texts);
  ansi_cmd_line reader(2, argv.data(), cmd_line_options);
  reader.next();
  EXPECT_FALSE(reader.has_current());
  EXPECT_THROW(reader.current_id(), tk_mail_assertion);
  EXPECT_THROW(reader.current_value(), tk_mail_assertion);
  EXPECT_THROW(reader.next(), tk_mail_assertion);

  std::vector<std::string> none{"qelagent"};
  std::vector<char*> no_args = make_argv(none);
  ansi_cmd_line empty(1, no_args.data(), cmd_line_options);
  EXPECT_FALSE(empty.has_current());
  EXPECT_EQ(empty.unmatched_count, 0);
}
