// Text conversions between ANSI, UTF-8 and UTF-16, trimming, cutting, splitting, names as they are shown and the
// two thin string classes.
#include "toolkit/tk_strings.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/unicode.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"

namespace {

// Every conversion takes the text up to its first NUL.
std::string_view up_to_nul(const std::string& text) {
  return std::string_view(text.data(), std::min(text.size(), std::strlen(text.c_str())));
}

std::u16string_view up_to_nul(const std::u16string& text) {
  const auto nul = text.find(u'\0');
  return std::u16string_view(text).substr(0, nul);
}

template <class String>
String trim_left(const String& text) {
  const auto first = text.find_first_not_of(' ');
  return first == String::npos ? String() : text.substr(first);
}

template <class String>
String trim_right(const String& text) {
  if (text.empty()) return String();
  const auto last = text.find_last_not_of(' ');
  if (last == String::npos) {
    tk_log(1, "Special processing for all-spaces-string");
    return String();
  }
  return text.substr(0, last + 1);
}

// The escape that shows a control character, or an empty text for a character shown as it is.
std::string_view shown_escape(char32_t c, char (&buffer)[8]) {
  switch (c) {
    case U'\n':
      return "\\n";
    case U'\r':
      return "\\r";
    case U'\t':
      return "\\t";
    default:
      break;
  }
  const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  if (!control && c != 0x2028 && c != 0x2029) return std::string_view();
  static const char digits[] = "0123456789ABCDEF";
  const int width = control ? 2 : 4;
  buffer[0] = '\\';
  buffer[1] = control ? 'x' : 'u';
  for (int i = 0; i < width; ++i) buffer[2 + i] = digits[(c >> (4 * (width - 1 - i))) & 0x0F];
  return std::string_view(buffer, static_cast<std::size_t>(2 + width));
}

}  // namespace

std::u16string tk_to_unicode(const std::string& ansi) {
  std::u16string out;
  if (const int error = codepage_decode(codepage_ansi(), up_to_nul(ansi), out); error != 0) {
    throw tk_exception_ex("Cannot convert to UNICODE string: ", 0, error);
  }
  return out;
}

std::u16string tk_from_utf8(const std::string& utf8) { return utf8_to_utf16(up_to_nul(utf8)); }

std::string tk_to_ansi(const std::u16string& wide, int code_page) {
  std::string out;
  if (const int error = codepage_encode(codepage_codeset(code_page), up_to_nul(wide), out); error != 0) {
    throw tk_exception_ex("Cannot convert to ANSI string: ", 0, error);
  }
  return out;
}

std::string tk_to_utf8(const std::u16string& wide) { return utf16_to_utf8(up_to_nul(wide)); }

std::u16string tk_a2w(const std::string& ansi) noexcept {
  std::u16string out;
  // An unusable code set leaves the text to the UTF-8 codec: some text is better than none.
  if (codepage_decode(codepage_ansi(), up_to_nul(ansi), out) != 0) out = utf8_to_utf16(up_to_nul(ansi));
  return out;
}

std::string tk_w2a(const std::u16string& wide) noexcept {
  std::string out;
  if (codepage_encode(codepage_ansi(), up_to_nul(wide), out) != 0) out = utf16_to_utf8(up_to_nul(wide));
  return out;
}

std::string tk_ansi_to_utf8(const std::string& ansi) noexcept { return utf16_to_utf8(tk_a2w(ansi)); }

bool tk_to_unicode_buf(const char* text, std::unique_ptr<char16_t[]>& holder) {
  if (text == nullptr) return false;
  std::u16string out;
  const int error = codepage_decode(codepage_ansi(), text, out);
  if (error != 0) out.clear();
  // Sized to the result, so no text is too long for its buffer; a failure leaves an empty text.
  auto array = std::make_unique<char16_t[]>(out.size() + 1);
  std::copy(out.begin(), out.end(), array.get());
  holder = std::move(array);
  return error == 0;
}

