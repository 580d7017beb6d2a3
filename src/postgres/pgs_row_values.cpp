// Parameter texts and COPY text fields of row values.
#include "postgres/pgs_row_values.h"

#include <algorithm>
#include <charconv>

#include "platform/codepage.h"
#include "platform/variant.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_strings.h"

namespace {

bool is_binary_kind(VARTYPE kind) {
  return kind == VT_BLOB || kind == VT_BLOB_OBJECT || kind == ole_variant::byte_array;
}

// The value of each byte as a hexadecimal digit, -1 for the others.
constexpr struct hex_digit_table {
  signed char value[256] = {};
  constexpr hex_digit_table() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
  }
} k_hex_digit_value;

bool is_hex_digit(char16_t c) { return c < 0x80 && k_hex_digit_value.value[c] >= 0; }

// A text that a binary column receives: the same cases as the literal DECODE('..','hex') or ''.
std::string binary_text(const std::u16string& text) {
  std::u16string_view digits(text);
  if (digits.size() >= 2 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X')) {
    digits.remove_prefix(2);
    for (char16_t c : digits) {
      if (!is_hex_digit(c)) return std::string();
    }
  } else {
    if (digits.size() < 2) return std::string();
    for (char16_t c : digits) {
      if (c < u'0' || c > u'9') return std::string();
    }
  }
  std::string out = "\\x";
  out.reserve(2 + digits.size());
  for (char16_t c : digits) out += static_cast<char>(c);
  return out;
}

}  // namespace

namespace {

// Bytes the COPY escape of each byte takes: 1 for a byte that stands for itself, 2 for a backslash and the
// control characters with a letter escape, 4 for the other control characters and DEL (an octal escape).
constexpr struct escape_table {
  unsigned char size[256] = {};
  constexpr escape_table() {
    for (int u = 0; u < 256; ++u) size[u] = 1;
    for (int u = 0; u < 0x20; ++u) size[u] = 4;
    size[0x7F] = 4;
    for (unsigned char c : {'\\', '\b', '\f', '\n', '\r', '\t', '\v'}) size[c] = 2;
  }
} k_escape_table;
inline std::size_t escaped_size(unsigned char u) { return k_escape_table.size[u]; }
inline bool needs_escape(unsigned char u) { return k_escape_table.size[u] != 1; }

// The bytes of a field that do not stand for themselves: a backslash, and those a field cannot hold raw.
constexpr struct not_itself_table {
  bool value[256] = {};
  constexpr not_itself_table() {
    for (unsigned char c : {'\\', '\t', '\n', '\r', '\0'}) value[c] = true;
  }
  constexpr bool operator[](unsigned char c) const { return value[c]; }
} k_not_itself;

void append_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // the start of the bytes that need no escape, appended together
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const unsigned char u = static_cast<unsigned char>(c);
    if (!needs_escape(u)) continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        out += '\\';
        out += static_cast<char>('0' + (u >> 6));
        out += static_cast<char>('0' + ((u >> 3) & 7));
        out += static_cast<char>('0' + (u & 7));
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

// The escaped UTF-8 size of a UTF-16 text, as utf16_to_utf8 encodes it (a lone surrogate as U+FFFD).
std::size_t escaped_utf8_size(std::u16string_view text) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      const unsigned char u = static_cast<unsigned char>(unit);
      size += needs_escape(u) ? escaped_size(u) : 1;
    } else if (unit < 0x800) {
      size += 2;
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      size += 4;
      ++i;
    } else {
      size += 3;
    }
  }
  return size;
}

// Appends the UTF-8 of a UTF-16 text, escaped for COPY, as utf16_to_utf8 encodes it (a lone surrogate as U+FFFD):
// the line grows once by the exact size and the bytes are written in place.
void append_escaped_utf8(std::string& out, std::u16string_view text) {
  const std::size_t at = out.size();
  out.resize(at + escaped_utf8_size(text));
  char* p = out.data() + at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit < 0x80) {
      const unsigned char u = static_cast<unsigned char>(unit);
      if (!needs_escape(u)) {
        *p++ = static_cast<char>(u);
        continue;
      }
      std::string escaped;
      append_escaped(escaped, std::string_view(reinterpret_cast<const char*>(&u), 1));
      for (char c : escaped) *p++ = c;
      continue;
    }
    char32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x800) {
      *p++ = static_cast<char>(0xC0 | (code >> 6));
      *p++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (code >> 12));
      *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (code >> 18));
      *p++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  TK_ASSERT(p == out.data() + out.size());
}

