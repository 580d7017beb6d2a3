// ole_date: a date, time or date-time parsed from the many text forms the system meets, printed in one
// canonical ISO-like form ("2019-12-31 23:59:58.250", "2019-12-31 23:59:58.250125", "2019-12-31", "0000-00-00 10:20:00").
#pragma once

#include <string>

#include "platform/variant.h"

// A plain record: the kind and the broken-down value. Parsing never throws; test is_valid() or the kind.
class ole_date {
 public:
  static constexpr int kind_invalid = 0;
  static constexpr int kind_date_time = 1;
  static constexpr int kind_date = 2;
  static constexpr int kind_time = 3;

  ole_date() = default;                       // kind_invalid, all fields zero
  // kind_date_time, then refine_type; sub_ms is the microseconds below value.wMilliseconds (0..999).
  explicit ole_date(const SYSTEMTIME& value, int sub_ms = 0);
  explicit ole_date(const std::string& text);  // parsed
  explicit ole_date(const std::u16string& text);  // narrowed through the ANSI code set, then parsed

  // The ordered attempts of the parser on a trimmed text without 12-hour markers; true when one succeeded.
  bool import_from_string(const std::string& text);
  bool is_valid() const;
  // Narrows kind_date_time to kind_date or kind_time from the fields.
  void refine_type();
  // Sets seconds, milliseconds and microseconds from a seconds text such as "30.25" or "30.123456789"; null is an
  // internal error. Digits past the microsecond are rounded half up, as PostgreSQL stores them; a fraction that
  // rounds up to a whole second adds it to the seconds (a parsed text then carries it on into the minute, hour,
  // day, month and year, except past last_year, where the parse keeps .999999 instead).
  void process_milliseconds(const char* seconds_text);

  // The fraction prints as ".fff" when it has no microseconds below the millisecond, as ".ffffff" when it has.
  std::string to_string(bool with_milliseconds) const;
  std::u16string to_wstring(bool with_milliseconds) const;

  // Rolls a seconds field of 60 or more over into the minute, hour, day, month and year by the calendar; a time
  // of day (year, month and day zero) stops at hour 24, as PostgreSQL's time does with 23:59:59.9999995.
  static void carry_seconds(SYSTEMTIME& value);

  // The last year of Oracle's dates: a fraction rounded to the microsecond never carries a value past it.
  static constexpr int last_year = 9999;
  // Adds the second that a fraction rounded up to, carried by the calendar. False, leaving the value as it was,
  // when that would carry it past `last` (the year as the value counts it): the caller keeps the largest fraction
  // instead, so that 9999-12-31 23:59:59.9999999 stays in its year.
  static bool add_rounded_second(SYSTEMTIME& value, int last = last_year);

  int kind = kind_invalid;
  SYSTEMTIME date_time{};
  int microseconds = 0;  // below date_time.wMilliseconds, 0..999

 private:
  void parse(const std::string& text);
  // How many digits the parsed text gave the year and the day: a two-digit year is pivoted to 19xx or 20xx,
  // while a year that the text wrote in full, or that came as a SYSTEMTIME, keeps its value.
  int year_digits_ = 0;
  int day_digits_ = 0;
  // Set when the fraction of the seconds text rounded up into the next second; the parse carries it on once the
  // date fields are final.
  bool second_carried_ = false;
};
