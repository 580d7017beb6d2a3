// Binary COPY fields made from the COPY text fields the row writer produces. Each form accepted here is one
// whose binary value the server's receive function stores exactly as its input function stores the text
// (typmod rounding and length checks run the same code on both paths); every other text is refused so that
// its row goes as text.
#include "postgres/pgs_copy_binary.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/civil_days.h"
#include "postgres/pgs_row_values.h"

namespace {

constexpr std::size_t max_numeric_side_digits = 1000;
constexpr std::int64_t usecs_per_day = 86400LL * 1000000LL;

bool is_digit(char c) { return c >= '0' && c <= '9'; }


void put_be16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_be64(std::string& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void patch_be32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

// Optional sign and decimal digits only, within [min, max].
bool parse_integer(std::string_view s, std::int64_t min, std::int64_t max, std::int64_t& value) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  // Accumulated negatively: the most negative int64 has no positive counterpart.
  std::int64_t acc = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    const int d = c - '0';
    if (acc < (std::numeric_limits<std::int64_t>::min() + d) / 10) return false;
    acc = acc * 10 - d;
  }
  if (!negative) {
    if (acc == std::numeric_limits<std::int64_t>::min()) return false;
    acc = -acc;
  }
  if (acc < min || acc > max) return false;
  value = acc;
  return true;
}

// Optional sign, digits with an optional fraction, an optional exponent; a finite value that is zero only
// when every digit written is zero, and never denormal (the server's reading of those depends on errno).
template <typename F>
bool parse_float(std::string_view s, F& value) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  bool nonzero = false;
  const auto read_digits = [&] {
    for (; i < s.size() && is_digit(s[i]); ++i, ++digits) nonzero |= s[i] != '0';
  };
  read_digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    read_digits();
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exponent_start) return false;
  }
  if (i != s.size()) return false;
  // from_chars takes no leading plus; it reads like the C locale's strtod, correctly rounded.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  const char* last = s.data() + s.size();
  F parsed{};
  const auto [ptr, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return false;
  if (!std::isfinite(parsed)) return false;
  if (parsed == 0 ? nonzero : std::fabs(parsed) < std::numeric_limits<F>::min()) return false;
  value = parsed;
  return true;
}

bool append_numeric(std::string& out, std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const std::size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (whole.size() > max_numeric_side_digits || fraction.size() > max_numeric_side_digits) return false;
  for (char c : whole) {
    if (!is_digit(c)) return false;
  }
  for (char c : fraction) {
    if (!is_digit(c)) return false;
  }
  const auto dscale = static_cast<std::uint16_t>(fraction.size());
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);

  // Base-10000 digits aligned on the decimal point: the whole part padded on the left, the fraction on the
  // right, to four decimal digits a group.
  std::uint16_t groups[2 * (max_numeric_side_digits / 4 + 1)];
  std::size_t count = 0;
  const std::size_t lead = (4 - whole.size() % 4) % 4;
  const std::size_t whole_groups = (whole.size() + lead) / 4;
  for (std::size_t g = 0; g < whole_groups; ++g) {
    int v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t pos = g * 4 + k;  // position in the padded whole part
      v = v * 10 + (pos < lead ? 0 : whole[pos - lead] - '0');
    }
    groups[count++] = static_cast<std::uint16_t>(v);
  }
  const std::size_t fraction_groups = (fraction.size() + 3) / 4;
  for (std::size_t g = 0; g < fraction_groups; ++g) {
    int v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t pos = g * 4 + k;
      v = v * 10 + (pos < fraction.size() ? fraction[pos] - '0' : 0);
    }
    groups[count++] = static_cast<std::uint16_t>(v);
  }
  int weight = static_cast<int>(whole_groups) - 1;
  std::size_t first = 0;
  for (; first < count && groups[first] == 0; ++first) --weight;
  while (count > first && groups[count - 1] == 0) --count;
  const std::size_t ndigits = count - first;
  if (ndigits == 0) {  // zero: no digits, weight 0 and positive whatever its written sign
    weight = 0;
    negative = false;
  }

  put_be32(out, static_cast<std::uint32_t>(8 + 2 * ndigits));
  put_be16(out, static_cast<std::uint16_t>(ndigits));
  put_be16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(weight)));
  put_be16(out, negative ? 0x4000 : 0x0000);
  put_be16(out, dscale);
  for (std::size_t g = first; g < count; ++g) put_be16(out, groups[g]);
  return true;
}

