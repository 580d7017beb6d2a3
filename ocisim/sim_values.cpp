// Value forms and conversions: exact decimals, date-times with format models, intervals, raw bytes,
// and the Oracle functions registered into SQLite so that scripts can build their values.
#include "sim_values.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <cstring>

namespace ocisim {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string two(int v) {
  std::string s = std::to_string(v < 0 ? -v : v);
  return s.size() < 2 ? "0" + s : s;
}

std::string pad(long v, std::size_t width) {
  std::string s = std::to_string(v);
  while (s.size() < width) s = "0" + s;
  return s;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && leap(y)) ? 29 : d[m - 1];
}

bool valid(const date_time& v) {
  return v.year >= -4712 && v.year <= 9999 && v.year != 0 && v.month >= 1 && v.month <= 12 && v.day >= 1 &&
         v.day <= days_in(v.year, v.month) && v.hour >= 0 && v.hour < 24 && v.minute >= 0 && v.minute < 60 &&
         v.second >= 0 && v.second < 60 && v.nanos >= 0 && v.nanos < 1000000000L;
}

// Reads digits at s[i..], at most `max` of them; false when none.
bool digits(const std::string& s, std::size_t& i, int max, long& out) {
  std::size_t b = i;
  out = 0;
  while (i < s.size() && static_cast<int>(i - b) < max && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0');
  return i > b;
}

long fraction_nanos(const std::string& s, std::size_t& i) {
  long v = 0;
  int n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (n < 9) { v = v * 10 + (s[i] - '0'); ++n; }
    ++i;
  }
  while (n++ < 9) v *= 10;
  return v;
}

// " +05:30", "-08:00", "Z", "UTC", "GMT"; false when the rest is not a zone.
bool parse_zone(const std::string& s, std::size_t& i, date_time& v) {
  while (i < s.size() && s[i] == ' ') ++i;
  if (i >= s.size()) return true;
  std::string rest = upper(s.substr(i));
  if (rest == "Z" || rest == "UTC" || rest == "GMT") { v.has_zone = true; v.zone_minutes = 0; i = s.size(); return true; }
  if (s[i] != '+' && s[i] != '-') return false;
  int sign = s[i] == '-' ? -1 : 1;
  ++i;
  long h = 0, m = 0;
  if (!digits(s, i, 2, h)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!digits(s, i, 2, m)) return false;
  }
  if (h > 14 || m > 59) return false;
  v.has_zone = true;
  v.zone_minutes = sign * static_cast<int>(h * 60 + m);
  return true;
}

sim_error literal_error(const std::string& text) {
  return sim_error{1861, "ORA-01861: literal does not match format string ('" + text + "')"};
}

const char* month_names[] = {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST",
                             "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

date_time now_utc() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  date_time v;
  v.year = tm.tm_year + 1900; v.month = tm.tm_mon + 1; v.day = tm.tm_mday;
  v.hour = tm.tm_hour; v.minute = tm.tm_min; v.second = tm.tm_sec;
  v.nanos = ts.tv_nsec;
  return v;
}

std::string value_text(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string();
}

void result_text(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void result_error(sqlite3_context* ctx, const sim_error& e) {
  // The ORA text travels through SQLite's message; the engine reads the number back from its start.
  sqlite3_result_error(ctx, e.message.c_str(), -1);
}

}  // namespace

std::optional<std::string> canonical_decimal(const std::string& text_in) {
  std::string text = text_in;
  std::size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  text = text.substr(b, e - b + 1);
  std::size_t i = 0;
  bool neg = false;
  if (text[i] == '+' || text[i] == '-') { neg = text[i] == '-'; ++i; }
  std::string intpart, frac;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) intpart += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) frac += text[i++];
  }
  if (intpart.empty() && frac.empty()) return std::nullopt;
  long exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) { eneg = text[i] == '-'; ++i; }
    long ev = 0;
    if (!digits(text, i, 6, ev)) return std::nullopt;
    exp = eneg ? -ev : ev;
  }
  if (i != text.size() || exp > 1000 || exp < -1000) return std::nullopt;
  // Shift the point by the exponent over the digit string.
  std::string all = intpart + frac;
  long point = static_cast<long>(intpart.size()) + exp;
  while (point < 0) { all = "0" + all; ++point; }
  while (point > static_cast<long>(all.size())) all += "0";
  intpart = all.substr(0, static_cast<std::size_t>(point));
  frac = all.substr(static_cast<std::size_t>(point));
  intpart.erase(0, std::min(intpart.find_first_not_of('0'), intpart.size()));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (intpart.empty()) intpart = "0";
  if (intpart == "0" && frac.empty()) return std::string("0");
  return (neg ? "-" : "") + intpart + (frac.empty() ? "" : "." + frac);
}