bool tk_to_ansi_buf(const char16_t* text, std::unique_ptr<char[]>& holder) {
  if (text == nullptr) return false;
  std::string out;
  const int error = codepage_encode(codepage_ansi(), std::u16string_view(text), out);
  if (error != 0) out.clear();
  auto array = std::make_unique<char[]>(out.size() + 1);
  std::copy(out.begin(), out.end(), array.get());
  holder = std::move(array);
  return error == 0;
}

void tk_bytes_to_hex(int length, const unsigned char* data, char* out) {
  if (out == nullptr) throw tk_mail_assertion(tk_checks::hex_null_output);
  TK_ASSERT(data != nullptr || length <= 0);
  static const char digits[] = "0123456789ABCDEF";
  char* p = out;
  for (int i = 0; i < length; ++i) {
    *p++ = digits[data[i] >> 4];
    *p++ = digits[data[i] & 0x0F];
  }
  *p = '\0';
}

std::string tk_trim_left(const std::string& text) { return trim_left(text); }
std::string tk_trim_right(const std::string& text) { return trim_right(text); }
std::string tk_trim(const std::string& text) { return tk_trim_left(tk_trim_right(text)); }
std::u16string tk_trim_left(const std::u16string& text) { return trim_left(text); }
std::u16string tk_trim_right(const std::u16string& text) { return trim_right(text); }
std::u16string tk_trim(const std::u16string& text) { return tk_trim_left(tk_trim_right(text)); }

bool tk_is_high_surrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

std::size_t tk_cut_length(std::u16string_view text, std::size_t units) noexcept {
  if (units >= text.size()) return text.size();
  if (units > 0 && tk_is_high_surrogate(text[units - 1])) return units - 1;
  return units;
}

std::u16string tk_cut(std::u16string_view text, std::size_t units) {
  return std::u16string(text.substr(0, tk_cut_length(text, units)));
}

std::u16string tk_shown_name(std::u16string_view name) {
  std::u16string shown;
  shown.reserve(name.size());
  char buffer[8];
  for (const char16_t unit : name) {
    const std::string_view escape = shown_escape(unit, buffer);
    if (escape.empty()) {
      shown += unit;
    } else {
      shown.append(escape.begin(), escape.end());
    }
  }
  return shown;
}

std::vector<std::u16string> tk_split(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> pieces;
  if (text.empty()) return pieces;
  const std::u16string_view whole = up_to_nul(text);
  std::size_t start = 0;
  for (;;) {
    const auto at = whole.find(separator, start);
    pieces.emplace_back(whole.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start));
    if (at == std::u16string_view::npos) break;
    start = at + 1;
  }
  return pieces;
}

int tk_compare_nocase(const std::string& a, const std::string& b) {
  return unicode_compare_nocase(tk_a2w(a), tk_a2w(b));
}

int tk_compare_nocase(const std::u16string& a, const std::u16string& b) { return unicode_compare_nocase(a, b); }

bool tk_equal_nocase(const std::u16string& a, const std::u16string& b) { return unicode_compare_nocase(a, b) == 0; }

bool tk_is_alpha(char16_t c) { return unicode_is_alpha(c); }

bool tk_is_alnum(char16_t c) { return unicode_is_alnum(c); }

std::u16string tk_wstring::to_lower() {
  tk_wlog(1, u"tk_wstring::to_lower(%s)", static_cast<const std::u16string&>(*this));
  for (char16_t& c : *this) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return *this;
}

std::u16string tk_wstring::to_upper() {
  tk_wlog(1, u"tk_wstring::to_upper(%s)", static_cast<const std::u16string&>(*this));
  for (char16_t& c : *this) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return *this;
}

std::u16string tk_wstring::replace_all(const std::u16string& what, const std::u16string& with) {
  tk_wlog(1, u"tk_wstring::replace_all(%s,%s)", what, with);
  // An empty pattern matches everywhere and would never end: nothing to replace.
  if (what.empty()) return *this;
  size_type from = 0;
  for (;;) {
    const size_type at = find(what, from);
    if (at == npos) break;
    replace(at, what.size(), with);
    // The next search starts one past the occurrence or behind the inserted text, whichever is later.
    from = std::max(at + 1, at + with.size());
  }
  return *this;
}

int tk_string::compare_nocase(const std::string& other) const { return tk_compare_nocase(*this, other); }
