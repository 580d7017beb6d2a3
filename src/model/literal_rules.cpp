// The literal rules shared by the Oracle and PostgreSQL writers.
#include "model/literal_rules.h"

#include <charconv>
#include <cstdint>

#include "model/ole_variant.h"
#include "toolkit/tk_strings.h"

namespace {

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_hex_digit(char16_t c) { return is_digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

}  // namespace

std::u16string sql_quoted(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'\'';
  for (char16_t c : text) {
    if (c == u'\'') out += u'\'';
    out += c;
  }
  out += u'\'';
  return out;
}

bool is_exact_int32_text(std::u16string_view text) {
  if (text.empty() || text.size() > 11) return false;
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7F) return false;
    narrow += static_cast<char>(c);
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (error != std::errc() || end != narrow.data() + narrow.size()) return false;
  char printed[16];
  const auto printed_end = std::to_chars(printed, printed + sizeof printed, value).ptr;
  return std::string_view(printed, static_cast<std::size_t>(printed_end - printed)) == narrow;
}

bool is_binary_kind(VARTYPE kind) noexcept {
  return kind == VT_BLOB || kind == VT_BLOB_OBJECT || kind == ole_variant::byte_array;
}

std::optional<std::u16string> binary_text_digits(std::u16string_view text) {
  if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (!is_hex_digit(text[i])) return std::nullopt;
    }
    return std::u16string(text.substr(2));
  }
  // Decimal digits without the prefix: taken whole as hex digits, none of the data dropped.
  if (text.size() < 2) return std::nullopt;
  for (char16_t c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  return std::u16string(text);
}

bool fits_column_size(std::u16string_view text, int size, bool size_in_bytes) noexcept {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool pair = tk_is_high_surrogate(unit) && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (!size_in_bytes) {
      used += 1;
    } else if (pair) {
      used += 4;
    } else {
      used += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    if (pair) ++i;
  }
  return used <= static_cast<std::size_t>(size < 0 ? 0 : size);
}

std::u16string cut_to_size(std::u16string_view text, int size) {
  if (size <= 0) return std::u16string(text);
  return tk_cut(text, static_cast<std::size_t>(size));
}

std::u16string_view trim_blanks(std::u16string_view text) noexcept {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}