std::string round_decimal(const std::string& c, int scale) {
  bool neg = !c.empty() && c[0] == '-';
  std::string s = neg ? c.substr(1) : c;
  std::size_t dot = s.find('.');
  std::string digits_all = dot == std::string::npos ? s : s.substr(0, dot) + s.substr(dot + 1);
  long frac = dot == std::string::npos ? 0 : static_cast<long>(s.size() - dot - 1);
  if (frac <= scale) return c;
  // value = digits_all * 10^-frac; keep it as kept * 10^-scale.
  long keep = static_cast<long>(digits_all.size()) - (frac - scale);
  if (keep < 0) return "0";
  std::string kept = digits_all.substr(0, static_cast<std::size_t>(keep));
  if (digits_all[static_cast<std::size_t>(keep)] >= '5') {
    long k = static_cast<long>(kept.size()) - 1;
    while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9') kept[static_cast<std::size_t>(k--)] = '0';
    if (k < 0) kept = "1" + kept;
    else ++kept[static_cast<std::size_t>(k)];
  }
  if (kept.empty()) return "0";
  std::string out;
  if (scale >= 0) {
    while (static_cast<long>(kept.size()) < scale + 1) kept = "0" + kept;
    std::size_t int_digits = kept.size() - static_cast<std::size_t>(scale);
    out = kept.substr(0, int_digits) + (scale > 0 ? "." + kept.substr(int_digits) : "");
  } else {
    out = kept + std::string(static_cast<std::size_t>(-scale), '0');
  }
  auto r = canonical_decimal((neg ? "-" : "") + out);
  return r ? *r : "0";
}

cell decimal_cell(const std::string& canonical) {
  cell c;
  if (canonical.find('.') == std::string::npos) {
    std::int64_t v = 0;
    auto r = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v);
    if (r.ec == std::errc() && r.ptr == canonical.data() + canonical.size()) {
      c.type = cell::kind::integer;
      c.integer = v;
      return c;
    }
  }
  c.type = cell::kind::text;
  c.text = canonical;
  return c;
}

std::optional<date_time> parse_iso_date_time(const std::string& text) {
  date_time v;
  std::size_t i = 0;
  const std::string& s = text;  // read in place: every fetched date-time passes here
  while (i < s.size() && s[i] == ' ') ++i;
  long y, mo, d;
  bool neg = false;
  if (i < s.size() && s[i] == '-') { neg = true; ++i; }
  if (!digits(s, i, 4, y) || i >= s.size() || (s[i] != '-' && s[i] != '/')) return std::nullopt;
  ++i;
  if (!digits(s, i, 2, mo) || i >= s.size() || (s[i] != '-' && s[i] != '/')) return std::nullopt;
  ++i;
  if (!digits(s, i, 2, d)) return std::nullopt;
  v.year = static_cast<int>(neg ? -y : y); v.month = static_cast<int>(mo); v.day = static_cast<int>(d);
  if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) {
    std::size_t save = i;
    ++i;
    while (i < s.size() && s[i] == ' ') ++i;
    long h, mi, se = 0;
    if (digits(s, i, 2, h) && i < s.size() && s[i] == ':') {
      ++i;
      if (!digits(s, i, 2, mi)) return std::nullopt;
      if (i < s.size() && s[i] == ':') {
        ++i;
        if (!digits(s, i, 2, se)) return std::nullopt;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) { ++i; v.nanos = fraction_nanos(s, i); }
      }
      v.hour = static_cast<int>(h); v.minute = static_cast<int>(mi); v.second = static_cast<int>(se);
    } else {
      i = save;
    }
  }
  if (!parse_zone(s, i, v) || i != s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) return std::nullopt;
  }
  if (!valid(v)) return std::nullopt;
  return v;
}

