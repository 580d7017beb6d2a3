// Tests of the locale services of the name rules: case-folded comparison and the letter tests.
#include <gtest/gtest.h>

#include <string>

#include "platform/unicode.h"

namespace {

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(UnicodeCompareNocase, OrdersTextsIgnoringCase) {
  const struct {
    const char* name;
    std::u16string a, b;
    int expected;
  } cases[] = {
      {"ascii case", u"YES", u"yes", 0},
      {"german umlaut case", u"\u00C4RGER", u"\u00E4rger", 0},
      {"greek sigma forms", u"\u03A3\u0391", u"\u03C3\u03B1", 0},
      {"cyrillic case", u"\u0416\u0423\u041A", u"\u0436\u0443\u043A", 0},
      {"accent is not case", u"e", u"\u00E9", -1},
      {"prefix sorts first", u"ab", u"ABC", -1},
      {"longer sorts after", u"abc", u"AB", 1},
      {"letters order", u"Apple", u"banana", -1},
      {"empty against empty", u"", u"", 0},
      {"empty sorts first", u"", u"a", -1},
      {"embedded NUL counts", std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), -1},
      // ASCII compares by the lower-case letters, as case folding has it: punctuation between the two cases.
      {"bracket before the letters", u"[", u"A", -1},
      {"underscore before the letters", u"A_B", u"AAB", -1},
      {"ascii tail differs after the same head", u"Name_10", u"NAME_1a", -1},
      // Texts that are not ASCII all through: letters outside ASCII fold to ASCII ones, after an ASCII head too.
      {"long s folds to s", u"\u017Felect", u"SELECT", 0},
      {"kelvin sign folds to k after ascii", u"ab\u212A", u"ABk", 0},
      {"ascii prefix of a longer text", u"abc", u"ABC\u00E9", -1},
      {"sharp s folds to ss", u"STRA\u00DFE", u"strasse", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(unicode_compare_nocase(c.a, c.b)), c.expected) << c.name;
    EXPECT_EQ(sign(unicode_compare_nocase(c.b, c.a)), -c.expected) << c.name << " (swapped)";
  }
}

TEST(UnicodeLetterTests, LettersDigitsAndOthersPerUnit) {
  const struct {
    char16_t unit;
    bool alpha, alnum;
  } cases[] = {
      {u'a', true, true},      {u'Z', true, true},       {u'5', false, true},      {u'_', false, false},
      {u' ', false, false},    {u'$', false, false},     {u'\u00DF', true, true},  {u'\u65E5', true, true},
      {u'\u0661', false, true},  // Arabic-Indic digit one
      {char16_t(0xD83D), false, false},  // a surrogate unit is neither
      {u'\u00B2', false, false},         // superscript two is a number, not a decimal digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_is_alpha(c.unit), c.alpha) << "U+" << std::hex << static_cast<unsigned>(c.unit);
    EXPECT_EQ(unicode_is_alnum(c.unit), c.alnum) << "U+" << std::hex << static_cast<unsigned>(c.unit);
  }
}

}  // namespace
