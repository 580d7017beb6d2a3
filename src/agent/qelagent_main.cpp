// Entry point of qelagent, the command-line agent; the program's body is qelagent_main.
#include <clocale>
#include <cstdio>

#include "agent/qelagent.h"
#include "platform/process_dumps.h"
#include "platform/std_streams.h"
#include "platform/stop_signals.h"

int main(int argc, char** argv) {
  // A stop signal in the program's first moments waits until the agent's handler takes it, instead of ending
  // it by the default action without a word.
  stop_signals::defer_until_handled();
  // Before anything holds a password: a core file or another process of the user reading this one's memory
  // would find the passwords in clear.
  process_forbid_dumps();
  // A stream the caller closed (qelagent >&-) would hand its number to the first connection opened, and
  // console text would go into the PostgreSQL socket. Without /dev/null nothing can make that safe.
  if (!std_streams_reopen_closed()) return -1;
  // A reader that goes away (qelagent ... | head) makes a write fail instead of killing the agent: its output
  // then goes nowhere, as to a closed stream, and the run goes on to its end.
  std_streams_ignore_broken_pipes();
  // Names and messages follow the user's code set; numbers in SQL text never follow the locale.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_NUMERIC, "C");
  // Progress lines reach a log file or a pipe as each one is written, not when a block fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return qelagent_main(argc, argv);
}
