// Oracle values in their stored forms: exact decimals, date-times, intervals and raw bytes, and the
// conversion of any value into the form a column of a given type keeps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim_service.h"
#include "sim_types.h"

struct sqlite3;

namespace ocisim {

// "007.50" -> "7.5", "1e3" -> "1000", "-0" -> "0"; nullopt when the text is not a number.
std::optional<std::string> canonical_decimal(const std::string& text);
// Rounds a canonical decimal to `scale` digits after the point (negative: to tens, hundreds...), half away from zero.
std::string round_decimal(const std::string& canonical, int scale);
// The stored cell of a canonical decimal: an integer when it fits 64 bits, else exact text.
cell decimal_cell(const std::string& canonical);

struct date_time {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  long nanos = 0;
  bool has_zone = false;
  int zone_minutes = 0;
};

// Reads "YYYY-MM-DD[ HH:MI[:SS[.f]]][ +hh:mm|Z|UTC]" (also with 'T'); nullopt when malformed or out of range.
std::optional<date_time> parse_iso_date_time(const std::string& text);
// Reads text with an Oracle format model (YYYY, MM, MON, DD, HH24, MI, SS, FF, AM, TZH:TZM ...). Throws sim_error.
date_time parse_with_format(const std::string& text, const std::string& format);
// Moves a date-time by whole minutes through the calendar (a zone offset applied or taken away).
void shift_minutes(date_time& v, int minutes);
// "YYYY-MM-DD HH:MM:SS", then `fraction_digits` digits after a '.', then " +hh:mm" when with_zone.
std::string format_date_time(const date_time& v, int fraction_digits, bool with_zone);

// Interval text in Oracle's form: "+02-03" or "+02 03:04:05.000000". `qualifier` names the units ("YEAR TO MONTH",
// "DAY TO SECOND", "DAY", "HOUR TO MINUTE" ...). Throws sim_error 1867 when the text does not fit.
std::string normalise_interval(const std::string& text, const std::string& qualifier, int leading, int fraction);

// Hex text to bytes; nullopt on an odd length or a non-hex digit.
std::optional<std::vector<unsigned char>> hex_to_bytes(const std::string& hex);
std::string bytes_to_hex(const std::vector<unsigned char>& bytes);

// Converts a value to the stored form of a column of type `t` (Oracle's implicit conversions, rounding to the
// scale, blank-padding of CHAR, '' as NULL). `column` names the column in errors.
cell coerce_value(const cell& v, const oracle_type& t, const std::string& column);

// Registers the Oracle functions the subset understands (TO_DATE, HEXTORAW, RPAD, CONCAT, NVL ...).
void register_oracle_functions(sqlite3* db);

}  // namespace ocisim