// Appends the lower-case hexadecimal digits of the bytes.
void append_hex(std::string& out, const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  const std::size_t at = out.size();
  out.resize(at + 2 * size);
  char* p = out.data() + at;
  for (std::size_t i = 0; i < size; ++i) {
    *p++ = digits[data[i] >> 4];
    *p++ = digits[data[i] & 0x0F];
  }
}

// The characters of a non-empty VT_BSTR without NUL, which go into COPY text straight from UTF-16; else empty.
std::u16string_view copy_text_view(const ole_variant& value, VARTYPE kind) {
  if (is_binary_kind(kind) || value.vartype() != VT_BSTR || value.variant().bstrVal == nullptr) return {};
  const std::u16string_view view(value.variant().bstrVal, SysStringLen(value.variant().bstrVal));
  if (view.find(u'\0') != std::u16string_view::npos) return {};
  return view;
}

// The kinds whose text form is plain ASCII made by the value itself: integers, exact decimals, doubles,
// booleans and dates.
bool is_plain_number_or_date(VARTYPE vartype) {
  switch (vartype) {
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8:
    case VT_R8: case VT_BOOL: case VT_DECIMAL: case VT_DATE:
      return true;
    default:
      return false;
  }
}

// The parameter text of such a value for a column of the given kind, made in ASCII with no UTF-16 text between.
std::optional<std::string> plain_text(const ole_variant& value, VARTYPE kind) {
  std::string text = value.to_string();
  if (text.empty()) return kind == VT_BSTR ? std::optional<std::string>(std::string()) : std::nullopt;
  // A time of day alone prints behind a zero date, which no PostgreSQL type accepts.
  static constexpr std::string_view zero_date = "0000-00-00 ";
  if (value.vartype() == VT_DATE && text.starts_with(zero_date)) text.erase(0, zero_date.size());
  return text;
}

}  // namespace

std::string pgs_bytea_hex(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(2 + 2 * size);
  out = "\\x";
  append_hex(out, data, size);
  return out;
}

std::optional<std::string> pgs_param_text(const ole_variant& value, VARTYPE kind) {
  // A source NULL is NULL in every column kind, a text column too: Oracle's '' is that same NULL.
  if (value.is_null()) return std::nullopt;
  // PostgreSQL text cannot hold U+0000; cutting the text there would land a different value.
  if (value.has_nul()) throw tk_exception("A text holds a NUL character, which PostgreSQL cannot store", 0);
  if (is_binary_kind(kind)) {
    if (value.vartype() == ole_variant::byte_array) {
      // Straight from the bytes: no hexadecimal text of the whole value is made twice.
      const unsigned char* data = nullptr;
      const std::size_t size = value.get_bytes(data);
      // An empty byte array is an empty bytea: only an empty value is NULL.
      return pgs_bytea_hex(data, size);
    }
    const std::u16string text = value.to_wstring();
    if (text.empty()) return std::nullopt;
    return binary_text(text);
  }
  if (value.vartype() == VT_R4) {
    // The value's own text keeps seven significant digits, too few to tell a float from its neighbours
    // (16777215 would land as 16777220); the shortest text that reads back as the same float is exact.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<float>(value.to_double())).ptr;
    return std::string(digits, end);
  }
  if (is_plain_number_or_date(value.vartype())) return plain_text(value, kind);
  // (Dates went by plain_text, which takes a time of day off its zero date.)
  const std::u16string text = value.to_wstring();
  if (text.empty()) {
    if (kind == VT_BSTR) return std::string();
    return std::nullopt;
  }
  return tk_to_utf8(text);
}

std::optional<std::string> pgs_param_text(const udb_field& field, VARTYPE kind) {
  pgs_refuse_nul(field);
  return pgs_param_text(static_cast<const ole_variant&>(field), kind);
}

std::string pgs_copy_field(const std::optional<std::string>& text) {
  if (!text) return "\\N";
  std::string out;
  out.reserve(text->size() + 8);
  append_escaped(out, *text);
  return out;
}

std::string pgs_copy_line(const std::vector<std::optional<std::string>>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += pgs_copy_field(fields[i]);
  }
  return line;
}


void pgs_append_copy_value(std::string& line, const ole_variant& value, VARTYPE kind) {
  if (is_binary_kind(kind) && value.vartype() == ole_variant::byte_array) {
    const unsigned char* data = nullptr;
    const std::size_t size = value.get_bytes(data);
    line.reserve(line.size() + 3 + 2 * size);
    line += "\\\\x";  // the escaped backslash of the bytea hexadecimal form
    append_hex(line, data, size);
    return;
  }
  if (const std::u16string_view view = copy_text_view(value, kind); !view.empty()) {
    // Encoded and escaped straight into the line: no UTF-8 copy of the text in between.
    append_escaped_utf8(line, view);
    return;
  }
  // Numbers and dates come as ASCII text made by the value itself (see pgs_param_text): digits, signs, points,
  // colons and spaces, which COPY takes as they are.
  const std::optional<std::string> text = pgs_param_text(value, kind);
  if (!text) {
    line += "\\N";
  } else if (!value.is_null() && is_plain_number_or_date(value.vartype()) && !is_binary_kind(kind)) {
    line += *text;
  } else {
    append_escaped(line, *text);
  }
}

