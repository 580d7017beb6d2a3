// Fixed message texts for known error codes, filled from tables of {code, text}.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// One record of an error-text table.
struct tk_error_entry {
  std::int32_t code;
  const char* text;
};

// Filled before any thread starts and only read afterwards. The first text of a code wins, also across
// tables added later with load_map.
class tk_error_converter {
 public:
  tk_error_converter(int count, const tk_error_entry* table);

  // A null table is an internal error.
  void load_map(unsigned count, const tk_error_entry* table);
  // The text of the code, or an empty text when no table holds it.
  std::string convert(unsigned code) const;

 private:
  std::map<std::uint32_t, std::string> map_;
};
