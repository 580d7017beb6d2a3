// Case-insensitive comparison and letter tests over ICU.
#include "platform/unicode.h"

#include <climits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace {

char16_t fold_ascii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

bool is_ascii(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (unit >= 0x80) return false;
  }
  return true;
}

}  // namespace

int unicode_compare_nocase(std::u16string_view a, std::u16string_view b) {
  // Names are compared by the thousand in a run of many tables, and most are ASCII, which case folding
  // changes in the letters A-Z alone: those are compared here, as ICU would, up to the first unit that is not
  // ASCII, from which on ICU compares the whole texts.
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  for (; i < common && a[i] < 0x80 && b[i] < 0x80; ++i) {
    const char16_t x = fold_ascii(a[i]);
    const char16_t y = fold_ascii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i == common && is_ascii(a.substr(i)) && is_ascii(b.substr(i))) {
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  // ICU takes int32_t lengths; names and messages are far below that, longer texts compare by their head.
  const auto length = [](std::u16string_view s) {
    return static_cast<int32_t>(s.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : s.size());
  };
  UErrorCode status = U_ZERO_ERROR;
  const int32_t result =
      u_strCaseCompare(a.data(), length(a), b.data(), length(b), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return a.compare(b);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool unicode_is_alpha(char16_t unit) { return u_isalpha(unit) != 0; }

bool unicode_is_alnum(char16_t unit) { return u_isalnum(unit) != 0; }
