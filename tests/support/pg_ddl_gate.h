// A gate in a destination database: every statement of one kind (CREATE INDEX, CREATE TABLE) waits on an
// advisory lock that the test holds before the server runs it, so a run can be held at that step of a table.
#pragma once

#include <string>

#include "support/pg_advisory_hold.h"

class pg_ddl_gate {
 public:
  // Installs the gate in `dbname` for the statements whose command tag is `tag` ("CREATE INDEX"), waiting on
  // advisory lock `key`. The gate is closed (the lock held) from here until open().
  pg_ddl_gate(const std::string& dbname, const std::string& tag, int key);
  pg_ddl_gate(const pg_ddl_gate&) = delete;
  pg_ddl_gate& operator=(const pg_ddl_gate&) = delete;

  // Whether a statement waits at the gate now.
  bool someone_waits() const { return hold_.someone_waits(); }
  // Lets every waiting and later statement through.
  void open() { hold_.open(); }

 private:
  pg_advisory_hold hold_;
};