date_time parse_with_format(const std::string& text, const std::string& format_in) {
  std::string f = upper(format_in);
  date_time v;
  date_time now = now_utc();
  v.year = now.year; v.month = now.month;  // Oracle's defaults for absent fields
  bool pm = false, twelve = false;
  std::size_t i = 0, k = 0;
  auto skip_sep = [&]() {
    while (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '+' && text[i] != '-') ++i;
  };
  auto num = [&](int max) {
    skip_sep();
    long out = 0;
    if (!digits(text, i, max, out)) throw literal_error(text);
    return out;
  };
  auto starts = [&](const char* w) { return f.compare(k, std::strlen(w), w) == 0; };
  while (k < f.size()) {
    if (f[k] == '"') {
      std::size_t e = f.find('"', k + 1);
      std::size_t len = (e == std::string::npos ? f.size() : e) - k - 1;
      i += len;
      k = (e == std::string::npos) ? f.size() : e + 1;
    } else if (starts("SYYYY") || starts("YYYY") || starts("RRRR")) {
      bool sy = starts("SYYYY");
      skip_sep();
      bool neg = false;
      if (sy && i < text.size() && text[i] == '-') { neg = true; ++i; }
      long y = num(4);
      v.year = static_cast<int>(neg ? -y : y);
      k += sy ? 5 : 4;
    } else if (starts("YY") || starts("RR")) {
      bool rr = f[k] == 'R';
      skip_sep();
      std::size_t before = i;
      long y = num(4);
      if (i - before > 2) {  // a four-digit year given to a two-digit model is taken as written
        v.year = static_cast<int>(y);
        k += 2;
        continue;
      }
      int century = now.year / 100 * 100;
      if (rr) v.year = static_cast<int>(y < 50 ? (now.year % 100 < 50 ? century + y : century + 100 + y) : (now.year % 100 < 50 ? century - 100 + y : century + y));
      else v.year = static_cast<int>(century + y);
      k += 2;
    } else if (starts("MONTH") || starts("MON")) {
      skip_sep();
      bool full = starts("MONTH");
      std::string rest = upper(text.substr(i));
      int found = 0;
      for (int m = 0; m < 12 && !found; ++m) {
        std::string name = month_names[m];
        if (rest.compare(0, name.size(), name) == 0) { found = m + 1; i += name.size(); }
        else if (rest.compare(0, 3, name.substr(0, 3)) == 0) { found = m + 1; i += 3; }
      }
      if (!found) throw sim_error{1843, "ORA-01843: not a valid month"};
      v.month = found;
      k += full ? 5 : 3;
    } else if (starts("MM")) {
      v.month = static_cast<int>(num(2)); k += 2;
    } else if (starts("DD")) {
      v.day = static_cast<int>(num(2)); k += 2;
    } else if (starts("HH24")) {
      v.hour = static_cast<int>(num(2)); k += 4;
    } else if (starts("HH12") || starts("HH")) {
      v.hour = static_cast<int>(num(2)); twelve = true; k += starts("HH12") ? 4 : 2;
    } else if (starts("MI")) {
      v.minute = static_cast<int>(num(2)); k += 2;
    } else if (starts("SS")) {
      v.second = static_cast<int>(num(2)); k += 2;
    } else if (starts("FF")) {
      skip_sep();
      v.nanos = fraction_nanos(text, i);
      k += 2;
      while (k < f.size() && std::isdigit(static_cast<unsigned char>(f[k]))) ++k;
    } else if (starts("AM") || starts("PM") || starts("A.M.") || starts("P.M.")) {
      skip_sep();
      std::string rest = upper(text.substr(i));
      if (rest.rfind("PM", 0) == 0 || rest.rfind("P.M.", 0) == 0) pm = true;
      i += (rest.size() > 1 && rest[1] == '.') ? 4 : 2;
      k += (f[k + 1] == '.') ? 4 : 2;
    } else if (starts("TZH")) {
      skip_sep();
      int sign = 1;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) { sign = text[i] == '-' ? -1 : 1; ++i; }
      long h = num(2);
      v.has_zone = true;
      v.zone_minutes = sign * static_cast<int>(h * 60);
      k += 3;
    } else if (starts("TZM")) {
      long m = num(2);
      v.zone_minutes += (v.zone_minutes < 0 ? -1 : 1) * static_cast<int>(m);
      k += 3;
    } else if (std::isalpha(static_cast<unsigned char>(f[k]))) {
      throw sim_error{1821, "ORA-01821: date format not recognized ('" + format_in + "')"};
    } else {
      // A separator in the format matches any run of separators in the text.
      if (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
      ++k;
    }
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) throw sim_error{1830, "ORA-01830: date format picture ends before converting entire input string"};
  if (twelve) {
    if (v.hour < 1 || v.hour > 12) throw sim_error{1849, "ORA-01849: hour must be between 1 and 12"};
    v.hour = (v.hour % 12) + (pm ? 12 : 0);
  }
  if (v.month < 1 || v.month > 12) throw sim_error{1843, "ORA-01843: not a valid month"};
  if (v.day < 1 || v.day > days_in(v.year, v.month)) throw sim_error{1847, "ORA-01847: day of month must be between 1 and last day of month"};
  if (!valid(v)) throw literal_error(text);
  return v;
}

