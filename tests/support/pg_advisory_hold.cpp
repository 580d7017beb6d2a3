// An advisory lock held by the test's own session, and whether a session waits for it.
#include "support/pg_advisory_hold.h"

#include <vector>

#include "support/pg_server.h"

pg_advisory_hold::pg_advisory_hold(const std::string& dbname, int key) : dbname_(dbname), key_(key) {
  holder_ = pg_admin_connect(dbname);
  pqxx::nontransaction hold(*holder_);
  hold.exec("SELECT pg_advisory_lock(" + std::to_string(key) + ")");
  holder_pid_ = hold.exec("SELECT pg_backend_pid()")[0][0].c_str();
}

pg_advisory_hold::~pg_advisory_hold() {
  try {
    open();
  } catch (...) {  // the holder's connection may be gone: the server then let the lock go with it
  }
}

bool pg_advisory_hold::someone_waits() const {
  return pg_rows(dbname_, "SELECT count(*) FROM pg_locks WHERE NOT granted AND locktype = 'advisory' AND objid = " +
                              std::to_string(key_) +
                              " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())") !=
         std::vector<std::string>{"0"};
}

void pg_advisory_hold::open() {
  if (open_) return;
  open_ = true;
  pqxx::nontransaction release(*holder_);
  release.exec("SELECT pg_advisory_unlock(" + std::to_string(key_) + ")");
}
