// Tests of the error handler: the decision by level, quiet and top in both front-end forms, the texts
// shown and listed, the context forms and the fixed texts of known codes.
#include "converter/error_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/fixtures/recording_front_end.h"
#include "oracle/ora_exception.h"
#include "support/test_env.h"
#include "toolkit/tk_exception.h"

namespace {

// An error with a chosen code, as a layer below would raise it.
class coded_error : public tk_exception {
 public:
  coded_error(unsigned code, const std::string& message, int level) : tk_exception(message, level) { set_code(code); }
};

struct handler_fixture : ::testing::Test {
  scoped_logger log;
  error_handler handler{oracle_error_texts_count, oracle_error_texts};
};

// How handle() leaves: it returns, or it ends the caller's work with tk_final_exception. It never ends
// the process; an error that ends the caller's work is told to the run through its report.
enum class outcome { returns, final_stop };

struct decision_case {
  const char* name;
  bool agent;
  int level;
  bool top;
  bool quiet;
  continue_answer answer;
  outcome expected;
  bool box;
  bool question;
  bool internal;
  bool listed;
  bool quiet_after;
};

const continue_answer go_on{false, false};
const continue_answer go_on_ticked{false, true};
const continue_answer abort_ticked{true, true};
const continue_answer abort_plain{true, false};

const decision_case decision_cases[] = {
    // name                            agent level top    quiet  answer        outcome                  box    quest  intern listed quiet_after
    {"wizard L0 continue", false, 0, false, false, go_on, outcome::returns, false, true, false, true, false},
    {"wizard L0 continue ticked", false, 0, false, false, go_on_ticked, outcome::returns, false, true, false, true, true},
    {"wizard L0 abort not top", false, 0, false, false, abort_ticked, outcome::final_stop, false, true, false, true, false},
    {"wizard L0 abort top", false, 0, true, false, abort_ticked, outcome::returns, false, true, false, true, true},
    {"wizard L0 abort top unticked", false, 0, true, false, abort_plain, outcome::returns, false, true, false, true, false},
    {"wizard L0 quiet", false, 0, false, true, abort_ticked, outcome::returns, false, false, false, true, true},
    {"wizard L3 as L0", false, 3, false, false, abort_plain, outcome::final_stop, false, true, false, true, false},
    {"wizard L-1 as L0", false, -1, false, false, go_on, outcome::returns, false, true, false, true, false},
    {"wizard L1 not top", false, 1, false, false, go_on, outcome::final_stop, true, false, false, true, false},
    {"wizard L1 top", false, 1, true, false, go_on, outcome::returns, true, false, false, true, false},
    {"wizard L1 quiet not top", false, 1, false, true, go_on, outcome::final_stop, false, false, false, true, true},
    {"wizard L1 quiet top", false, 1, true, true, go_on, outcome::returns, false, false, false, true, true},
    {"wizard L2", false, 2, false, false, go_on, outcome::final_stop, false, false, true, false, false},
    {"wizard L2 quiet top", false, 2, true, true, go_on, outcome::returns, false, false, true, false, true},
    {"agent L0", true, 0, false, false, abort_ticked, outcome::returns, true, false, false, false, false},
    {"agent L0 quiet", true, 0, true, true, abort_ticked, outcome::returns, false, false, false, false, true},
    {"agent L5 as L0", true, 5, false, false, abort_ticked, outcome::returns, true, false, false, false, false},
    {"agent L1", true, 1, false, false, go_on, outcome::final_stop, true, false, false, false, false},
    {"agent L1 top", true, 1, true, false, go_on, outcome::returns, true, false, false, false, false},
    {"agent L1 quiet", true, 1, false, true, go_on, outcome::final_stop, false, false, false, false, true},
    {"agent L2 quiet", true, 2, false, true, go_on, outcome::final_stop, false, false, true, false, true},
};

class handler_decision : public handler_fixture, public ::testing::WithParamInterface<decision_case> {};

TEST_P(handler_decision, acts_by_level_quiet_and_top) {
  const decision_case& c = GetParam();
  recording_front_end front(c.agent ? converter_policy::agent() : converter_policy::wizard(), !c.agent);
  front.answers.push_back(c.answer);
  handler.set_quiet(c.quiet);

  outcome got = outcome::returns;
  handler.begin_run();
  try {
    handler.handle(tk_exception("disk is full", c.level), c.top);
  } catch (const tk_final_exception&) {
    got = outcome::final_stop;
  }
  const error_handler::run_report report = handler.end_run();

  EXPECT_EQ(got, c.expected) << c.name;
  // Levels 1 and 2 end the caller's work (at the top too: the top decides what follows); an Abort below
  // the top ends it as well.
  run_end ended_by = run_end::completed;
  if (c.level == 2) {
    ended_by = run_end::internal_error;
  } else if (c.level == 1) {
    ended_by = run_end::failed;
  } else if (got == outcome::final_stop) {
    ended_by = run_end::aborted;
  }
  EXPECT_EQ(static_cast<int>(report.ended_by), static_cast<int>(ended_by)) << c.name;
  EXPECT_EQ(front.boxes, c.box ? std::vector<std::string>{"disk is full"} : std::vector<std::string>{}) << c.name;
  EXPECT_EQ(front.questions, c.question ? std::vector<std::string>{"disk is full"} : std::vector<std::string>{})
      << c.name;
  EXPECT_EQ(front.internal_errors, c.internal ? std::vector<std::string>{"disk is full"} : std::vector<std::string>{})
      << c.name;
  EXPECT_EQ(front.messages, c.listed ? std::vector<std::string>{"disk is full"} : std::vector<std::string>{})
      << c.name;
  EXPECT_EQ(handler.quiet(), c.quiet_after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(cases, handler_decision, ::testing::ValuesIn(decision_cases),
                         [](const ::testing::TestParamInfo<decision_case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

struct text_case {
  const char* name;
  std::u16string context_name;  // empty: no context
  int record;                   // with a name: 0 sets the wide name alone, else "%s, record #%d"
  unsigned code;
  std::string message;
  std::string shown;
};

const text_case text_cases[] = {
    {"known oracle code replaces the message", u"", 0, 0x100000 + 1017, "ORA-01017: invalid username/password",
     "Invalid user name or password."},
    {"unknown code keeps the message", u"", 0, 0x100000 + 942, "ORA-00942: table or view does not exist",
     "ORA-00942: table or view does not exist"},
    {"record context", u"EMP", 5, 0, "Unknown Error", "EMP, record #5: Unknown Error"},
    {"table context", u"DEPT", 0, 0x100000 + 1406, "ORA-01406: fetched column value was truncated",
     "DEPT: ORA-01406: fetched column value was truncated"},
    {"line feeds become blanks", u"", 0, 0, "first line\nsecond line\n", "first line second line "},
    {"fixed text with line feeds", u"T", 0, 0x100000 + 12541, "ORA-12541: TNS:no listener",
     "T: ORA-12541: no listener. For more information see Troubleshooting article of the product documentation."},
    {"trailing line feed of 12514 shows as a blank", u"", 0, 0x100000 + 12514, "x",
     "Cannot resolve Oracle service name. Check to verify the correct name was given. "},
    {"non-ASCII table name", u"Bücher", 2, 0, "Unknown Error", "Bücher, record #2: Unknown Error"},
    // A name is shown with its control characters escaped, the message as it is.
    {"table name with a line break", u"A\nThe run ended whole.", 0, 0, "x", "A\\nThe run ended whole.: x"},
    {"record context of a name with control characters", u"T\tU\x1B\u2028", 3, 0, "Unknown Error",
     "T\\tU\\x1B\\u2028, record #3: Unknown Error"},
};

class handler_text : public handler_fixture, public ::testing::WithParamInterface<text_case> {};

TEST_P(handler_text, shows_context_and_fixed_text) {
  const text_case& c = GetParam();
  recording_front_end front;
  handler.set_quiet(true);  // listed, not asked
  if (!c.context_name.empty()) {
    if (c.record == 0)
      handler.set_context(c.context_name);
    else
      handler.set_context(c.context_name, c.record);
  }
  handler.handle(coded_error(c.code, c.message, 0), false);
  ASSERT_EQ(front.messages.size(), 1u) << c.name;
  EXPECT_EQ(front.messages[0], c.shown) << c.name;
}

INSTANTIATE_TEST_SUITE_P(cases, handler_text, ::testing::ValuesIn(text_cases));

TEST_F(handler_fixture, oracle_logon_refused_shows_the_fixed_text_alone) {
  recording_front_end front;
  handler.handle(ora_exception(1017, u"ORA-01017: invalid username/password; logon denied"), true);
  ASSERT_EQ(front.questions.size(), 1u);
  EXPECT_EQ(front.questions[0], "Invalid user name or password.");
}

TEST(error_handler_log, logs_the_text_with_its_line_feeds) {
  temp_dir dir;
  std::string path = dir.file("run.log");
  scoped_logger log(path, true, 3, false);
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  recording_front_end front;
  handler.set_context(std::string("T1"));
  handler.handle(tk_exception("one\ntwo", 0), false);
  std::string logged = read_file_bytes(path);
  EXPECT_NE(logged.find("Error:\nT1: one\ntwo"), std::string::npos) << logged;
  ASSERT_EQ(front.questions.size(), 1u);
  EXPECT_EQ(front.questions[0], "T1: one two");
}

// A name in the context writes no line of its own into the log: only the handler's own line break and the
// message's stay.
TEST(error_handler_log, a_name_in_the_context_is_logged_escaped) {
  temp_dir dir;
  std::string path = dir.file("run.log");
  scoped_logger log(path, true, 3, false);
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  recording_front_end front;
  handler.set_context(u"A\r\nForged line");
  handler.handle(tk_exception("one\ntwo", 0), false);
  handler.set_context(u"B\nForged line", 4);
  handler.handle(tk_exception("refused", 0), false);
  const std::string logged = read_file_bytes(path);
  EXPECT_EQ(logged, "Error:\nA\\r\\nForged line: one\ntwo\r\nError:\nB\\nForged line, record #4: refused\r\n");
}

TEST(error_handler_log, internal_error_is_logged_and_stops_the_run) {
  temp_dir dir;
  std::string path = dir.file("run.log");
  scoped_logger log(path, true, 3, false);
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  recording_front_end front;
  handler.set_context(std::string("ignored for internal errors"));
  EXPECT_THROW(handler.handle(tk_mail_assertion("qel_conv", 80), false), tk_final_exception);
  ASSERT_EQ(front.internal_errors.size(), 1u);
  EXPECT_EQ(front.internal_errors[0].find("ignored"), std::string::npos);
  EXPECT_NE(read_file_bytes(path).find("Internal error:\n"), std::string::npos);
}

TEST_F(handler_fixture, lists_the_first_twenty_messages_of_a_run) {
  recording_front_end front;
  handler.set_quiet(true);
  for (int i = 1; i <= 25; ++i) handler.handle(tk_exception("error " + std::to_string(i), 0), false);
  ASSERT_EQ(front.messages.size(), error_handler::max_listed_messages);
  EXPECT_EQ(front.messages.front(), "error 1");
  EXPECT_EQ(front.messages.back(), "error 20");
}

TEST_F(handler_fixture, nothing_is_listed_before_the_list_exists) {
  recording_front_end front(converter_policy::wizard(), false);
  handler.set_quiet(true);
  handler.handle(tk_exception("early", 0), false);
  EXPECT_TRUE(front.messages.empty());
}

TEST_F(handler_fixture, after_do_not_ask_again_level_0_is_listed_only_and_level_1_still_stops) {
  recording_front_end front;
  front.answers.push_back(go_on_ticked);
  handler.handle(tk_exception("first", 0), false);
  handler.handle(tk_exception("second", 0), false);
  EXPECT_THROW(handler.handle(tk_exception("fatal", 1), false), tk_final_exception);
  EXPECT_EQ(front.questions, std::vector<std::string>{"first"});
  EXPECT_TRUE(front.boxes.empty());
  EXPECT_EQ(front.messages, (std::vector<std::string>{"first", "second", "fatal"}));
}

TEST_F(handler_fixture, first_text_of_a_code_wins_and_later_tables_add_codes) {
  const tk_error_entry other[] = {{static_cast<std::int32_t>(0x100000 + 1017), "replaced?"}};
  handler.load_err_map(1, other);
  handler.load_err_map(pgs_error_texts_count, pgs_error_texts);
  handler.set_quiet(true);
  recording_front_end front;
  handler.handle(coded_error(0x100000 + 1017, "m", 0), false);
  handler.handle(coded_error(static_cast<unsigned>(-30082), "m", 0), false);
  handler.handle(coded_error(static_cast<unsigned>(-1032), "m", 0), false);
  EXPECT_EQ(front.messages,
            (std::vector<std::string>{
                "Invalid user name or password.", "Incorrect username or password",
                "Cannot connect to pgs server. Check to verify that pgs server is launched and allows connection."}));
}

TEST_F(handler_fixture, every_oracle_code_has_its_text) {
  struct entry {
    int ora;
    const char* starts;
  };
  const entry entries[] = {{1, "Duplicate field values"},     {1017, "Invalid user name"},
                           {1658, "Not enough free contiguous"}, {1950, "User does not have"},
                           {2298, "There are orphaned records"}, {12154, "Oracle data source does not exist."},
                           {12500, "ORA-12500: the listener"},   {12505, "ORA-12505: the program"},
                           {12514, "Cannot resolve Oracle"},     {12541, "ORA-12541: no listener."},
                           {12545, "ORA-12545: connect failed"}, {28000, "Wrong password was entered"}};
  for (const entry& e : entries) {
    EXPECT_EQ(handler.message_text(ora_exception(e.ora, u"raw")).rfind(e.starts, 0), 0u) << "ORA-" << e.ora;
  }
}

TEST_F(handler_fixture, record_context_is_cut_to_255_characters) {
  std::u16string long_name(300, u'N');
  handler.set_context(long_name, 7);
  EXPECT_EQ(handler.context(), std::string(255, 'N'));
  handler.set_context(u"EMP", 12);
  EXPECT_EQ(handler.context(), "EMP, record #12");
}

TEST_F(handler_fixture, without_a_front_end_the_text_still_reaches_the_user) {
  ASSERT_FALSE(converter_front_end::exists());
  const struct {
    int level;
    bool top;
    bool stops;
  } cases[] = {{0, false, false}, {1, true, false}, {1, false, true}};
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    bool stopped = false;
    try {
      handler.handle(tk_exception("no profile", c.level), c.top);
    } catch (const tk_final_exception&) {
      stopped = true;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: no profile\n") << "level " << c.level;
    EXPECT_EQ(stopped, c.stops) << "level " << c.level << ", top " << c.top;
  }
}

TEST_F(handler_fixture, a_second_handler_is_an_internal_error) {
  try {
    error_handler second(0, oracle_error_texts);
    FAIL() << "a second handler was built";
  } catch (const tk_mail_assertion& e) {
    EXPECT_EQ(e.level(), 2);
  }
}

}  // namespace
