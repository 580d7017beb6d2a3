// ocisim's NLS emulation: the numeric characters a session takes from NLS_LANG's territory, the ALTER SESSION
// statements that change them, and numbers turned into text with them, as the real client does.
#pragma once

#include <optional>
#include <string>

namespace ocisim {

// The decimal and group characters of a session (NLS_NUMERIC_CHARACTERS).
struct numeric_chars {
  char decimal = '.';
  char group = ',';
};

// The characters of NLS_LANG's territory (or of its language's default territory); AMERICA's without one.
numeric_chars territory_numeric_chars();

// The result of a session statement: nullopt when the text is no ALTER SESSION the emulation handles, else
// 0 when applied or the ORA number that refuses it.
std::optional<int> alter_session(const std::string& sql, numeric_chars& chars);

// The session time zone in minutes east of UTC: ORA_SDTZ as "+hh:mm" or "-hh:mm", else UTC (also the zone the
// database keeps LOCAL TIME ZONE values in).
int session_zone_minutes();

// A number's text (digits, '-', '.', exponent) with the session's decimal character.
std::string with_decimal_char(std::string text, const numeric_chars& chars);

}  // namespace ocisim