std::string format_date_time(const date_time& v, int fraction_digits, bool with_zone) {
  std::string s = (v.year < 0 ? "-" : "") + pad(v.year < 0 ? -v.year : v.year, 4) + "-" + two(v.month) + "-" + two(v.day) + " " +
                  two(v.hour) + ":" + two(v.minute) + ":" + two(v.second);
  if (fraction_digits > 0) s += "." + pad(v.nanos, 9).substr(0, static_cast<std::size_t>(fraction_digits));
  if (with_zone) {
    int z = v.zone_minutes;
    s += std::string(" ") + (z < 0 ? "-" : "+") + two(std::abs(z) / 60) + ":" + two(std::abs(z) % 60);
  }
  return s;
}

std::string normalise_interval(const std::string& text, const std::string& qualifier_text, int leading, int fraction) {
  const std::string qualifier = upper(qualifier_text);
  auto bad = [&]() { return sim_error{1867, "ORA-01867: the interval is invalid ('" + text + "')"}; };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) { neg = text[i] == '-'; ++i; }
  auto fits = [&](long v) {
    long limit = 1;
    for (int k = 0; k < leading; ++k) limit *= 10;
    if (v >= limit) throw sim_error{1873, "ORA-01873: the leading precision of the interval is too small"};
  };
  std::string sign = neg ? "-" : "+";
  if (qualifier.find("YEAR") != std::string::npos || qualifier == "MONTH") {
    long y = 0, m = 0;
    if (qualifier == "MONTH") {
      if (!digits(text, i, 9, m)) throw bad();
      y = m / 12; m %= 12;
    } else {
      if (!digits(text, i, 9, y)) throw bad();
      if (qualifier.find("TO MONTH") != std::string::npos) {
        if (i >= text.size() || text[i] != '-') throw bad();
        ++i;
        if (!digits(text, i, 2, m) || m > 11) throw bad();
      }
    }
    if (i != text.size()) throw bad();
    fits(y);
    if (y == 0 && m == 0) sign = "+";
    return sign + pad(y, static_cast<std::size_t>(leading)) + "-" + two(static_cast<int>(m));
  }
  // Day to second forms: read the fields the qualifier names, in order.
  long d = 0, h = 0, mi = 0, s = 0, ns = 0;
  std::string first = qualifier.substr(0, qualifier.find(' '));
  std::string last = qualifier.find(" TO ") == std::string::npos ? first : qualifier.substr(qualifier.rfind(' ') + 1);
  static const char* order[] = {"DAY", "HOUR", "MINUTE", "SECOND"};
  int a = -1, z = -1;
  for (int k = 0; k < 4; ++k) {
    if (first == order[k]) a = k;
    if (last == order[k]) z = k;
  }
  if (a < 0 || z < a) throw bad();
  long* fields[] = {&d, &h, &mi, &s};
  for (int k = a; k <= z; ++k) {
    if (k > a) {
      char sep = (k == 1) ? ' ' : ':';
      if (i >= text.size() || text[i] != sep) throw bad();
      ++i;
    }
    if (!digits(text, i, k == a ? 9 : 2, *fields[k])) throw bad();
    if (k == 3 && i < text.size() && text[i] == '.') { ++i; ns = fraction_nanos(text, i); }
  }
  if (i != text.size()) throw bad();
  // Carry a leading field that exceeds its range (e.g. '36' HOUR) into the larger units.
  mi += s / 60; s %= 60;
  h += mi / 60; mi %= 60;
  d += h / 24; h %= 24;
  fits(d);
  if (d == 0 && h == 0 && mi == 0 && s == 0 && ns == 0) sign = "+";
  std::string out = sign + pad(d, static_cast<std::size_t>(leading)) + " " + two(static_cast<int>(h)) + ":" + two(static_cast<int>(mi)) + ":" + two(static_cast<int>(s));
  if (fraction > 0) out += "." + pad(ns, 9).substr(0, static_cast<std::size_t>(fraction));
  return out;
}

std::optional<std::vector<unsigned char>> hex_to_bytes(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = 0, lo = 0;
    auto val = [](char c, int& r) {
      if (c >= '0' && c <= '9') r = c - '0';
      else if (c >= 'a' && c <= 'f') r = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') r = c - 'A' + 10;
      else return false;
      return true;
    };
    if (!val(hex[i], hi) || !val(hex[i + 1], lo)) return std::nullopt;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

std::string bytes_to_hex(const std::vector<unsigned char>& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) { s += d[b >> 4]; s += d[b & 15]; }
  return s;
}

