// Test helper: reading what a program wrote (its output streams, its log): how often a text occurs in it, and a
// log's last line.
#pragma once

#include <cstddef>
#include <string>

// Occurrences of `part` in `text`, overlapping ones counted.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The last line of a text (CR LF or LF line ends), without its line end.
inline std::string last_line(const std::string& text) {
  std::string rest = text;
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  const std::size_t start = rest.rfind('\n');
  return start == std::string::npos ? rest : rest.substr(start + 1);
}
