// The bug-report mail: settings from the environment, the report as the mail program gets it, and the
// log lines of a report that could not be sent.
#include "toolkit/tk_send_bug.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_env.h"
#include "toolkit/tk_logger.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class tk_send_bug_test : public ::testing::Test {
 protected:
  void start_log(int min_level) {
    log_ = (folder_ / "run.log").string();
    logger_ = std::make_unique<tk_logger>(log_.c_str(), true, min_level, false);
  }

  std::string program(const std::string& body, const char* name = "sendmail") {
    return write_shell_script(folder_, name, body);
  }

  // The mail settings start unset and are unset again after each test; the logger ends first.
  scoped_settings_home home_;
  const scoped_env sendmail_{"KESTROVA_SENDMAIL", nullptr};
  const scoped_env recipient_{"KESTROVA_BUG_RECIPIENT", nullptr};
  const fs::path folder_{home_.folder()};
  std::string log_;
  std::unique_ptr<tk_logger> logger_;
};

}  // namespace

TEST_F(tk_send_bug_test, sends_the_report_to_the_configured_recipient) {
  ::setenv("KESTROVA_SENDMAIL", program(R"(printf '%s\n' "$@" > "$DIR/argv"; cat > "$DIR/stdin")").c_str(), 1);
  ::setenv("KESTROVA_BUG_RECIPIENT", "kestrova-bugs@example.org", 1);
  tk_send_bug("brevik", "Internal error: \ncode=61625c3132");
  EXPECT_EQ(read_file_bytes(folder_ / "argv"), "-i\n--\nkestrova-bugs@example.org\n");
  const std::string message = read_file_bytes(folder_ / "stdin");
  EXPECT_NE(message.find("\nSubject: Bug report on brevik\n"), std::string::npos) << message;
  EXPECT_NE(message.find("\n\nInternal error: \ncode=61625c3132\n"), std::string::npos) << message;
}

TEST_F(tk_send_bug_test, without_a_recipient_setting_the_support_address_is_used) {
  ::setenv("KESTROVA_SENDMAIL", program(R"(printf '%s\n' "$@" > "$DIR/argv"; cat > /dev/null)").c_str(), 1);
  tk_send_bug("T", "text");
  EXPECT_EQ(read_file_bytes(folder_ / "argv"), std::string("-i\n--\n") + tk_bug_recipient_default + "\n");
}

TEST_F(tk_send_bug_test, a_report_that_cannot_be_sent_is_logged_with_the_reason) {
  struct log_case {
    const char* what;
    std::string program;
    int min_level;
    const char* line;
  };
  const log_case cases[] = {
      {"failing program", program("cat > /dev/null; echo 'no route to host' >&2; exit 69", "fails"), 3,
       "ended with status 69 (it said: no route to host)\r\n"},
      {"hanging program", program("sleep 30", "hangs"), 3, "did not end within 300 ms and was stopped\r\n"},
      {"missing program", (folder_ / "missing").string(), 3, "Cannot start the mail program"},
      {"nothing configured", "", 2, "Bug report not sent: No mail program is configured\r\n"},
  };
  for (const log_case& c : cases) {
    start_log(c.min_level);
    if (c.program.empty()) {
      ::unsetenv("KESTROVA_SENDMAIL");
    } else {
      ::setenv("KESTROVA_SENDMAIL", c.program.c_str(), 1);
    }
    tk_send_bug("T", "text", 300ms);
    const std::string text = read_file_bytes(log_);
    EXPECT_NE(text.find(c.line), std::string::npos) << c.what << ": " << text;
    logger_.reset();
  }
}
