// The exception with which the PostgreSQL side reports its failures, and the one place where
// client-library errors are turned into it.
#pragma once

#include <string>

#include "toolkit/tk_exception.h"

// A continuable error (level 0, code 0): the run's record loop offers to go on with the next record.
// A refusal by the server carries its SQLSTATE, so callers tell "the key is already there" from other
// refusals without reading message texts.
class pgs_exception : public tk_exception {
 public:
  explicit pgs_exception(const std::string& message, std::string sqlstate = std::string(),
                         std::string server_reason = std::string());

  // The server's five-character error code; empty when the failure did not come from the server.
  const std::string& sqlstate() const noexcept { return sqlstate_; }
  // The server's own words for a refusal (the violated constraint, the encoding that cannot hold a
  // character), on one line, when the message shown is a fixed text; empty otherwise.
  const std::string& server_reason() const noexcept { return server_reason_; }
  // A unique or primary key refused the row because its key is already there (23505).
  bool is_unique_violation() const noexcept { return sqlstate_ == "23505"; }

 private:
  std::string sqlstate_;
  std::string server_reason_;
};

// A failure of the destination table as a whole rather than of one record (the connection is gone, or the
// record does not fit the table's columns): the table ends (ends_table), the run goes on with the next one.
class pgs_table_failure : public tk_exception {
 public:
  explicit pgs_table_failure(const std::string& message);
};

// Call only inside a catch block. Rethrows the exception being handled: members of the tk_exception
// family pass unchanged, every other exception (libpqxx's among them) becomes pgs_exception with
// `prefix` followed by the library's message, so no client-library exception leaves this side.
[[noreturn]] void pgs_rethrow_current(const std::string& prefix = std::string());
