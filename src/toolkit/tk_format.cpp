// The printf-style formatter: parses each conversion, checks it against the argument's own type and
// writes numbers through the C library under a fixed "C" locale, so no user locale can change them.
#include "toolkit/tk_format.h"

#include <cstdio>
#include <type_traits>

#include "platform/c_locale.h"
#include "toolkit/tk_strings.h"

namespace {

// Printed for a conversion whose argument is missing or of a kind it cannot print.
constexpr std::string_view bad_argument = "(?)";
// Width and precision beyond this are taken as this: a format is a literal, and no line needs more.
constexpr int max_width = 65536;

// snprintf of one number under the "C" locale of this thread only.
template <class T>
std::string c_printf(const std::string& format, T value) {
  const c_locale_scope c_numbers;
  char small[128];
  int n = std::snprintf(small, sizeof small, format.c_str(), value);
  std::string result;
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    result.assign(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    result.resize(static_cast<std::size_t>(n) + 1);
    std::snprintf(result.data(), result.size(), format.c_str(), value);
    result.resize(static_cast<std::size_t>(n));
  }
  return result;
}

struct conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  char type = 0;
};

template <class Char>
struct output;

template <>
struct output<char> {
  std::string text;
  void ascii(std::string_view s) { text.append(s); }
  void narrow(std::string_view s) { text.append(s); }
  void wide(std::u16string_view s) { text.append(tk_to_utf8(std::u16string(s))); }
  std::size_t size() const { return text.size(); }
  void insert_padding(std::size_t at, std::size_t count, char fill) { text.insert(at, count, fill); }
};

template <>
struct output<char16_t> {
  std::u16string text;
  void ascii(std::string_view s) { text.append(s.begin(), s.end()); }
  void narrow(std::string_view s) { text.append(tk_from_utf8(std::string(s))); }
  void wide(std::u16string_view s) { text.append(s); }
  std::size_t size() const { return text.size(); }
  void insert_padding(std::size_t at, std::size_t count, char fill) {
    text.insert(at, count, static_cast<char16_t>(fill));
  }
};

bool has_flag(const conversion& c, char flag) { return c.flags.find(flag) != std::string::npos; }

// The C format of a numeric conversion, with the length that the value passed to snprintf has.
std::string numeric_format(const conversion& c, std::string_view length, char type) {
  std::string format = "%";
  format += c.flags;
  if (c.width >= 0) format += std::to_string(c.width);
  if (c.precision >= 0) {
    format += '.';
    format += std::to_string(c.precision);
  }
  format += length;
  format += type;
  return format;
}

// Pads a text conversion's output (written from `start`) to the width, on the left unless '-'.
template <class Char>
void pad(output<Char>& out, std::size_t start, const conversion& c) {
  if (c.width < 0) return;
  const std::size_t written = out.size() - start;
  const auto width = static_cast<std::size_t>(c.width);
  if (written >= width) return;
  if (has_flag(c, '-')) {
    out.insert_padding(out.size(), width - written, ' ');
  } else {
    out.insert_padding(start, width - written, ' ');
  }
}

bool is_integer(const tk_fmt_arg& a) {
  using k = tk_fmt_arg::kind;
  return a.type() == k::int_value || a.type() == k::uint_value || a.type() == k::narrow_char ||
         a.type() == k::wide_char;
}

// An integer argument as an unsigned value for %u %x %X %o. A negative value within 32 bits is taken
// as the 32-bit int it is in the programs' formats, so -1 prints as FFFFFFFF, not 16 F's.
unsigned long long unsigned_value(const tk_fmt_arg& a) {
  if (a.type() == tk_fmt_arg::kind::int_value) {
    const long long v = a.as_int();
    if (v < 0 && v >= -2147483648LL) return static_cast<unsigned>(static_cast<int>(v));
    return static_cast<unsigned long long>(v);
  }
  if (a.type() == tk_fmt_arg::kind::narrow_char) return static_cast<unsigned long long>(a.as_int());
  return a.as_uint();
}

