// The sendmail layer against real programs: what the program receives, and a program that fails,
// hangs, cannot be found or stops reading.
#include "platform/mail.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// True when the process is gone or only a zombie waiting for its parent.
bool process_ended(pid_t pid) {
  const std::string stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class mail_test : public ::testing::Test {
 protected:
  // A mail program: a shell script with the folder of the test in $DIR.
  std::string program(const std::string& name, const std::string& body) {
    return write_shell_script(folder_, name, body);
  }

  temp_dir dir_;
  const fs::path folder_{dir_.path()};
};

mail_message report(const std::string& body = "the text\nof the report") {
  return mail_message{"bugs@example.org", "Bug report on T", body};
}

}  // namespace

TEST_F(mail_test, program_receives_the_recipient_after_the_options_and_the_message_on_stdin) {
  const std::string sendmail = program("sendmail", R"(printf '%s\n' "$@" > "$DIR/argv"; cat > "$DIR/stdin"; exit 0)");
  const mail_result result = mail_send(sendmail, report(), 5s);
  EXPECT_EQ(result.outcome, mail_outcome::sent) << result.detail;
  EXPECT_EQ(read_file_bytes(folder_ / "argv"), "-i\n--\nbugs@example.org\n");
  const std::string message = read_file_bytes(folder_ / "stdin");
  EXPECT_EQ(message.rfind("To: bugs@example.org\nSubject: Bug report on T\n", 0), 0u) << message;
  EXPECT_NE(message.find("\nContent-Type: text/plain; charset=UTF-8\n"), std::string::npos) << message;
  EXPECT_NE(message.find("\n\nthe text\nof the report\n"), std::string::npos) << message;
}

TEST_F(mail_test, failures_say_why_and_never_end_the_caller) {
  struct failure_case {
    const char* what;
    std::string program;
    mail_outcome outcome;
    const char* detail;
  };
  const failure_case cases[] = {
      {"exit status", program("fails", "cat > /dev/null; echo 'queue is full' >&2; exit 75"), mail_outcome::failed,
       "ended with status 75 (it said: queue is full)"},
      {"signal", program("killed", "cat > /dev/null; kill -TERM $$"), mail_outcome::failed, "was ended by signal 15"},
      {"missing program", (folder_ / "no-such-sendmail").string(), mail_outcome::not_found, "Cannot start the mail program"},
      {"not executable", [&] {
         const fs::path path = folder_ / "plain";
         std::ofstream(path) << "x";
         return path.string();
       }(), mail_outcome::not_found, "Cannot start the mail program"},
      {"none configured", "", mail_outcome::not_configured, "No mail program is configured"},
  };
  for (const failure_case& c : cases) {
    const mail_result result = mail_send(c.program, report(), 5s);
    EXPECT_EQ(result.outcome, c.outcome) << c.what << ": " << result.detail;
    EXPECT_NE(result.detail.find(c.detail), std::string::npos) << c.what << ": " << result.detail;
  }
}

TEST_F(mail_test, a_program_that_hangs_is_killed_with_what_it_started_after_the_limit) {
  const std::string sendmail = program("hangs", R"(sleep 30 & echo $! > "$DIR/child"; wait)");
  const auto before = std::chrono::steady_clock::now();
  const mail_result result = mail_send(sendmail, report(), 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(result.outcome, mail_outcome::timed_out) << result.detail;
  EXPECT_NE(result.detail.find("did not end within 300 ms"), std::string::npos) << result.detail;
  const std::string child = read_file_bytes(folder_ / "child");
  ASSERT_FALSE(child.empty());
  const pid_t child_pid = std::stoi(child);
  for (int i = 0; i < 200 && !process_ended(child_pid); ++i) ::usleep(10000);
  EXPECT_TRUE(process_ended(child_pid)) << "the program's own child still runs";
}

TEST_F(mail_test, a_program_that_stops_reading_does_not_kill_the_caller_with_sigpipe) {
  const std::string sendmail = program("deaf", "exit 0");
  const mail_result result = mail_send(sendmail, report(std::string(4 << 20, 'x')), 5s);
  EXPECT_EQ(result.outcome, mail_outcome::failed) << result.detail;
  EXPECT_NE(result.detail.find("before it had read the whole message"), std::string::npos) << result.detail;
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE of our own write is left pending";
}

TEST_F(mail_test, recipients_that_could_become_options_or_headers_are_refused_before_anything_runs) {
  const std::string sendmail = program("sendmail", R"(printf '%s\n' "$@" > "$DIR/argv"; cat > /dev/null)");
  const char* refused[] = {"", "-oQ/tmp/x@host", "a@b c@d", "a@b\nBcc: x@y", "nobody", "@host", "user@", "a@b,c@d"};
  for (const char* recipient : refused) {
    EXPECT_FALSE(mail_recipient_valid(recipient)) << recipient;
    mail_message message = report();
    message.recipient = recipient;
    const mail_result result = mail_send(sendmail, message, 5s);
    EXPECT_EQ(result.outcome, mail_outcome::not_configured) << recipient;
    EXPECT_FALSE(fs::exists(folder_ / "argv")) << recipient;
  }
  EXPECT_TRUE(mail_recipient_valid("support@quorvane.example"));
}

TEST(mail_compose, subject_cannot_add_headers_and_non_ascii_is_encoded) {
  struct subject_case {
    const char* subject;
    const char* header;
  };
  const subject_case cases[] = {
      {"Bug report on T\r\nBcc: evil@example.org", "Subject: Bug report on T  Bcc: evil@example.org\n"},
      {"Bug report on \xC3\x9Cn\xC3\xAF" "code", "Subject: =?UTF-8?B?QnVnIHJlcG9ydCBvbiDDnG7Dr2NvZGU=?=\n"},
  };
  for (const subject_case& c : cases) {
    const std::string text = mail_compose(mail_message{"a@b.c", c.subject, "body"});
    EXPECT_NE(text.find(c.header), std::string::npos) << c.subject << "\n" << text;
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << c.subject;
  }
  // A long non-ASCII subject is folded into words that never split a character.
  std::string cyrillic = "Bug report on ";
  for (int i = 0; i < 30; ++i) cyrillic += "\xD0\x96";
  const std::string text = mail_compose(mail_message{"a@b.c", cyrillic, "body"});
  const auto start = text.find("Subject: ");
  const auto end = text.find("\nDate:");
  const std::string header = text.substr(start, end - start);
  EXPECT_NE(header.find("?=\n =?UTF-8?B?"), std::string::npos) << header;
  for (char c : header) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << header;
}
