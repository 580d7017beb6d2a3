// Case-insensitive comparison and letter tests over ICU.
#include "platform/unicode.h"

#include <climits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

int unicode_compare_nocase(std::u16string_view a, std::u16string_view b) {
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
