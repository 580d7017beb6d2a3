// Locale services of the name rules in place of the Windows ones: case-insensitive comparison
// (ICU default case folding) and the letter and letter-or-digit tests of one UTF-16 unit.
#pragma once

#include <string_view>

// Negative, 0 or positive as a sorts before, equal to or after b, both case-folded; code unit order.
int unicode_compare_nocase(std::u16string_view a, std::u16string_view b);
// A surrogate unit is neither a letter nor a digit.
bool unicode_is_alpha(char16_t unit);
bool unicode_is_alnum(char16_t unit);
