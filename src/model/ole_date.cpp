// ole_date: the ordered date/time text parser (compact digits, time of day, the fixed "locale" forms,
// year-month-day patterns, 12-hour markers) and the canonical printer.
#include "model/ole_date.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/civil_days.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// The longest seconds text kept from a pattern (the C original read it without a bound).
constexpr std::size_t kMaxSecondsText = 63;

bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A bounded reader with the scanf rules the parser's formats rely on: numbers skip leading white space and
// read an optional sign and digits within a field width; a blank in the format matches any white space;
// any other format character must match exactly.
class scanner {
 public:
  explicit scanner(std::string_view text) : text_(text) {}

  // %d with a width (0: no width): the value and the number of digits read.
  bool number(int width, long& value, int& digits) {
    skip_space();
    std::size_t limit = width > 0 ? pos_ + static_cast<std::size_t>(width) : text_.size();
    if (limit > text_.size()) limit = text_.size();
    std::size_t i = pos_;
    bool negative = false;
    if (i < limit && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
    long v = 0;
    digits = 0;
    for (; i < limit && text_[i] >= '0' && text_[i] <= '9'; ++i, ++digits) {
      if (v < 100000000) v = v * 10 + (text_[i] - '0');  // saturate long before overflow
    }
    if (digits == 0) return false;
    pos_ = i;
    value = negative ? -v : v;
    return true;
  }

  // A literal format character.
  bool literal(char c) {
    if (c == ' ') {
      skip_space();
      return true;
    }
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // %s, kept to a bounded length.
  bool word(std::string& out) {
    skip_space();
    std::size_t start = pos_;
    while (pos_ < text_.size() && !c_space(text_[pos_])) ++pos_;
    if (pos_ == start) return false;
    out.assign(text_.substr(start, std::min(pos_ - start, kMaxSecondsText)));
    return true;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && c_space(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::uint16_t as_field(long v) { return static_cast<std::uint16_t>(v); }

// Whether every number read fits a SYSTEMTIME field as written. A negative year or day would wrap to a
// large positive one (-5 to 65531) and reach the destination as a different date.
bool fits_fields(const long* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (v[i] < 0 || v[i] > 0xFFFF) return false;
  }
  return true;
}

void pivot_two_digit_year(SYSTEMTIME& st) {
  if (st.wYear < 50) {
    st.wYear = static_cast<std::uint16_t>(st.wYear + 2000);
  } else if (st.wYear < 100) {
    st.wYear = static_cast<std::uint16_t>(st.wYear + 1900);
  }
}

void append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void append_n(std::string& out, int v, int width) {
  // The digits of std::to_string, made without a string of their own.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  const int count = static_cast<int>(end - digits);
  if (count < width) out.append(static_cast<std::size_t>(width - count), '0');
  out.append(digits, end);
}

// The seconds and microseconds of a plain decimal seconds text ("30", "30.25", "30.123456789"), read exactly:
// a double cannot tell 0.9999995 from the values around it, so the rounding digit is read as a digit. Digits
// past the sixth round half up (the result may reach 1,000,000). False for any other form (signs, exponents,
// hexadecimal, no digits), which the caller reads as the C library does.
bool read_decimal_seconds(const char* text, long long& whole, long long& micro) {
  const char* p = text;
  while (c_space(*p)) ++p;
  if (*p == '+') ++p;
  whole = 0;
  micro = 0;
  int whole_digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++whole_digits) {
    if (whole <= 1000000) whole = whole * 10 + (*p - '0');  // saturate: anything past 60000 is clamped anyway
  }
  int fraction_digits = 0;
  if (*p == '.') {
    ++p;
    for (; *p >= '0' && *p <= '9'; ++p, ++fraction_digits) {
      if (fraction_digits < 6) {
        micro = micro * 10 + (*p - '0');
      } else if (fraction_digits == 6 && *p >= '5') {
        ++micro;  // half up on the first digit past the microsecond
      }
    }
    for (int i = fraction_digits; i < 6; ++i) micro *= 10;
  }
  if (whole_digits == 0 && fraction_digits == 0) return false;
  if (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return false;
  return true;
}

}  // namespace

ole_date::ole_date(const SYSTEMTIME& value, int sub_ms) : kind(kind_date_time), date_time(value), microseconds(sub_ms) {
  tk_log(1, "ole_date::ole_date(SYSTEMTIME)");
  TK_ASSERT(sub_ms >= 0 && sub_ms <= 999);
  refine_type();
}

ole_date::ole_date(const std::string& text) { parse(text); }

ole_date::ole_date(const std::u16string& text) {
  std::string narrow;
  try {
    narrow = tk_to_ansi(text);
  } catch (const tk_exception&) {
    narrow.clear();  // a text that cannot be converted counts as empty
  }
  parse(narrow);
}

void ole_date::parse(const std::string& original) {
  tk_log(1, "ole_date::ole_date('%s')", original);
  kind = kind_invalid;
  date_time = SYSTEMTIME{};
  microseconds = 0;
  second_carried_ = false;
  std::string text = tk_trim(original);
  tk_log(1, "After tk_trim: %s", text);

  for (const char* marker : {"AM", "PM", "am", "pm"}) {
    std::size_t at = text.find(marker);
    if (at != std::string::npos) {
      text = tk_trim(text.substr(0, at));
      break;
    }
  }
  tk_log(1, "Again buf1=%s", text);
  if (text.size() <= 4) {
    tk_log(2, "Invalid date/time format: '%s'", text);
    return;
  }

  import_from_string(text);
  if ((kind == kind_date_time || kind == kind_date) && date_time.wDay > 31 && date_time.wYear < 32) {
    std::swap(date_time.wDay, date_time.wYear);  // a day-month-year text read as year-month-day
    std::swap(day_digits_, year_digits_);
  }
  // Two-digit years take a century here, once; a year written in full (0049) stays as written.
  if ((kind == kind_date_time || kind == kind_date) && year_digits_ <= 2) pivot_two_digit_year(date_time);

  const bool pm = original.find("PM") != std::string::npos || original.find("pm") != std::string::npos;
  const bool am = original.find("AM") != std::string::npos || original.find("am") != std::string::npos;
  if (pm && date_time.wHour < 12) {
    date_time.wHour = static_cast<std::uint16_t>(date_time.wHour + 12);
  } else if (am && !pm && date_time.wHour == 12) {
    date_time.wHour = 0;  // 12:xx AM is half past midnight
  }
  // A fraction rounded up into the next second moves the date only now that its fields are final; at the top of
  // the range it is rounded down instead.
  if (second_carried_ && kind != kind_invalid) {
    date_time.wSecond = static_cast<std::uint16_t>(date_time.wSecond - 1);
    if (!add_rounded_second(date_time)) {
      date_time.wMilliseconds = 999;
      microseconds = 999;
    }
    if (kind == kind_date_time) refine_type();
  }
}

bool ole_date::import_from_string(const std::string& text) {
  tk_log(1, "ole_date::import_from_string");
  year_digits_ = 4;
  day_digits_ = 2;
  microseconds = 0;
  second_carried_ = false;

  if (text.size() == 14) {
    tk_log(1, "Trying timestamp format (1)...");
    scanner s(text);
    long v[6] = {};
    int d[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    int items = 0;
    while (items < 6 && s.number(widths[items], v[items], d[items])) ++items;
    if (items == 6 && fits_fields(v, 6)) {
      kind = kind_date_time;
      date_time = SYSTEMTIME{as_field(v[0]), as_field(v[1]), 0, as_field(v[2]),
                             as_field(v[3]), as_field(v[4]), as_field(v[5]), 0};
      year_digits_ = d[0];
      day_digits_ = d[2];
      if (is_valid()) return true;  // kind 1 even at midnight
    }
    date_time = SYSTEMTIME{};
  }

  if (text.size() == 8) {
    tk_log(1, "Trying timestamp format (2)...");
    scanner s(text);
    long v[3] = {};
    int d[3] = {};
    const int widths[3] = {4, 2, 2};
    int items = 0;
    while (items < 3 && s.number(widths[items], v[items], d[items])) ++items;
    if (items == 3 && fits_fields(v, 3)) {
      kind = kind_date;
      date_time = SYSTEMTIME{as_field(v[0]), as_field(v[1]), 0, as_field(v[2]), 0, 0, 0, 0};
      year_digits_ = d[0];
      day_digits_ = d[2];
      if (is_valid()) return true;
    }
    date_time = SYSTEMTIME{};
  }

  {
    tk_log(1, "Trying pure time format...");
    scanner s(text);
    long h = 0, m = 0;
    int digits = 0;
    std::string seconds;
    int items = 0;
    if (s.number(0, h, digits)) {
      ++items;
      if (s.literal(':') && s.number(0, m, digits)) {
        ++items;
        if (s.literal(':') && s.word(seconds)) ++items;
      }
    }
    const long hm[2] = {h, m};
    if ((items == 3 || items == 2) && fits_fields(hm, 2)) {
      kind = kind_time;
      date_time = SYSTEMTIME{0, 0, 0, 0, as_field(h), as_field(m), 0, 0};
      if (is_valid()) {
        if (items == 3) process_milliseconds(seconds.c_str());
        return true;
      }
      date_time = SYSTEMTIME{};
    }
  }

  {
    date_time = SYSTEMTIME{};
    std::u16string wide(text.begin(), text.end());
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    DATE value = 0;
    SYSTEMTIME st{};
    if (ascii && SUCCEEDED(VarDateFromStr(wide.c_str(), LCID_ENGLISH_US, 0, &value)) &&
        VariantTimeToSystemTime(value, &st)) {
      tk_log(1, "Got datetime using Microsoft API");
      st.wDayOfWeek = 0;
      date_time = st;
      year_digits_ = 4;  // the fixed forms always write the year in full
      kind = kind_date_time;
      refine_type();
      return true;
    }
  }

  static const char separators[3] = {'-', '/', '.'};
  for (int p = 0; p < 3; ++p) {
    tk_log(1, "Trying datetime format #%d", p);
    const char sep = separators[p];
    scanner s(text);
    long v[5] = {};
    int d[5] = {};
    std::string seconds;
    int items = 0;
    const char before[5] = {0, sep, sep, ' ', ':'};
    while (items < 5) {
      if (before[items] != 0 && !s.literal(before[items])) break;
      if (!s.number(0, v[items], d[items])) break;
      ++items;
    }
    if (items == 5 && s.literal(':') && s.word(seconds)) items = 6;
    if (!fits_fields(v, items < 5 ? items : 5)) continue;
    date_time = SYSTEMTIME{as_field(v[0]), as_field(v[1]), 0, as_field(v[2]), as_field(v[3]), as_field(v[4]), 0, 0};
    year_digits_ = d[0];
    day_digits_ = d[2];
    if (items == 3) {
      tk_log(1, "Format #%d succeeded (3 items)", p);
      kind = kind_date;
      if (is_valid()) return true;
    } else if (items == 6) {
      tk_log(1, "Format #%d succeeded (6 items)", p);
      kind = kind_date_time;
      if (is_valid()) {
        process_milliseconds(seconds.c_str());
        refine_type();
        return true;
      }
    }
  }

  kind = kind_invalid;
  date_time = SYSTEMTIME{};
  microseconds = 0;
  second_carried_ = false;
  tk_log(2, "Invalid date/time format: '%s'", text);
  return false;
}

bool ole_date::is_valid() const {
  tk_log(1, "ole_date::is_valid");
  if (kind == kind_invalid) return false;
  const SYSTEMTIME& t = date_time;
  if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0) {
    tk_log(1, "DATETIME is a pute time");
  } else {
    if (t.wMonth < 1 || t.wMonth > 12) {
      tk_log(1, "Invalid month");
      return false;
    }
    if (t.wDay == 0 || t.wYear == 0 || (t.wDay > 31 && t.wYear > 31)) {
      tk_log(1, "Invalid day and/or year");
      return false;
    }
  }
  if (t.wHour > 60 || t.wMinute > 60 || t.wSecond > 60) {
    tk_log(1, "Invalid time");
    return false;
  }
  return true;
}

void ole_date::refine_type() {
  const SYSTEMTIME& t = date_time;
  tk_log(1, "ole_date::refine_type(%d,%d,%d,%d,%d,%d)", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0) {
    kind = kind_time;
  } else if (t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0 && t.wMilliseconds == 0 && microseconds == 0 &&
             t.wYear != 0 && t.wMonth != 0 && t.wDay != 0) {
    // Fractions count as a time of day: midnight and a half second is not a plain date.
    kind = kind_date;
  }
}

void ole_date::process_milliseconds(const char* seconds_text) {
  TK_ASSERT(seconds_text != nullptr);
  tk_log(1, "Got row sec: '%s'", seconds_text);
  long long whole = 0;
  long long micro = 0;
  if (!read_decimal_seconds(seconds_text, whole, micro)) {
    double value = var_atof(seconds_text);
    if (!std::isfinite(value) || value < 0) value = 0;
    if (value > 60000) value = 60000;
    const double truncated = std::trunc(value);
    whole = static_cast<long long>(truncated);
    micro = std::llround((value - truncated) * 1e6);
  }
  // Rounded to the microsecond, as PostgreSQL stores it: 59.9999995 is the next second.
  if (micro >= 1000000) {
    micro -= 1000000;
    ++whole;
    second_carried_ = true;
  }
  if (whole > 60000 || (whole == 60000 && micro > 0)) {
    whole = 60000;
    micro = 0;
  }
  date_time.wSecond = static_cast<std::uint16_t>(whole);
  date_time.wMilliseconds = static_cast<std::uint16_t>(micro / 1000);
  microseconds = static_cast<int>(micro % 1000);
  tk_log(1, "Got sec: %d", date_time.wSecond);
  tk_log(1, "Got msec: %d", date_time.wMilliseconds);
  tk_log(1, "Got usec: %d", microseconds);
}

void ole_date::carry_seconds(SYSTEMTIME& t) {
  if (t.wSecond < 60) return;
  t.wMinute = static_cast<std::uint16_t>(t.wMinute + t.wSecond / 60);
  t.wSecond = static_cast<std::uint16_t>(t.wSecond % 60);
  if (t.wMinute < 60) return;
  t.wHour = static_cast<std::uint16_t>(t.wHour + t.wMinute / 60);
  t.wMinute = static_cast<std::uint16_t>(t.wMinute % 60);
  const bool time_of_day = t.wYear == 0 && t.wMonth == 0 && t.wDay == 0;
  if (t.wHour < 24 || time_of_day || t.wMonth < 1 || t.wMonth > 12) return;
  int days = t.wHour / 24;
  t.wHour = static_cast<std::uint16_t>(t.wHour % 24);
  for (; days > 0; --days) {
    t.wDay = static_cast<std::uint16_t>(t.wDay + 1);
    if (t.wDay <= days_in_month(t.wYear, static_cast<unsigned>(t.wMonth))) continue;
    t.wDay = 1;
    t.wMonth = static_cast<std::uint16_t>(t.wMonth + 1);
    if (t.wMonth <= 12) continue;
    t.wMonth = 1;
    t.wYear = static_cast<std::uint16_t>(t.wYear + 1);
  }
}

bool ole_date::add_rounded_second(SYSTEMTIME& value, int last) {
  SYSTEMTIME next = value;
  next.wSecond = static_cast<std::uint16_t>(next.wSecond + 1);
  carry_seconds(next);
  if (next.wYear > last && value.wYear <= last) return false;
  value = next;
  return true;
}

std::string ole_date::to_string(bool with_milliseconds) const {
  tk_log(1, "ole_date::to_string");
  const SYSTEMTIME& t = date_time;
  std::string out;
  out.reserve(32);  // the longest form, "YYYY-MM-DD HH:MM:SS.ffffff", at once
  auto date_part = [&] {
    append_n(out, t.wYear, 4);
    out += '-';
    append2(out, t.wMonth);
    out += '-';
    append2(out, t.wDay);
  };
  auto time_part = [&] {
    append2(out, t.wHour);
    out += ':';
    append2(out, t.wMinute);
    out += ':';
    append2(out, t.wSecond);
  };
  // Milliseconds alone as three digits; microseconds below them as six.
  const bool has_fraction = t.wMilliseconds != 0 || microseconds != 0;
  auto fraction = [&] {
    out += '.';
    if (microseconds == 0) {
      append_n(out, t.wMilliseconds, 3);
    } else {
      append_n(out, t.wMilliseconds * 1000 + microseconds, 6);
    }
  };
  switch (kind) {
    case kind_date_time:
      tk_log(1, "printing datetime...");
      date_part();
      if (t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0 && (!has_fraction || !with_milliseconds)) break;
      out += ' ';
      time_part();
      if (has_fraction && with_milliseconds) fraction();
      break;
    case kind_date:
      tk_log(1, "printing date...");
      date_part();
      break;
    case kind_time:
      tk_log(1, "printing time...");
      out = "0000-00-00 ";
      time_part();
      if (has_fraction) fraction();
      break;
    default:
      break;
  }
  return out;
}

std::u16string ole_date::to_wstring(bool with_milliseconds) const {
  tk_log(1, "ole_date::to_wstring");
  std::string text = to_string(with_milliseconds);
  return std::u16string(text.begin(), text.end());  // digits and separators only
}
