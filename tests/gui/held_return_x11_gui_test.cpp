// The wizard on a real X server, typed on with xdotool where the keyboard's way matters: Return held from the
// welcome page, where the server repeats the key and Qt marks only some of the repeats as such (the wizard goes one
// page on and the existing destination keeps its tables); and the keys typed after a refused Oracle connection's box
// and the help that opens beside it (they go to the field that had the focus, not to the help window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "gui/fixtures/x_server.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/shell_command.h"
#include "support/test_env.h"

namespace {

// A word for the shell, in single quotes.
std::string shell_quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// held_key_wizard on the X server, started in the background of a shell script: the script's first part, after
// which the wizard has the keyboard; then the test's keys; then `finish()`, which ends the wizard and waits for it.
class x11_wizard {
 public:
  x11_wizard(const x_server& server, const temp_dir& dir, const std::string& destination,
             const std::string& extra_environment = "", const std::string& extra_argument = "")
      : ready_(dir.file("ready")), stop_(dir.file("stop")) {
    const pg_server_address pg = pg_server();
    const std::string program = std::string(std::getenv("KESTROVA_BUILD_DIR")) + "/tests/gui/held_key_wizard";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // libxkbcommon-x11 hands strndup names bounded by their length, which ASan's strict string checks refuse.
    const std::string asan_options = std::string(asan == nullptr ? "" : std::string(asan) + ":") + "strict_string_checks=0";
    const std::string env = "DISPLAY=" + server.display() + " QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=" +
                            shell_quoted(dir.file("config")) + " ASAN_OPTIONS=" + shell_quoted(asan_options) + " " +
                            extra_environment;
    start_ = "export " + env + "; " + shell_quoted(program) + " ORCL SCOTT tiger " + shell_quoted(pg.host) + " " +
             std::to_string(pg.port) + " " + shell_quoted(pg.user) + " " + shell_quoted(pg.password) + " " +
             shell_quoted(destination) + " " + shell_quoted(ready_) + " " + shell_quoted(stop_) + " " + extra_argument +
             " 2>" + shell_quoted(dir.file("err")) +
             " & pid=$!; for i in $(seq 600); do [ -e " + shell_quoted(ready_) + " ] && break; sleep 0.1; done; ";
  }
  const std::string& start() const { return start_; }
  std::string finish() const { return "touch " + shell_quoted(stop_) + "; wait $pid"; }

 private:
  std::string ready_;
  std::string stop_;
  std::string start_;
};

TEST(held_return_on_x11, goes_one_page_on_and_leaves_an_existing_destination_alone) {
  x_server server;
  if (!server.started()) GTEST_SKIP() << "no X server can be started here: " << server.failure();
  if (run_shell_command("command -v xdotool >/dev/null").status != 0) GTEST_SKIP() << "xdotool is not installed";
  ocisim_service service("ORCL", "SCOTT", "tiger", "CREATE TABLE parts (id NUMBER(9) PRIMARY KEY);");
  pg_scratch_db destination("kxheld");
  destination.exec("CREATE TABLE keep_me (id integer); INSERT INTO keep_me VALUES (1)");
  temp_dir dir;
  const x11_wizard wizard(server, dir, destination.name());
  // The key is held for a person's two and a half seconds: time for a few dozen repeats.
  const shell_result run =
      run_shell_command(wizard.start() + "xdotool keydown Return; sleep 2.5; xdotool keyup Return; " + wizard.finish());
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.output, "page 132\n") << "the repeats pressed Next again";
  EXPECT_TRUE(destination.exists());
  EXPECT_EQ(destination.rows("SELECT id FROM keep_me"), (std::vector<std::string>{"1"}));
}

// Return on the Oracle page with no listener at the Oracle port: the box, Return on its OK, then the help beside
// it; what is typed next lands in the server field that had the focus.
TEST(keys_after_a_refused_connection_on_x11, go_to_the_field_not_to_the_help_beside_the_box) {
  x_server server;
  if (!server.started()) GTEST_SKIP() << "no X server can be started here: " << server.failure();
  if (run_shell_command("command -v xdotool >/dev/null").status != 0) GTEST_SKIP() << "xdotool is not installed";
  ocisim_service service("ORCL", "SCOTT", "tiger", "CREATE TABLE parts (id NUMBER(9) PRIMARY KEY);");
  temp_dir dir;
  // ocisim listens on another port than the wizard's 1521: ORA-12541, and with it the connection help.
  const x11_wizard wizard(server, dir, pg_unique_name("kxhelp"), "OCISIM_PORT=1599", "focus");
  const std::string box = shell_quoted("Kestrova 1.5 Error");
  const std::string help = shell_quoted("Kestrova 1.5 Help");
  // Each key is pressed again while its window is still there: X hands a new window the keyboard only once it is up.
  const std::string script =
      wizard.start() + "xdotool key Return; " +  // welcome: Next
      "for i in $(seq 300); do xdotool search --onlyvisible --name " + box + " >/dev/null && break; "
      "[ $((i % 10)) -eq 5 ] && xdotool key Return; sleep 0.1; done; " +  // the Oracle page: Next
      "for i in $(seq 300); do xdotool search --onlyvisible --name " + box + " >/dev/null || break; "
      "[ $((i % 10)) -eq 1 ] && xdotool key Return; sleep 0.1; done; " +  // the box: OK
      "xdotool search --sync --onlyvisible --name " + help + " >/dev/null; xdotool type zq; " + wizard.finish();
  const shell_result run = run_shell_command(script);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.output, "page 132\nfocus 1003 localhostzq\n") << read_file_bytes(dir.file("err"));
}

}  // namespace
