// Entry point of qelagent, the command-line agent; the program's body is qelagent_main.
#include <clocale>
#include <cstdio>

#include "agent/qelagent.h"

int main(int argc, char** argv) {
  // Names and messages follow the user's code set; numbers in SQL text never follow the locale.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_NUMERIC, "C");
  // Progress lines reach a log file or a pipe as each one is written, not when a block fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return qelagent_main(argc, argv);
}