void pgs_append_copy_value(std::string& line, const udb_field& field, VARTYPE kind) {
  pgs_refuse_nul(field);
  pgs_append_copy_value(line, static_cast<const ole_variant&>(field), kind);
}

void pgs_stream_copy_value(std::string& buffer, const udb_field& field, VARTYPE kind, std::size_t piece,
                           const std::function<void()>& send) {
  pgs_refuse_nul(field);
  const ole_variant& value = field;
  const auto full = [&] {
    if (buffer.size() >= piece) send();
  };
  if (is_binary_kind(kind) && value.vartype() == ole_variant::byte_array) {
    const unsigned char* data = nullptr;
    const std::size_t size = value.get_bytes(data);
    buffer += "\\\\x";
    const std::size_t step = std::max<std::size_t>(1, piece / 2);
    for (std::size_t at = 0; at < size; at += step) {
      append_hex(buffer, data + at, std::min(step, size - at));
      full();
    }
    return;
  }
  if (const std::u16string_view view = copy_text_view(value, kind); !view.empty()) {
    const std::size_t step = std::max<std::size_t>(2, piece / 3);
    for (std::size_t at = 0; at < view.size();) {
      // A piece never ends between the two halves of a surrogate pair.
      const std::size_t n = tk_cut_length(view.substr(at), step);
      append_escaped_utf8(buffer, view.substr(at, n));
      at += n;
      full();
    }
    return;
  }
  pgs_append_copy_value(buffer, value, kind);
  full();
}

void pgs_refuse_nul(const udb_field& field) {
  if (field.has_nul()) {
    throw tk_exception(
        tk_format("Column '%s' holds a NUL character, which PostgreSQL cannot store", tk_shown_name(field.name)), 0);
  }
}

std::size_t pgs_copy_size_estimate(const ole_variant& value) {
  // Bytes, as the limits it is compared with: a text's escaped UTF-8, a byte array's two hexadecimal digits a
  // byte after the escaped "\\x".
  if (value.vartype() == VT_BSTR) return escaped_utf8_size(value.text_view());
  if (value.vartype() == ole_variant::byte_array) {
    const unsigned char* data = nullptr;
    return 3 + 2 * value.get_bytes(data);
  }
  return 0;
}

std::size_t pgs_copy_size_bound(const ole_variant& value) {
  if (value.vartype() == VT_BSTR) return 4 * value.text_view().size();
  return pgs_copy_size_estimate(value);
}

std::optional<std::string> pgs_copy_field_text(std::string_view field) {
  if (field == "\\N") return std::nullopt;
  std::string out;
  out.reserve(field.size());
  // Fields come from lines this writer made, which read back whole.
  const bool whole = pgs_append_copy_field_text(out, field);
  TK_ASSERT(whole);
  return out;
}

bool pgs_append_copy_field_text(std::string& out, std::string_view field) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bytes up to the next one that is not itself go in one piece: most of a long text.
    std::size_t plain = i;
    while (plain < field.size() && !k_not_itself[static_cast<unsigned char>(field[plain])]) ++plain;
    out.append(field.data() + i, plain - i);
    if (plain == field.size()) break;
    i = plain;
    const char c = field[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == '\0') return false;
    if (++i == field.size()) return false;
    const char e = field[i];
    switch (e) {
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'x': {
        int v = 0;
        std::size_t n = 0;
        for (; n < 2 && i + 1 < field.size() && pgs_hex_digit_value(field[i + 1]) >= 0; ++n) {
          v = v * 16 + pgs_hex_digit_value(field[++i]);
        }
        if (n == 0 || v == 0 || v > 0x7f) return false;
        out += static_cast<char>(v);
        break;
      }
      default: {
        if (e < '0' || e > '7') return false;
        int v = e - '0';
        for (std::size_t n = 1; n < 3 && i + 1 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7'; ++n) {
          v = v * 8 + (field[++i] - '0');
        }
        v &= 0xff;
        if (v == 0 || v > 0x7f) return false;
        out += static_cast<char>(v);
      }
    }
  }
  return true;
}

int pgs_hex_digit_value(char c) { return k_hex_digit_value.value[static_cast<unsigned char>(c)]; }
