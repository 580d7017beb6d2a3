// Whole numbers read from texts that people type: option values, settings-profile keys and wizard fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The integer at the start of the text, read as the C library's atoi reads it: blanks skipped, an
// optional sign, decimal digits up to the first other character; no digits give 0. Held to the 32-bit
// range instead of overflowing. Only for fields whose loose reading is wanted; a value that must be a
// number takes tk_whole_number.
std::int32_t tk_leading_integer(std::string_view text);

// The value of a text that is exactly a whole number from low to high in plain decimal: digits only, no
// blank, sign, leading zero (but "0" itself) or anything after; nothing otherwise.
std::optional<std::int32_t> tk_whole_number(std::string_view text, std::int32_t low, std::int32_t high);
std::optional<std::int32_t> tk_whole_number(std::u16string_view text, std::int32_t low, std::int32_t high);

// A TCP port: a whole number from 1 to 65535, as above.
inline constexpr std::int32_t tk_lowest_port = 1;
inline constexpr std::int32_t tk_highest_port = 65535;
inline std::optional<std::int32_t> tk_port_number(std::string_view text) {
  return tk_whole_number(text, tk_lowest_port, tk_highest_port);
}
inline std::optional<std::int32_t> tk_port_number(std::u16string_view text) {
  return tk_whole_number(text, tk_lowest_port, tk_highest_port);
}