namespace {

std::string as_text(const cell& v) {
  switch (v.type) {
    case cell::kind::integer: return std::to_string(v.integer);
    case cell::kind::real: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.real);
      return std::string(buf, r.ptr);
    }
    case cell::kind::text: return v.text;
    case cell::kind::blob: return bytes_to_hex(v.bytes);
    case cell::kind::null: break;
  }
  return {};
}

std::size_t utf8_chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Civil date <-> day number (proleptic Gregorian), for a carry out of the fraction of a second.
long days_from_civil(long y, long m, long d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

void add_one_second(date_time& v) {
  long secs = v.hour * 3600L + v.minute * 60L + v.second + 1;
  long days = days_from_civil(v.year, v.month, v.day) + secs / 86400;
  secs %= 86400;
  civil_from_days(days, v.year, v.month, v.day);
  v.hour = static_cast<int>(secs / 3600);
  v.minute = static_cast<int>(secs / 60 % 60);
  v.second = static_cast<int>(secs % 60);
}

}  // namespace

void shift_minutes(date_time& v, int minutes) {
  long secs = v.hour * 3600L + v.minute * 60L + v.second + minutes * 60L;
  long days = days_from_civil(v.year, v.month, v.day) + (secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400));
  secs -= (secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400)) * 86400;
  civil_from_days(days, v.year, v.month, v.day);
  v.hour = static_cast<int>(secs / 3600);
  v.minute = static_cast<int>(secs / 60 % 60);
  v.second = static_cast<int>(secs % 60);
}

namespace {

sim_error too_large(const std::string& column, std::size_t actual, int max) {
  return sim_error{12899, "ORA-12899: value too large for column " + column + " (actual: " + std::to_string(actual) +
                              ", maximum: " + std::to_string(max) + ")"};
}

}  // namespace

