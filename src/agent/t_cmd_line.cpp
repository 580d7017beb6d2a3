// The agent's command-line reader: matching over an option table and the walk over argv.
#include "agent/t_cmd_line.h"

#include <cstring>

#include "toolkit/tk_exception.h"

TCmdLine::TCmdLine(const cmd_line_option* options) : options_(options) {}

TCmdLine::~TCmdLine() = default;

void TCmdLine::match_option(const char* argument) {
  TK_ASSERT(has_current());
  TK_ASSERT(argument != nullptr);
  const cmd_line_option* option = options_;
  for (;; ++option) {
    const std::size_t length = std::strlen(option->name);
    if (length == 0) break;  // the closing entry
    // A name ending in '=' takes the rest of the argument as its value; any other name is the whole
    // argument, so that "--tab_def=no" is not read as "--tab_def".
    const bool takes_value = option->name[length - 1] == '=';
    if (takes_value ? std::strncmp(argument, option->name, length) == 0 : std::strcmp(argument, option->name) == 0) {
      break;
    }
  }
  value_ = argument + std::strlen(option->name);
  if (option->name[0] != '\0') {
    id_ = option->id;
    return;
  }
  id_ = -1;
  // Only the first arguments are kept; the count alone already makes the line invalid.
  if (unmatched_count < max_unmatched) unmatched[unmatched_count] = argument;
  ++unmatched_count;
}

std::int32_t TCmdLine::current_id() const {
  TK_ASSERT(has_current());
  return id_;
}

const char* TCmdLine::current_value() const {
  TK_ASSERT(has_current());
  return value_;
}

ansi_cmd_line::ansi_cmd_line(int argc, char* const* argv, const cmd_line_option* options)
    : TCmdLine(options), position_(argv + 1), left_(argc - 1) {
  if (left_ > 0) match_option(*position_);
}

void ansi_cmd_line::next() {
  TK_ASSERT(has_current());
  ++position_;
  --left_;
  if (left_ > 0) match_option(*position_);
}

bool ansi_cmd_line::has_current() const { return left_ > 0; }
