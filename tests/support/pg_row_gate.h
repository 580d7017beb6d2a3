// A gate in a destination database: writing one chosen row of a table waits on an advisory lock that the
// test holds, so a run can be held in the middle of that table for as long as the test needs.
#pragma once

#include <string>

#include "support/pg_advisory_hold.h"

class pg_row_gate {
 public:
  // Installs the gate in `dbname`: whenever public.`table` (the name as the server holds it, any case) is created,
  // writing its row whose `id` column (`ID` for a table named in capitals) equals `id` waits on advisory lock `key`.
  // The gate is closed (the lock held) from here until open().
  pg_row_gate(const std::string& dbname, const std::string& table, int id, int key);
  pg_row_gate(const pg_row_gate&) = delete;
  pg_row_gate& operator=(const pg_row_gate&) = delete;

  // Whether a session of the database waits at the gate now.
  bool someone_waits() const { return hold_.someone_waits(); }
  // The holder's server process, which a test that terminates the database's sessions must spare.
  const std::string& holder_pid() const { return hold_.holder_pid(); }
  // Lets every waiting and later writer through.
  void open() { hold_.open(); }

 private:
  pg_advisory_hold hold_;
};
