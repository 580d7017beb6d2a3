// Return held from the welcome page on a real X server, where the server repeats the key and Qt marks only some
// of the repeats as such: the wizard goes one page on and the existing destination keeps its tables.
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

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

TEST(held_return_on_x11, goes_one_page_on_and_leaves_an_existing_destination_alone) {
  x_server server;
  if (!server.started()) GTEST_SKIP() << "no X server can be started here: " << server.failure();
  if (run_shell_command("command -v xdotool >/dev/null").status != 0) GTEST_SKIP() << "xdotool is not installed";
  ocisim_service service("ORCL", "SCOTT", "tiger", "CREATE TABLE parts (id NUMBER(9) PRIMARY KEY);");
  pg_scratch_db destination("kxheld");
  destination.exec("CREATE TABLE keep_me (id integer); INSERT INTO keep_me VALUES (1)");
  const pg_server_address pg = pg_server();
  temp_dir dir;
  const std::string program = std::string(std::getenv("KESTROVA_BUILD_DIR")) + "/tests/gui/held_key_wizard";
  const char* asan = std::getenv("ASAN_OPTIONS");
  // libxkbcommon-x11 hands strndup names bounded by their length, which ASan's strict string checks refuse.
  const std::string env = "DISPLAY=" + server.display() + " QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=" +
                          quoted(dir.file("config")) + " ASAN_OPTIONS=" +
                          quoted(std::string(asan == nullptr ? "" : std::string(asan) + ":") + "strict_string_checks=0");
  const std::string ready = dir.file("ready");
  const std::string stop = dir.file("stop");
  // The key is held for a person's two and a half seconds: time for a few dozen repeats.
  const std::string script =
      "export " + env + "; " + quoted(program) + " ORCL SCOTT tiger " + quoted(pg.host) + " " +
      std::to_string(pg.port) + " " + quoted(pg.user) + " " + quoted(pg.password) + " " +
      quoted(destination.name()) + " " + quoted(ready) + " " + quoted(stop) +
      " 2>" + quoted(dir.file("err")) + " & pid=$!; "
      "for i in $(seq 600); do [ -e " + quoted(ready) + " ] && break; sleep 0.1; done; "
      "xdotool keydown Return; sleep 2.5; xdotool keyup Return; "
      "touch " + quoted(stop) + "; wait $pid";
  const shell_result run = run_shell_command(script);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.output, "page 132\n") << "the repeats pressed Next again";
  EXPECT_TRUE(destination.exists());
  EXPECT_EQ(destination.rows("SELECT id FROM keep_me"), (std::vector<std::string>{"1"}));
}

}  // namespace
