// Parameter texts and COPY text fields of row values.
#include "postgres/pgs_row_values.h"

#include <charconv>

#include "toolkit/tk_strings.h"

namespace {

bool is_binary_kind(VARTYPE kind) {
  return kind == VT_BLOB || kind == VT_BLOB_OBJECT || kind == ole_variant::byte_array;
}

bool is_hex_digit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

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

std::string pgs_bytea_hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(2 + 2 * size, '\0');
  out[0] = '\\';
  out[1] = 'x';
  for (std::size_t i = 0; i < size; ++i) {
    out[2 + 2 * i] = digits[data[i] >> 4];
    out[3 + 2 * i] = digits[data[i] & 0x0F];
  }
  return out;
}

std::optional<std::string> pgs_param_text(const ole_variant& value, VARTYPE kind) {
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
  std::u16string text = value.to_wstring();
  if (text.empty()) {
    if (kind == VT_BSTR) return std::string();
    return std::nullopt;
  }
  // A time of day alone prints behind a zero date, which no PostgreSQL type accepts.
  static const std::u16string zero_date = u"0000-00-00 ";
  if (value.vartype() == VT_DATE && text.starts_with(zero_date)) text.erase(0, zero_date.size());
  return tk_to_utf8(text);
}

std::string pgs_copy_field(const std::optional<std::string>& text) {
  if (!text) return "\\N";
  std::string out;
  out.reserve(text->size() + 8);
  for (char c : *text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          // Any other control character as a three-digit octal escape, which COPY turns back into the byte.
          out += '\\';
          out += static_cast<char>('0' + (u >> 6));
          out += static_cast<char>('0' + ((u >> 3) & 7));
          out += static_cast<char>('0' + (u & 7));
        } else {
          out += c;
        }
    }
  }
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
