// Reading whole numbers from typed texts: the loose atoi form and the exact form.
#include "toolkit/tk_number.h"

#include <limits>

namespace {

template <typename Char>
std::optional<std::int32_t> whole_number(std::basic_string_view<Char> text, std::int32_t low, std::int32_t high) {
  // Ten digits hold every 32-bit value; a longer text (without leading zeros) is out of range anyway.
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (text.size() > 1 && text.front() == Char('0')) return std::nullopt;
  std::int64_t value = 0;
  for (const Char c : text) {
    if (c < Char('0') || c > Char('9')) return std::nullopt;
    value = value * 10 + (c - Char('0'));
  }
  if (value < low || value > high) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t tk_leading_integer(std::string_view text) {
  constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > max + 1) value = max + 1;
  }
  if (negative) value = -value;
  if (value > max) value = max;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> tk_whole_number(std::string_view text, std::int32_t low, std::int32_t high) {
  return whole_number(text, low, high);
}

std::optional<std::int32_t> tk_whole_number(std::u16string_view text, std::int32_t low, std::int32_t high) {
  return whole_number(text, low, high);
}