cell coerce_value(const cell& v, const oracle_type& t, const std::string& column) {
  cell out;
  if (v.type == cell::kind::null) return out;
  switch (t.family) {
    case type_family::text:
    case type_family::fixed_text:
    case type_family::long_text:
    case type_family::rowid:
    case type_family::clob: {
      std::string s = as_text(v);
      if (s.empty() && t.family != type_family::clob) return out;  // Oracle keeps no empty strings
      if (t.family == type_family::text || t.family == type_family::fixed_text) {
        std::size_t n = (t.char_used || t.national) ? utf8_chars(s) : s.size();
        int max = (t.char_used || t.national) ? t.char_length : t.length;
        if (static_cast<long>(n) > max) throw too_large(column, n, max);
        if (t.family == type_family::fixed_text) s.append(static_cast<std::size_t>(max) - n, ' ');
      }
      out.type = cell::kind::text;
      out.text = std::move(s);
      return out;
    }
    case type_family::number: {
      std::string s = as_text(v);
      if (v.type == cell::kind::integer && !t.has_scale && !t.has_precision) return v;
      auto c = canonical_decimal(s);
      if (!c) throw sim_error{1722, "ORA-01722: invalid number ('" + s + "' for column " + column + ")"};
      std::string r = *c;
      if (t.data_type == "FLOAT") {
        // Binary precision b keeps about b*0.30103 significant decimal digits.
        (void)0;
      } else if (t.has_scale) {
        r = round_decimal(r, t.scale);
      }
      if (t.has_precision && t.data_type != "FLOAT") {
        std::string ip = r.substr(r[0] == '-' ? 1 : 0);
        ip = ip.substr(0, ip.find('.'));
        if (ip != "0" && static_cast<int>(ip.size()) > t.precision - t.scale)
          throw sim_error{1438, "ORA-01438: value larger than specified precision allowed for this column (" + column + ")"};
      }
      return decimal_cell(r);
    }
    case type_family::binary_float:
    case type_family::binary_double: {
      double d = 0;
      if (v.type == cell::kind::real) d = v.real;
      else if (v.type == cell::kind::integer) d = static_cast<double>(v.integer);
      else {
        std::string s = as_text(v);
        auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw sim_error{1722, "ORA-01722: invalid number ('" + s + "' for column " + column + ")"};
      }
      if (t.family == type_family::binary_float) d = static_cast<double>(static_cast<float>(d));
      out.type = cell::kind::real;
      out.real = d;
      return out;
    }
    case type_family::date:
    case type_family::timestamp:
    case type_family::timestamp_tz:
    case type_family::timestamp_ltz: {
      std::string s = as_text(v);
      if (s.empty()) return out;
      auto dt = parse_iso_date_time(s);
      if (!dt) {
        // Text in the session's default date format (DD-MON-RR), as Oracle converts it implicitly.
        try {
          dt = parse_with_format(s, "DD-MON-RR");
        } catch (const sim_error&) {
          throw sim_error{1861, "ORA-01861: literal does not match format string ('" + s + "' for column " + column + ")"};
        }
      }
      int digits_kept = t.family == type_family::date ? 0 : t.scale;
      // Round the fraction to the declared digits, as Oracle does on insert.
      if (digits_kept < 9) {
        long unit = 1;
        for (int k = digits_kept; k < 9; ++k) unit *= 10;
        long rounded = (dt->nanos + unit / 2) / unit * unit;
        if (rounded >= 1000000000L) {
          rounded = 0;
          add_one_second(*dt);
        }
        dt->nanos = rounded;
      }
      if (t.family == type_family::timestamp_tz && !dt->has_zone) { dt->has_zone = true; dt->zone_minutes = 0; }
      // LOCAL TIME ZONE keeps the instant in the database's zone (UTC here), as Oracle normalises it.
      if (t.family == type_family::timestamp_ltz && dt->has_zone) {
        shift_minutes(*dt, -dt->zone_minutes);
        dt->has_zone = false;
      }
      out.type = cell::kind::text;
      out.text = format_date_time(*dt, digits_kept, t.family == type_family::timestamp_tz);
      return out;
    }
    case type_family::interval_ym:
    case type_family::interval_ds: {
      std::string s = as_text(v);
      if (s.empty()) return out;
      out.type = cell::kind::text;
      out.text = normalise_interval(s, t.family == type_family::interval_ym ? "YEAR TO MONTH" : "DAY TO SECOND", t.precision, t.scale);
      return out;
    }
    case type_family::raw:
    case type_family::long_raw:
    case type_family::blob: {
      out.type = cell::kind::blob;
      if (v.type == cell::kind::blob) out.bytes = v.bytes;
      else {
        std::string s = as_text(v);
        auto b = hex_to_bytes(s);
        if (!b) throw sim_error{1465, "ORA-01465: invalid hex number ('" + s + "' for column " + column + ")"};
        out.bytes = std::move(*b);
      }
      if (out.bytes.empty() && t.family != type_family::blob) return cell{};  // an empty RAW is NULL in Oracle
      if (t.family == type_family::raw && static_cast<int>(out.bytes.size()) > t.length) throw too_large(column, out.bytes.size(), t.length);
      return out;
    }
    case type_family::bfile: {
      // Only a locator made by BFILENAME is a BFILE value.
      const std::string s = as_text(v);
      if (s.rfind("BFILENAME:", 0) != 0) {
        throw sim_error{932, "ORA-00932: inconsistent datatypes: expected BFILE (column " + column + ")"};
      }
      out.type = cell::kind::text;
      out.text = s;
      return out;
    }
  }
  return out;
}

namespace {

void fn_to_date(sqlite3_context* ctx, int argc, sqlite3_value** argv, int fraction, bool zone) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
  std::string s = value_text(argv[0]);
  if (s.empty()) { sqlite3_result_null(ctx); return; }
  try {
    date_time v;
    if (argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
      v = parse_with_format(s, value_text(argv[1]));
    } else {
      auto p = parse_iso_date_time(s);
      if (!p) throw literal_error(s);
      v = *p;
    }
    result_text(ctx, format_date_time(v, fraction, zone && v.has_zone));
  } catch (const sim_error& e) {
    result_error(ctx, e);
  }
}

void to_date(sqlite3_context* c, int n, sqlite3_value** a) { fn_to_date(c, n, a, 0, false); }
void to_timestamp(sqlite3_context* c, int n, sqlite3_value** a) { fn_to_date(c, n, a, 9, false); }
void to_timestamp_tz(sqlite3_context* c, int n, sqlite3_value** a) { fn_to_date(c, n, a, 9, true); }

void sysdate(sqlite3_context* c, int, sqlite3_value**) { result_text(c, format_date_time(now_utc(), 0, false)); }
void systimestamp(sqlite3_context* c, int, sqlite3_value**) {
  date_time v = now_utc();
  v.has_zone = true;
  result_text(c, format_date_time(v, 6, true));
}

