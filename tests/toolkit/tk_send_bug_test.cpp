// The bug-report mail: settings from the environment, the report as the mail program gets it, and the
// log lines of a report that could not be sent.
#include "toolkit/tk_send_bug.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "toolkit/tk_logger.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class tk_send_bug_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tk_bug_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    ::unsetenv("KESTROVA_SENDMAIL");
    ::unsetenv("KESTROVA_BUG_RECIPIENT");
  }
  void TearDown() override {
    logger_.reset();
    ::unsetenv("KESTROVA_SENDMAIL");
    ::unsetenv("KESTROVA_BUG_RECIPIENT");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void start_log(int min_level) {
    log_ = (folder_ / "run.log").string();
    logger_ = std::make_unique<tk_logger>(log_.c_str(), true, min_level, false);
  }

  std::string program(const std::string& body, const char* name = "sendmail") {
    const fs::path path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\nDIR='" << folder_.string() << "'\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  fs::path folder_;
  std::string log_;
  std::unique_ptr<tk_logger> logger_;
};

}  // namespace

TEST_F(tk_send_bug_test, sends_the_report_to_the_configured_recipient) {
  ::setenv("KESTROVA_SENDMAIL", program(R"(printf '%s\n' "$@" > "$DIR/argv"; cat > "$DIR/stdin")").c_str(), 1);
  ::setenv("KESTROVA_BUG_RECIPIENT", "kestrova-bugs@example.org", 1);
  tk_send_bug("brevik", "Internal error: \ncode=61625c3132");
  EXPECT_EQ(read_text(folder_ / "argv"), "-i\n--\nkestrova-bugs@example.org\n");
  const std::string message = read_text(folder_ / "stdin");
  EXPECT_NE(message.find("\nSubject: Bug report on brevik\n"), std::string::npos) << message;
  EXPECT_NE(message.find("\n\nInternal error: \ncode=61625c3132\n"), std::string::npos) << message;
}

TEST_F(tk_send_bug_test, without_a_recipient_setting_the_support_address_is_used) {
  ::setenv("KESTROVA_SENDMAIL", program(R"(printf '%s\n' "$@" > "$DIR/argv"; cat > /dev/null)").c_str(), 1);
  tk_send_bug("T", "text");
  EXPECT_EQ(read_text(folder_ / "argv"), std::string("-i\n--\n") + tk_bug_recipient_default + "\n");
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
    const std::string text = read_text(log_);
    EXPECT_NE(text.find(c.line), std::string::npos) << c.what << ": " << text;
    logger_.reset();
  }
}
