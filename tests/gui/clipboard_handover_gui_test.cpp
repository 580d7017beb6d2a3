// "Copy to clipboard" in the internal-error box on a real X server: the process ends right after, and the
// text must stay on the clipboard, handed to the clipboard manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/fixtures/agent_process.h"
#include "gui/fixtures/x_clipboard.h"
#include "gui/fixtures/x_server.h"

namespace {

std::string box_program() { return std::string(std::getenv("KESTROVA_BUILD_DIR")) + "/tests/gui/internal_error_box"; }

// The box program on the X server. libxkbcommon-x11 (under Qt's X start-up) hands strndup names bounded by
// their length, not ended by a NUL, which is correct but fails ASan's strict string checks.
env_changes on_x(const x_server& server) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"DISPLAY", server.display()},
          {"QT_QPA_PLATFORM", "xcb"},
          {"ASAN_OPTIONS", std::string(asan == nullptr ? "" : std::string(asan) + ":") + "strict_string_checks=0"}};
}

}  // namespace

TEST(clipboard_handover, text_copied_from_the_internal_error_box_stays_on_the_clipboard_after_the_process_ends) {
  x_server server;
  if (!server.started()) GTEST_SKIP() << "no X server can be started here: " << server.failure();
  x_clipboard_manager manager(server.display());
  const std::string text = "Internal error: \ncode=6f72615f73746d74 \xc3\x86\xc3\x98\xc3\x85";

  const process_result run = run_program(box_program(), {text}, on_x(server), 60);

  ASSERT_EQ(run.exit_code, 255) << run.err;
  EXPECT_EQ(x_clipboard_text(server.display()), std::optional<std::string>(text)) << run.err;
}