void hextoraw(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
  std::string s = value_text(a[0]);
  auto b = hex_to_bytes(s);
  if (!b) { result_error(c, sim_error{1465, "ORA-01465: invalid hex number ('" + s + "')"}); return; }
  if (b->empty()) { sqlite3_result_null(c); return; }
  sqlite3_result_blob(c, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
}

void rawtohex(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
  const unsigned char* p = static_cast<const unsigned char*>(sqlite3_value_blob(a[0]));
  std::vector<unsigned char> b(p, p + sqlite3_value_bytes(a[0]));
  result_text(c, bytes_to_hex(b));
}

void empty_clob(sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_text(c, "", 0, SQLITE_STATIC); }
void empty_blob(sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_zeroblob(c, 0); }

void identity(sqlite3_context* c, int, sqlite3_value** a) { sqlite3_result_value(c, a[0]); }

void to_char(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
  result_text(c, value_text(a[0]));
}

void to_number(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
  std::string s = value_text(a[0]);
  auto r = canonical_decimal(s);
  if (!r) { result_error(c, sim_error{1722, "ORA-01722: invalid number ('" + s + "')"}); return; }
  cell v = decimal_cell(*r);
  if (v.type == cell::kind::integer) sqlite3_result_int64(c, v.integer);
  else result_text(c, v.text);
}

// RPAD/LPAD(text, length [, fill]) in characters of UTF-8 text.
void pad_fn(sqlite3_context* c, int n, sqlite3_value** a, bool right) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
  std::string s = value_text(a[0]);
  sqlite3_int64 len = sqlite3_value_int64(a[1]);
  std::string fill = n > 2 ? value_text(a[2]) : " ";
  if (len <= 0 || fill.empty()) { sqlite3_result_null(c); return; }
  if (len > 512LL * 1024 * 1024) { result_error(c, sim_error{1489, "ORA-01489: result of string concatenation is too long"}); return; }
  auto ascii = [](const std::string& t) {
    for (unsigned char ch : t)
      if (ch >= 0x80) return false;
    return true;
  };
  if (ascii(s) && ascii(fill)) {
    // The common case, and the one that builds big LOBs: one byte per character.
    std::size_t want = static_cast<std::size_t>(len);
    std::string out;
    if (s.size() >= want) {
      out = s.substr(0, want);
    } else {
      std::string padding;
      padding.reserve(want - s.size());
      while (padding.size() < want - s.size()) padding += fill;
      padding.resize(want - s.size());
      out = right ? s + padding : padding + s;
    }
    result_text(c, out);
    return;
  }
  auto chars = [](const std::string& t) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < t.size();) {
      std::size_t k = i + 1;
      while (k < t.size() && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80) ++k;
      out.push_back(t.substr(i, k - i));
      i = k;
    }
    return out;
  };
  auto sc = chars(s);
  std::size_t want = static_cast<std::size_t>(len);
  std::string out;
  if (sc.size() >= want) {
    for (std::size_t i = 0; i < want; ++i) out += sc[i];
  } else {
    auto fc = chars(fill);
    const std::size_t count = want - sc.size();
    std::string padding;
    // Whole periods of the fill at once (a big LOB takes millions), then the characters of the last one.
    padding.reserve(count / fc.size() * fill.size() + fill.size());
    for (std::size_t i = 0; i < count / fc.size(); ++i) padding += fill;
    for (std::size_t i = 0; i < count % fc.size(); ++i) padding += fc[i];
    out = right ? s + padding : padding + s;
  }
  result_text(c, out);
}
void rpad(sqlite3_context* c, int n, sqlite3_value** a) { pad_fn(c, n, a, true); }
void lpad(sqlite3_context* c, int n, sqlite3_value** a) { pad_fn(c, n, a, false); }

void raw_copies(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
  const unsigned char* p = static_cast<const unsigned char*>(sqlite3_value_blob(a[0]));
  int bytes = sqlite3_value_bytes(a[0]);
  sqlite3_int64 n = sqlite3_value_int64(a[1]);
  if (n < 1 || bytes == 0) { result_error(c, sim_error{6502, "ORA-06502: PL/SQL: numeric or value error (UTL_RAW.COPIES)"}); return; }
  if (n * bytes > 512LL * 1024 * 1024) { result_error(c, sim_error{6502, "ORA-06502: PL/SQL: numeric or value error (UTL_RAW.COPIES too long)"}); return; }
  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(n * bytes));
  for (sqlite3_int64 i = 0; i < n; ++i) out.insert(out.end(), p, p + bytes);
  sqlite3_result_blob64(c, out.data(), out.size(), SQLITE_TRANSIENT);
}

// Oracle's CONCAT and || treat NULL as an empty string.
void concat_fn(sqlite3_context* c, int n, sqlite3_value** a) {
  std::string out;
  bool any = false;
  for (int i = 0; i < n; ++i)
    if (sqlite3_value_type(a[i]) != SQLITE_NULL) { out += value_text(a[i]); any = true; }
  if (!any || out.empty()) sqlite3_result_null(c);
  else result_text(c, out);
}

