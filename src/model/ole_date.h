// ole_date: a date, time or date-time parsed from the many text forms the system meets, printed in one
// canonical ISO-like form ("2019-12-31 23:59:58.250", "2019-12-31", "0000-00-00 10:20:00").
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
  explicit ole_date(const SYSTEMTIME& value);  // kind_date_time, then refine_type
  explicit ole_date(const std::string& text);  // parsed
  explicit ole_date(const std::u16string& text);  // narrowed through the ANSI code set, then parsed

  // The ordered attempts of the parser on a trimmed text without 12-hour markers; true when one succeeded.
  bool import_from_string(const std::string& text);
  bool is_valid() const;
  // Narrows kind_date_time to kind_date or kind_time from the fields.
  void refine_type();
  // Sets seconds and milliseconds from a seconds text such as "30.25"; null is an internal error.
  void process_milliseconds(const char* seconds_text);

  std::string to_string(bool with_milliseconds) const;
  std::u16string to_wstring(bool with_milliseconds) const;

  int kind = kind_invalid;
  SYSTEMTIME date_time{};

 private:
  void parse(const std::string& text);
  // How many digits the parsed text gave the year and the day: a two-digit year is pivoted to 19xx or 20xx,
  // while a year that the text wrote in full, or that came as a SYSTEMTIME, keeps its value.
  int year_digits_ = 0;
  int day_digits_ = 0;
};
