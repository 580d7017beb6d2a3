// The exception family every failure of the system travels in, and the internal assertion.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "toolkit/tk_checks.h"

// Base of the family: a UTF-8 message (a wide one is converted), a numeric code and a level
// (0 continuable, 1 stops the run, 2 internal). Thrown by value, caught by reference.
class tk_exception : public std::exception {
 public:
  explicit tk_exception(int level);
  tk_exception(const std::string& message, int level);
  tk_exception(const char* message, int level);
  tk_exception(const std::u16string& message, int level);
  tk_exception(const char16_t* message, int level);
  tk_exception(const tk_exception&) = default;
  tk_exception& operator=(const tk_exception&) = default;
  ~tk_exception() override;

  const char* what() const noexcept override;

  unsigned code() const noexcept { return code_; }
  int level() const noexcept { return level_; }
  const std::string& message() const noexcept { return message_; }
  // Whether the failure ends the table a run is converting rather than one record: an internal error, or
  // a failure of the whole table (its source cannot be read, its destination cannot take rows).
  bool ends_table() const noexcept { return level_ >= 2 || ends_table_; }
  // The server cancelled the statement that failed: on request (a stop of the run cancels what the server runs
  // for it) or when a time limit ran out. Set where a database side wraps its library's error.
  bool cancelled() const noexcept { return cancelled_; }
  // Puts a line before the message, keeping code and level: for a caller that knows why a failure happened.
  void add_context(const std::string& line) { message_ = line + "\n" + message_; }

 protected:
  void set_code(unsigned code) noexcept { code_ = code; }
  void set_message(std::string message) { message_ = std::move(message); }
  void set_ends_table() noexcept { ends_table_ = true; }
  void set_cancelled() noexcept { cancelled_ = true; }

 private:
  std::string message_;
  unsigned code_ = 0;
  int level_ = 0;
  bool ends_table_ = false;
  bool cancelled_ = false;
};

// Adds the operating system's last error (errno here): the code is the error number and
// the message ends with the system's text for it.
class tk_exception_ex : public tk_exception {
 public:
  tk_exception_ex();                                // level 1, errno as it is now
  tk_exception_ex(const std::string& text, int level);  // errno as it is now
  // With an explicit error number, for callers whose errno may have changed since the failure.
  tk_exception_ex(const std::string& text, int level, int error_number);

  void set_last_error(const std::string& text);

 private:
  void set_error(const std::string& text, int error_number);
};

// The quiet stop signal: the user aborted, or a level-1 error below the top of a run.
class tk_final_exception : public std::exception {
 public:
  tk_final_exception();
  const char* what() const noexcept override;  // "Unknown exception"
};

// A broken internal invariant, reported with the hex-coded location of the check (level 2).
class tk_mail_assertion : public tk_exception {
 public:
  tk_mail_assertion(const char* file, int line);
  // A fixed check of the table in tk_checks.h.
  explicit tk_mail_assertion(const tk_check_site& site) : tk_mail_assertion(site.file, site.line) {}

  // The location code: every byte of "<file>\<line>" (cut to 275 bytes) as two lowercase hex digits.
  static std::string location_code(const char* file, int line);
};

// Raises tk_mail_assertion at this source location unless the condition holds. The file's base name
// only: the location code goes into bug reports, which must not carry the build machine's folders.
#define TK_ASSERT(condition)                                            \
  do {                                                                  \
    if (!(condition)) throw tk_mail_assertion(__FILE_NAME__, __LINE__); \
  } while (false)
