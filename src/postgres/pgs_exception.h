// The exception with which the PostgreSQL side reports its failures, and the one place where
// client-library errors are turned into it.
#pragma once

#include <string>

#include "toolkit/tk_exception.h"

// A continuable error (level 0, code 0): the run's record loop offers to go on with the next record.
// A refusal by the server carries its SQLSTATE, so callers tell "the key is already there" from other
// refusals without reading message texts. The server's own words for a refusal shown with a fixed text
// travel as the exception's server_reason (on one line).
class pgs_exception : public tk_exception {
 public:
  explicit pgs_exception(const std::string& message, std::string sqlstate = std::string(),
                         std::string server_reason = std::string(), bool connection_lost = false);

  // The server's five-character error code; empty when the failure did not come from the server.
  const std::string& sqlstate() const noexcept { return sqlstate_; }
  // A unique or primary key refused the row because its key is already there (23505).
  bool is_unique_violation() const noexcept { return sqlstate_ == "23505"; }
  // The connection to the server was gone: nothing was refused, and nothing more goes through it.
  bool connection_lost() const noexcept { return connection_lost_; }

 private:
  std::string sqlstate_;
  bool connection_lost_ = false;
};

// A failure of the destination table as a whole rather than of one record (the connection is gone, or the
// record does not fit the table's columns): the table ends (ends_table), the run goes on with the next one.
class pgs_table_failure : public tk_exception {
 public:
  explicit pgs_table_failure(const std::string& message);
};

// The translator of client-library errors. Call only inside a catch block. Members of the tk_exception
// family and the stop signal are rethrown unchanged; any other exception (libpqxx's among them) is returned
// as pgs_exception: `prefix` followed by the library's message, the server's SQLSTATE when the server
// refused, and connection_lost() when the library says the connection broke or the session's connection is
// no longer open.
pgs_exception pgs_current_error(const std::string& prefix = std::string());
// Throws what pgs_current_error gives, so no client-library exception leaves this side.
[[noreturn]] void pgs_rethrow_current(const std::string& prefix = std::string());