// BFILENAME(directory, file): a locator naming a file outside the database; kept as "BFILENAME:dir/file".
void bfilename_fn(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  result_text(c, "BFILENAME:" + value_text(a[0]) + "/" + value_text(a[1]));
}

// CHR(n) for the ASCII codes, CHR(0) included: the one way a script puts a NUL into a text.
void chr_fn(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(c); return; }
  const sqlite3_int64 code = sqlite3_value_int64(a[0]);
  if (code < 0 || code > 127) {
    result_error(c, sim_error{1722, "ORA-01722: invalid number (CHR takes an ASCII code here)"});
    return;
  }
  const char ch = static_cast<char>(code);
  sqlite3_result_text(c, &ch, 1, SQLITE_TRANSIENT);
}

// An operand of ||: NULL becomes the empty string, as in Oracle.
void nz(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) sqlite3_result_text(c, "", 0, SQLITE_STATIC);
  else sqlite3_result_value(c, a[0]);
}

void nvl(sqlite3_context* c, int, sqlite3_value** a) {
  sqlite3_result_value(c, sqlite3_value_type(a[0]) == SQLITE_NULL ? a[1] : a[0]);
}

void interval_fn(sqlite3_context* c, int, sqlite3_value** a) {
  try {
    const std::string qualifier = value_text(a[1]);
    bool ds = qualifier.find("YEAR") == std::string::npos && qualifier != "MONTH";
    result_text(c, normalise_interval(value_text(a[0]), qualifier, 9, ds ? 9 : 0));
  } catch (const sim_error& e) {
    result_error(c, e);
  }
}

void date_literal(sqlite3_context* c, int, sqlite3_value** a) {
  std::string s = value_text(a[0]);
  auto v = parse_iso_date_time(s);
  if (!v) { result_error(c, literal_error(s)); return; }
  result_text(c, format_date_time(*v, 0, false));
}

void timestamp_literal(sqlite3_context* c, int, sqlite3_value** a) {
  std::string s = value_text(a[0]);
  auto v = parse_iso_date_time(s);
  if (!v) { result_error(c, literal_error(s)); return; }
  result_text(c, format_date_time(*v, 9, v->has_zone));
}

}  // namespace

void register_oracle_functions(sqlite3* db) {
  struct fn { const char* name; int args; void (*f)(sqlite3_context*, int, sqlite3_value**); bool deterministic; };
  static const fn fns[] = {
      {"TO_DATE", 1, to_date, true}, {"TO_DATE", 2, to_date, true},
      {"TO_TIMESTAMP", 1, to_timestamp, true}, {"TO_TIMESTAMP", 2, to_timestamp, true},
      {"TO_TIMESTAMP_TZ", 1, to_timestamp_tz, true}, {"TO_TIMESTAMP_TZ", 2, to_timestamp_tz, true},
      {"OCI_SYSDATE", 0, sysdate, false}, {"OCI_SYSTIMESTAMP", 0, systimestamp, false},
      {"HEXTORAW", 1, hextoraw, true}, {"RAWTOHEX", 1, rawtohex, true},
      {"EMPTY_CLOB", 0, empty_clob, true}, {"EMPTY_BLOB", 0, empty_blob, true},
      {"TO_CLOB", 1, identity, true}, {"TO_NCLOB", 1, identity, true}, {"TO_BLOB", 1, identity, true},
      {"TO_NCHAR", 1, to_char, true}, {"TO_CHAR", 1, to_char, true}, {"TO_NUMBER", 1, to_number, true},
      {"RPAD", 2, rpad, true}, {"RPAD", 3, rpad, true}, {"LPAD", 2, lpad, true}, {"LPAD", 3, lpad, true},
      {"UTL_RAW_COPIES", 2, raw_copies, true}, {"CONCAT", 2, concat_fn, true}, {"CHR", 1, chr_fn, true}, {"BFILENAME", 2, bfilename_fn, true}, {"OCI_CONCAT", 2, concat_fn, true},
      {"NVL", 2, nvl, true}, {"OCI_NZ", 1, nz, true}, {"OCI_INTERVAL", 2, interval_fn, true},
      {"OCI_DATE", 1, date_literal, true}, {"OCI_TIMESTAMP", 1, timestamp_literal, true},
  };
  for (const fn& f : fns)
    sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr, f.f,
                               nullptr, nullptr, nullptr);
}

}  // namespace ocisim