bool two_digits(std::string_view s, std::size_t at, int& value) {
  if (!is_digit(s[at]) || !is_digit(s[at + 1])) return false;
  value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// "YYYY-MM-DD", optionally followed by " HH:MM:SS" and "." with 1 to 6 digits: days and microseconds since
// 2000-01-01 00:00:00.
bool parse_date_time(std::string_view s, std::int64_t& days, std::int64_t& usecs) {
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  int year = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!is_digit(s[k])) return false;
    year = year * 10 + (s[k] - '0');
  }
  int month = 0;
  int day = 0;
  if (year < 1 || !two_digits(s, 5, month) || !two_digits(s, 8, day)) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) return false;
  days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - days_from_civil(2000, 1, 1);
  usecs = 0;
  if (s.size() == 10) return true;

  int hour = 0;
  int minute = 0;
  int second = 0;
  if (s.size() < 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  if (!two_digits(s, 11, hour) || !two_digits(s, 14, minute) || !two_digits(s, 17, second)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  std::int64_t fraction = 0;
  if (s.size() > 19) {
    const std::size_t digits = s.size() - 20;
    if (s[19] != '.' || digits < 1 || digits > 6) return false;
    for (std::size_t k = 20; k < s.size(); ++k) {
      if (!is_digit(s[k])) return false;
      fraction = fraction * 10 + (s[k] - '0');
    }
    for (std::size_t k = digits; k < 6; ++k) fraction *= 10;
  }
  usecs = ((hour * 60LL + minute) * 60LL + second) * 1000000LL + fraction;
  return true;
}

// The writer's bytea form: the field \\x (an escaped backslash and x) and an even number of hex digits.
bool append_bytea(std::string& out, std::string_view field) {
  if (field.size() < 3 || field[0] != '\\' || field[1] != '\\' || field[2] != 'x') return false;
  const std::string_view hex = field.substr(3);
  if (hex.size() % 2 != 0) return false;
  // Decoded in place: long values are most of what a LOB table's rows hold. The caller cuts `out` back on false.
  const std::size_t at = out.size();
  out.resize(at + hex.size() / 2);
  char* p = out.data() + at;
  for (std::size_t k = 0; k < hex.size(); k += 2) {
    const int high = pgs_hex_digit_value(hex[k]);
    const int low = pgs_hex_digit_value(hex[k + 1]);
    if (high < 0 || low < 0) return false;
    *p++ = static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace

namespace {

// The catalogue type names that the writing of rows tells apart: the character types, and the types whose
// binary form is made here.
struct type_entry {
  std::string_view name;
  bool character;
  std::optional<pgs_binary_type> binary;
};
constexpr type_entry k_types[] = {
    {"smallint", false, pgs_binary_type::int2},
    {"integer", false, pgs_binary_type::int4},
    {"bigint", false, pgs_binary_type::int8},
    {"real", false, pgs_binary_type::float4},
    {"double precision", false, pgs_binary_type::float8},
    {"numeric", false, pgs_binary_type::numeric},
    {"date", false, pgs_binary_type::date},
    {"timestamp without time zone", false, pgs_binary_type::timestamp},
    {"character varying", true, pgs_binary_type::text},
    {"text", true, pgs_binary_type::text},
    {"character", true, std::nullopt},
    {"name", true, std::nullopt},
    {"\"char\"", true, std::nullopt},
    {"citext", true, std::nullopt},
    {"bytea", false, pgs_binary_type::bytea},
};

const type_entry* find_type(std::string_view type_name) {
  for (const type_entry& e : k_types) {
    if (e.name == type_name) return &e;
  }
  return nullptr;
}

}  // namespace

std::optional<pgs_binary_type> pgs_binary_type_of(std::string_view type_name) {
  const type_entry* e = find_type(type_name);
  return e != nullptr ? e->binary : std::nullopt;
}

bool pgs_character_type(std::string_view type_name) {
  const type_entry* e = find_type(type_name);
  return e != nullptr && e->character;
}

bool pgs_append_binary_field(std::string& out, std::string_view field, pgs_binary_type type) {
  if (field == "\\N") {
    put_be32(out, 0xffffffffu);
    return true;
  }
  switch (type) {
    case pgs_binary_type::int2:
    case pgs_binary_type::int4:
    case pgs_binary_type::int8: {
      const int bytes = type == pgs_binary_type::int2 ? 2 : type == pgs_binary_type::int4 ? 4 : 8;
      const std::int64_t max = bytes == 8 ? std::numeric_limits<std::int64_t>::max()
                                          : (std::int64_t{1} << (8 * bytes - 1)) - 1;
      std::int64_t value = 0;
      if (!parse_integer(field, -max - 1, max, value)) return false;
      put_be32(out, static_cast<std::uint32_t>(bytes));
      const auto bits = static_cast<std::uint64_t>(value);
      for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xff);
      return true;
    }
    case pgs_binary_type::float4: {
      float value = 0;
      if (!parse_float(field, value)) return false;
      std::uint32_t bits = 0;
      static_assert(sizeof bits == sizeof value);
      std::memcpy(&bits, &value, sizeof bits);
      put_be32(out, 4);
      put_be32(out, bits);
      return true;
    }
    case pgs_binary_type::float8: {
      double value = 0;
      if (!parse_float(field, value)) return false;
      std::uint64_t bits = 0;
      static_assert(sizeof bits == sizeof value);
      std::memcpy(&bits, &value, sizeof bits);
      put_be32(out, 8);
      put_be64(out, bits);
      return true;
    }
    case pgs_binary_type::numeric:
      return append_numeric(out, field);
    case pgs_binary_type::date:
    case pgs_binary_type::timestamp: {
      std::int64_t days = 0;
      std::int64_t usecs = 0;
      if (!parse_date_time(field, days, usecs)) return false;
      if (type == pgs_binary_type::date) {
        put_be32(out, 4);
        put_be32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(days)));
      } else {
        put_be32(out, 8);
        put_be64(out, static_cast<std::uint64_t>(days * usecs_per_day + usecs));
      }
      return true;
    }
    case pgs_binary_type::text:
    case pgs_binary_type::bytea: {
      const std::size_t start = out.size();
      out.append(4, '\0');
      const bool ok = type == pgs_binary_type::text ? pgs_append_copy_field_text(out, field) : append_bytea(out, field);
      const std::size_t length = out.size() - start - 4;
      if (!ok || length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        out.resize(start);
        return false;
      }
      patch_be32(out, start, static_cast<std::uint32_t>(length));
      return true;
    }
  }
  return false;
}

std::string_view pgs_binary_copy_header() {
  static constexpr char header[] = "PGCOPY\n\377\r\n\0"  // signature
                                   "\0\0\0\0"            // flags: no OIDs
                                   "\0\0\0\0";           // no header extension
  return std::string_view(header, sizeof header - 1);
}

std::string_view pgs_binary_copy_trailer() {
  static constexpr char trailer[] = "\377\377";
  return std::string_view(trailer, 2);
}

void pgs_append_binary_row_start(std::string& out, std::size_t fields) {
  put_be16(out, static_cast<std::uint16_t>(fields));
}
