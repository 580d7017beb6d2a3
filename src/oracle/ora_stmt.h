// One Oracle statement handle, released on every path.
#pragma once

#include <string>

#include "platform/oci.h"

// Allocated from the session's environment by the constructor and freed by the destructor.
// The session (ora_engine) must outlive it.
class ora_stmt {
 public:
  ora_stmt();
  ~ora_stmt();
  ora_stmt(const ora_stmt&) = delete;
  ora_stmt& operator=(const ora_stmt&) = delete;

  OCIStmt* get() const noexcept { return stmt_; }
  // Prepares the SQL text on this handle and asks the client to prefetch rows for it; the caller checks the
  // status (or knowingly does not).
  sword prepare(const std::u16string& sql);

 private:
  OCIStmt* stmt_ = nullptr;
};
