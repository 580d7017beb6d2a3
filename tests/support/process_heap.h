// Counts every heap byte the process holds, whoever takes it (our code, the loaded ocisim client, SQLite, the
// PostgreSQL client library), through the allocation hooks of the sanitizer the tests are built with, and the
// peak since the last reset: what a run took of memory, counted in bytes rather than read from the system.
#pragma once

namespace process_heap {

// Installs the hooks (once). False when the program runs under no sanitizer that calls them.
bool start();
// Bytes held now (relative to when the hooks went in), and the most held since the last reset_peak().
long long current();
long long peak();
void reset_peak();

}  // namespace process_heap
