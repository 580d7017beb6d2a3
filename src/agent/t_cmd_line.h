// The agent's command-line reader: TCmdLine matches each argument against an option table, and
// ansi_cmd_line walks the program's narrow argument vector.
#pragma once

#include <cstdint>

// One entry of an option table. A table ends with an entry whose name is empty, where an argument that no
// option matched lands.
struct cmd_line_option {
  std::int32_t id;
  const char* name;
};

// Usage: construct a reader, then `for (; r.has_current(); r.next())` read current_id() and
// current_value(). An argument that matched no option has id -1 and is kept (at most 20 of them) in
// `unmatched`; `unmatched_count` counts them all, so any unmatched argument makes the line invalid.
// The option table and the arguments belong to the caller and must outlive the reader.
class TCmdLine {
 public:
  static constexpr int max_unmatched = 20;

  explicit TCmdLine(const cmd_line_option* options);
  virtual ~TCmdLine();

  TCmdLine(const TCmdLine&) = delete;
  TCmdLine& operator=(const TCmdLine&) = delete;

  virtual void next() = 0;
  virtual bool has_current() const = 0;

  // Takes the first option that the argument names (bytes, case-sensitive): a name ending in '=' is a prefix
  // of the argument and its value the rest of the argument; any other name takes no value and must be the
  // whole argument. With no option named, the value is the whole argument.
  void match_option(const char* argument);
  std::int32_t current_id() const;
  const char* current_value() const;

  std::int32_t unmatched_count = 0;
  const char* unmatched[max_unmatched] = {};

 private:
  const cmd_line_option* options_;
  const char* value_ = nullptr;
  std::int32_t id_ = -1;
};

// Reads argv[1] .. argv[argc - 1]; the program name is passed over.
class ansi_cmd_line : public TCmdLine {
 public:
  ansi_cmd_line(int argc, char* const* argv, const cmd_line_option* options);

  void next() override;
  bool has_current() const override;

 private:
  char* const* position_;
  std::int32_t left_;
};
