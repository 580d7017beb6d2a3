// The exception with which the PostgreSQL side reports its failures, and the one place where
// client-library errors are turned into it.
#pragma once

#include <string>

#include "toolkit/tk_exception.h"

// A continuable error (level 0, code 0): the run's record loop offers to go on with the next record.
class pgs_exception : public tk_exception {
 public:
  explicit pgs_exception(const std::string& message);
};

// Call only inside a catch block. Rethrows the exception being handled: members of the tk_exception
// family pass unchanged, every other exception (libpqxx's among them) becomes pgs_exception with
// `prefix` followed by the library's message, so no client-library exception leaves this side.
[[noreturn]] void pgs_rethrow_current(const std::string& prefix = std::string());
