// brevik, the Kestrova conversion wizard.
#include "platform/process_dumps.h"
#include "platform/std_streams.h"
#include "wizard/brevik_entry.h"

int main(int argc, char** argv) {
  // Before anything holds a password: a core file or another process of the user reading this one's memory
  // would find the passwords in clear.
  process_forbid_dumps();
  // A stream the caller closed would hand its number to the first connection opened, and Qt's or the
  // program's console text would go into the PostgreSQL socket. Without /dev/null nothing can make that safe.
  if (!std_streams_reopen_closed()) return -1;
  return brevik_main(argc, argv);
}