template <class Char>
void write_conversion(output<Char>& out, const conversion& c, const tk_fmt_arg* arg) {
  using k = tk_fmt_arg::kind;
  const std::size_t start = out.size();
  if (arg == nullptr) {
    out.ascii(bad_argument);
    return;
  }
  switch (c.type) {
    case 's':
    case 'S': {
      if (arg->type() == k::narrow_text) {
        std::string_view s = arg->as_narrow();
        if (c.precision >= 0 && s.size() > static_cast<std::size_t>(c.precision)) s = s.substr(0, c.precision);
        out.narrow(s);
      } else if (arg->type() == k::wide_text) {
        std::u16string_view s = arg->as_wide();
        if (c.precision >= 0 && s.size() > static_cast<std::size_t>(c.precision)) s = s.substr(0, c.precision);
        out.wide(s);
      } else {
        out.ascii(bad_argument);
        return;
      }
      pad(out, start, c);
      return;
    }
    case 'c':
    case 'C': {
      if (arg->type() == k::narrow_char) {
        const char ch = static_cast<char>(arg->as_int());
        out.narrow(std::string_view(&ch, 1));
      } else if (arg->type() == k::wide_char || arg->type() == k::uint_value ||
                 (arg->type() == k::int_value && arg->as_int() >= 0)) {
        const unsigned long long v = arg->type() == k::int_value ? static_cast<unsigned long long>(arg->as_int())
                                                                 : arg->as_uint();
        if (v > 0xFFFF) {
          out.ascii(bad_argument);
          return;
        }
        const char16_t ch = static_cast<char16_t>(v);
        out.wide(std::u16string_view(&ch, 1));
      } else {
        out.ascii(bad_argument);
        return;
      }
      pad(out, start, c);
      return;
    }
    case 'd':
    case 'i': {
      if (!is_integer(*arg)) break;
      if (arg->type() == k::uint_value || arg->type() == k::wide_char) {
        out.ascii(c_printf(numeric_format(c, "ll", 'u'), arg->as_uint()));
      } else {
        out.ascii(c_printf(numeric_format(c, "ll", 'd'), arg->as_int()));
      }
      return;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      if (!is_integer(*arg)) break;
      out.ascii(c_printf(numeric_format(c, "ll", c.type), unsigned_value(*arg)));
      return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      double value = 0;
      if (arg->type() == k::double_value) {
        value = arg->as_double();
      } else if (arg->type() == k::int_value) {
        value = static_cast<double>(arg->as_int());
      } else if (arg->type() == k::uint_value) {
        value = static_cast<double>(arg->as_uint());
      } else {
        break;
      }
      out.ascii(c_printf(numeric_format(c, "", c.type), value));
      return;
    }
    case 'p': {
      if (arg->type() != k::pointer) break;
      out.ascii(c_printf(numeric_format(c, "", 'p'), reinterpret_cast<const void*>(arg->as_uint())));
      return;
    }
    default:
      break;
  }
  out.ascii(bad_argument);
}

template <class Char>
std::basic_string<Char> format(std::basic_string_view<Char> fmt, std::initializer_list<tk_fmt_arg> args) {
  output<Char> out;
  out.text.reserve(fmt.size() + 16 * args.size());
  auto next_arg = args.begin();
  const std::size_t n = fmt.size();
  std::size_t i = 0;
  while (i < n) {
    const Char ch = fmt[i];
    if (ch != Char('%')) {
      out.text.push_back(ch);
      ++i;
      continue;
    }
    const std::size_t spec_start = i++;
    if (i < n && fmt[i] == Char('%')) {
      out.text.push_back(Char('%'));
      ++i;
      continue;
    }
    conversion c;
    while (i < n && (fmt[i] == Char('-') || fmt[i] == Char('+') || fmt[i] == Char(' ') || fmt[i] == Char('0') ||
                     fmt[i] == Char('#'))) {
      if (!has_flag(c, static_cast<char>(fmt[i]))) c.flags.push_back(static_cast<char>(fmt[i]));
      ++i;
    }
    const auto read_number = [&]() {
      int value = 0;
      while (i < n && fmt[i] >= Char('0') && fmt[i] <= Char('9')) {
        value = value * 10 + static_cast<int>(fmt[i] - Char('0'));
        if (value > max_width) value = max_width;
        ++i;
      }
      return value;
    };
    if (i < n && fmt[i] >= Char('1') && fmt[i] <= Char('9')) c.width = read_number();
    if (i < n && fmt[i] == Char('.')) {
      ++i;
      c.precision = read_number();
    }
    // Length modifiers say nothing here: each argument carries its own size.
    while (i < n) {
      if (fmt[i] == Char('h') || fmt[i] == Char('l') || fmt[i] == Char('L') || fmt[i] == Char('z') ||
          fmt[i] == Char('j') || fmt[i] == Char('t')) {
        ++i;
      } else if (fmt[i] == Char('I') && i + 2 < n &&
                 ((fmt[i + 1] == Char('6') && fmt[i + 2] == Char('4')) ||
                  (fmt[i + 1] == Char('3') && fmt[i + 2] == Char('2')))) {
        i += 3;
      } else {
        break;
      }
    }
    static const std::string_view known = "sScCdiuxXoeEfFgGp";
    const auto unit = i < n ? static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(fmt[i])) : 0u;
    if (i >= n || unit > 0x7F || known.find(static_cast<char>(unit)) == std::string_view::npos) {
      // Not a conversion this formatter knows (%n among them): the text stays as written.
      const std::size_t end = i < n ? i + 1 : n;
      out.text.append(fmt.substr(spec_start, end - spec_start));
      i = end;
      continue;
    }
    c.type = static_cast<char>(fmt[i++]);
    const tk_fmt_arg* arg = next_arg != args.end() ? &*next_arg++ : nullptr;
    write_conversion(out, c, arg);
  }
  return std::move(out.text);
}

}  // namespace

std::string tk_vformat(std::string_view format_text, std::initializer_list<tk_fmt_arg> args) {
  return format<char>(format_text, args);
}

std::u16string tk_vwformat(std::u16string_view format_text, std::initializer_list<tk_fmt_arg> args) {
  return format<char16_t>(format_text, args);
}
