// Tests of the text helpers: conversions between ANSI, UTF-8 and UTF-16, buffer conversions, hex, trimming,
// splitting, cutting without halving a surrogate pair, names shown with their control characters escaped, ASCII case
// mapping, replacement and case-insensitive comparison.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "support/test_env.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

// Pins the ANSI code set for one test.
class pinned_ansi {
 public:
  explicit pinned_ansi(const char* codeset) { codepage_pin_ansi(codeset); }
  ~pinned_ansi() { codepage_pin_ansi(""); }
};

const std::string gruesse_utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
const std::u16string gruesse = u"Gr\u00FC\u00DFe";

TEST(Conversions, Utf8RoundTripsAndStopsAtTheFirstNul) {
  EXPECT_EQ(tk_to_utf8(gruesse), gruesse_utf8);
  EXPECT_EQ(tk_to_utf8(gruesse).size(), 7u);
  EXPECT_EQ(tk_from_utf8(gruesse_utf8), gruesse);
  EXPECT_EQ(tk_to_utf8(u""), "");
  EXPECT_EQ(tk_from_utf8(""), u"");
  EXPECT_EQ(tk_to_utf8(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(tk_from_utf8(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(tk_from_utf8("a\xC0z"), u"a\uFFFDz");
  EXPECT_EQ(tk_to_utf8(std::u16string{u'a', char16_t(0xDC00)}), "a\xEF\xBF\xBD");
}

TEST(Conversions, AnsiFollowsTheCodeSetAndReplacesWhatItCannotHold) {
  const struct {
    const char* name;
    const char* codeset;
    std::u16string wide;
    std::string ansi;       // wide -> ANSI
    std::u16string back;    // ANSI -> wide
  } cases[] = {
      {"utf-8 locale", "UTF-8", gruesse + u"\u65E5", gruesse_utf8 + "\xE6\x97\xA5", gruesse + u"\u65E5"},
      {"plain C locale is taken as UTF-8", "ANSI_X3.4-1968", gruesse, gruesse_utf8, gruesse},
      {"latin1", "ISO-8859-1", gruesse, "Gr\xFC\xDF" "e", gruesse},
      {"latin1 lacks CJK", "ISO-8859-1", u"a\u65E5", "a?", u"a?"},
      {"cp1252 euro", "CP1252", u"\u20AC", "\x80", u"\u20AC"},
      {"embedded NUL ends the text", "ISO-8859-1", std::u16string(u"x\0y", 3), "x", u"x"},
  };
  for (const auto& c : cases) {
    pinned_ansi pin(c.codeset);
    EXPECT_EQ(tk_to_ansi(c.wide), c.ansi) << c.name;
    EXPECT_EQ(tk_w2a(c.wide), c.ansi) << c.name;
    EXPECT_EQ(tk_to_unicode(c.ansi), c.back) << c.name;
    EXPECT_EQ(tk_a2w(c.ansi), c.back) << c.name;
  }
}

TEST(Conversions, ExplicitCodePagesAndUnusableCodeSets) {
  pinned_ansi pin("ISO-8859-1");
  EXPECT_EQ(tk_to_ansi(gruesse, 65001), gruesse_utf8);
  EXPECT_EQ(tk_to_ansi(u"\u20AC", 1252), "\x80");
  EXPECT_EQ(tk_to_ansi(gruesse, -1), "Gr\xFC\xDF" "e");
  try {
    tk_to_ansi(u"x", 424242);
    ADD_FAILURE() << "an unknown code page converted";
  } catch (const tk_exception_ex& e) {
    EXPECT_EQ(e.message(), std::string("Cannot convert to ANSI string: ") + std::strerror(EINVAL));
    EXPECT_EQ(e.code(), static_cast<unsigned>(EINVAL));
    EXPECT_EQ(e.level(), 0);
  }
}

TEST(Conversions, AnUnusableAnsiCodeSetThrowsFromTheThrowingFormsOnly) {
  pinned_ansi pin("NO-SUCH-CODESET");
  EXPECT_THROW(tk_to_unicode("abc"), tk_exception_ex);
  try {
    tk_to_unicode("abc");
  } catch (const tk_exception_ex& e) {
    EXPECT_EQ(e.message(), std::string("Cannot convert to UNICODE string: ") + std::strerror(EINVAL));
  }
  EXPECT_THROW(tk_to_ansi(u"abc"), tk_exception_ex);
  // The forms for messages and logs still give the text.
  EXPECT_EQ(tk_a2w(gruesse_utf8), gruesse);
  EXPECT_EQ(tk_w2a(gruesse), gruesse_utf8);
  std::unique_ptr<char[]> narrow;
  EXPECT_FALSE(tk_to_ansi_buf(u"abc", narrow));
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow.get(), "");
}

TEST(BufferConversions, NullLeavesTheHolderAndTextsOfAnyLengthFit) {
  pinned_ansi pin("UTF-8");
  std::unique_ptr<char16_t[]> wide(new char16_t[2]{u'k', 0});
  EXPECT_FALSE(tk_to_unicode_buf(nullptr, wide));
  EXPECT_EQ(std::u16string(wide.get()), u"k");
  std::unique_ptr<char[]> narrow(new char[2]{'k', 0});
  EXPECT_FALSE(tk_to_ansi_buf(nullptr, narrow));
  EXPECT_STREQ(narrow.get(), "k");

  ASSERT_TRUE(tk_to_unicode_buf(gruesse_utf8.c_str(), wide));
  EXPECT_EQ(std::u16string(wide.get()), gruesse);
  // Three bytes per character: more than twice the length, which a buffer of 2 x length + 2 would not hold.
  const std::u16string cjk(50, u'\u65E5');
  ASSERT_TRUE(tk_to_ansi_buf(cjk.c_str(), narrow));
  EXPECT_EQ(std::string(narrow.get()), tk_to_utf8(cjk));
  ASSERT_TRUE(tk_to_ansi_buf(u"", narrow));
  EXPECT_STREQ(narrow.get(), "");
}

TEST(BytesToHex, UppercaseDigitsHighHalfFirstAndANul) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F, 0xFF, 0x10};
  const struct {
    const char* name;
    int length;
    std::string expected;
  } cases[] = {
      {"three bytes", 3, "00AB7F"},
      {"all five", 5, "00AB7FFF10"},
      {"none", 0, ""},
  };
  for (const auto& c : cases) {
    std::string out(2 * 5 + 1, '#');
    tk_bytes_to_hex(c.length, bytes, out.data());
    EXPECT_EQ(std::string(out.c_str()), c.expected) << c.name;
  }
  try {
    tk_bytes_to_hex(3, bytes, nullptr);
    ADD_FAILURE() << "null output accepted";
  } catch (const tk_mail_assertion& e) {
    EXPECT_EQ(e.message(), "Internal error: \ncode=" + tk_mail_assertion::location_code("tk_utils", 781));
  }
}

TEST(Trim, OnlyBlanksAreTrimmed) {
  const struct {
    const char* name;
    std::string text, left, right, both;
  } cases[] = {
      {"empty", "", "", "", ""},
      {"four blanks", "    ", "", "", ""},
      {"both sides", "  ab c  ", "ab c  ", "  ab c", "ab c"},
      {"tab stays", "\tx", "\tx", "\tx", "\tx"},
      {"trailing tab stays", "x \t", "x \t", "x \t", "x \t"},
      {"newline stays", " x\n ", "x\n ", " x\n", "x\n"},
      {"nothing to trim", "abc", "abc", "abc", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tk_trim_left(c.text), c.left) << c.name;
    EXPECT_EQ(tk_trim_right(c.text), c.right) << c.name;
    EXPECT_EQ(tk_trim(c.text), c.both) << c.name;
    const std::u16string wide(c.text.begin(), c.text.end());
    EXPECT_EQ(tk_to_utf8(tk_trim_left(wide)), c.left) << c.name << " (wide)";
    EXPECT_EQ(tk_to_utf8(tk_trim_right(wide)), c.right) << c.name << " (wide)";
    EXPECT_EQ(tk_to_utf8(tk_trim(wide)), c.both) << c.name << " (wide)";
  }
  // The wide trims keep non-ASCII blanks such as the no-break space.
  EXPECT_EQ(tk_trim(u"\u00A0a "), u"\u00A0a");
}

TEST(Trim, AllBlankTextIsLoggedAtLevelOne) {
  temp_dir dir;
  scoped_logger log(dir.file("trim.log"), true, 1, false);
  EXPECT_EQ(tk_trim_right(std::string("    ")), "");
  EXPECT_EQ(read_file_bytes(dir.file("trim.log")), "Special processing for all-spaces-string\r\n");
}

TEST(Split, PiecesBetweenSeparatorsKeepEmptyOnes) {
  const struct {
    const char* name;
    std::u16string text;
    char16_t separator;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {"three numbers", u"1.2.3", u'.', {u"1", u"2", u"3"}},
      {"empty text", u"", u',', {}},
      {"empty middle", u"a,,b", u',', {u"a", u"", u"b"}},
      {"trailing separator", u"a,", u',', {u"a", u""}},
      {"lone separator", u",", u',', {u"", u""}},
      {"no separator", u"abc", u',', {u"abc"}},
      {"NUL ends the text", std::u16string(u"a,b\0,c", 6), u',', {u"a", u"b"}},
      {"non-ASCII separator", u"x\u00B7y", u'\u00B7', {u"x", u"y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tk_split(c.text, c.separator), c.pieces) << c.name;
}

TEST(Cut, NeverLeavesHalfASurrogatePairBehind) {
  // U+1F600 is the pair D83D DE00.
  const std::u16string pair = u"\U0001F600";
  const std::u16string lone_high(1, char16_t{0xD83D});
  const std::u16string lone_low(1, char16_t{0xDE00});
  const struct {
    const char* name;
    std::u16string text;
    std::size_t units;
    std::size_t length;
  } cases[] = {
      {"plain text", u"abcdef", 3, 3},
      {"cut at 0", u"abc", 0, 0},
      {"cut at 0 before a pair", pair + u"x", 0, 0},
      {"cut at the end", u"abc", 3, 3},
      {"cut beyond the end", u"abc", 10, 3},
      {"empty text", u"", 5, 0},
      {"cut before a pair", u"ab" + pair, 2, 2},
      {"cut inside a pair", u"ab" + pair + u"c", 3, 2},
      {"cut after a pair", u"ab" + pair + u"c", 4, 4},
      {"cut inside the first of two pairs", pair + pair, 1, 0},
      {"cut between two pairs", pair + pair, 2, 2},
      {"pair kept whole at the end", u"ab" + pair, 4, 4},
      {"pair kept whole beyond the end", u"ab" + pair, 9, 4},
      {"lone high surrogate at the cut", u"a" + lone_high + u"bc", 2, 1},
      {"lone high surrogate ending a text kept whole", u"a" + lone_high, 2, 2},
      {"lone low surrogate at the cut", u"a" + lone_low + u"bc", 2, 2},
      {"lone low surrogate first", lone_low + u"bc", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tk_cut_length(c.text, c.units), c.length) << c.name;
    EXPECT_EQ(tk_cut(c.text, c.units), c.text.substr(0, c.length)) << c.name;
  }
  EXPECT_TRUE(tk_is_high_surrogate(0xD800));
  EXPECT_TRUE(tk_is_high_surrogate(0xDBFF));
  EXPECT_FALSE(tk_is_high_surrogate(0xD7FF));
  EXPECT_FALSE(tk_is_high_surrogate(0xDC00));
}

// Each control character and line separator becomes a readable escape; every other character stays, the
// backslash and quotes included.
TEST(ShownName, ControlCharactersAndLineSeparatorsAreEscapedAndNothingElse) {
  const struct {
    const char* name;
    std::u16string text;
    std::u16string shown;
  } cases[] = {
      {"plain name", u"EMP", u"EMP"},
      {"empty name", u"", u""},
      {"line feed", u"A\nB", u"A\\nB"},
      {"carriage return and tab", u"\rA\t", u"\\rA\\t"},
      {"NUL", std::u16string(u"A\0B", 3), u"A\\x00B"},
      {"other C0 characters", u"\x01\x1B[2J\x1F", u"\\x01\\x1B[2J\\x1F"},
      {"DEL", u"A\x7F", u"A\\x7F"},
      {"C1 characters", u"\u0080 \u0085 \u009B \u009F", u"\\x80 \\x85 \\x9B \\x9F"},
      {"line and paragraph separators", u"A\u2028B\u2029", u"A\\u2028B\\u2029"},
      {"blank, and the characters around the controls", u" ~\u00A0\u00FF\u2027\u202A",
       u" ~\u00A0\u00FF\u2027\u202A"},
      {"backslash and quotes stay", u"a\\n'\"", u"a\\n'\""},
      {"non-ASCII letters and a surrogate pair", u"Gr\u00FC\u00DFe\U0001F600", u"Gr\u00FC\u00DFe\U0001F600"},
      {"a forged line", u"A\nThe run ended whole: every chosen table and query landed.\n",
       u"A\\nThe run ended whole: every chosen table and query landed.\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(tk_shown_name(c.text), c.shown) << c.name;
}

TEST(WideString, CaseMappingChangesOnlyAsciiLettersInPlace) {
  const struct {
    const char* name;
    std::u16string text, lower, upper;
  } cases[] = {
      {"umlaut stays", u"\u00C4BC", u"\u00C4bc", u"\u00C4BC"},
      {"empty", u"", u"", u""},
      {"mixed", u"Table_1 x", u"table_1 x", u"TABLE_1 X"},
      {"greek stays", u"\u03A3\u03C3", u"\u03A3\u03C3", u"\u03A3\u03C3"},
      {"sharp s stays", u"stra\u00DFe", u"stra\u00DFe", u"STRA\u00DFE"},
  };
  for (const auto& c : cases) {
    tk_wstring lower(c.text);
    EXPECT_EQ(lower.to_lower(), c.lower) << c.name;
    EXPECT_EQ(static_cast<const std::u16string&>(lower), c.lower) << c.name << ": changed in place";
    tk_wstring upper(c.text);
    EXPECT_EQ(upper.to_upper(), c.upper) << c.name;
    EXPECT_EQ(static_cast<const std::u16string&>(upper), c.upper) << c.name << ": changed in place";
  }
}

TEST(WideString, ReplaceAllResumesBehindTheLaterOfNextCharacterAndInsertedText) {
  const struct {
    const char* name;
    std::u16string text, what, with, expected;
  } cases[] = {
      {"bracket to quote", u"[a].[b]", u"[", u"\"", u"\"a].\"b]"},
      {"a to aa ends", u"aa", u"a", u"aa", u"aaaa"},
      {"removal skips the next character", u"aa", u"a", u"", u"a"},
      {"removal of spaced occurrences", u"a-b-c", u"-", u"", u"abc"},
      {"longer pattern", u"xyzxyz", u"yz", u"Q", u"xQxQ"},
      {"no occurrence", u"abc", u"d", u"e", u"abc"},
      {"empty pattern changes nothing", u"abc", u"", u"x", u"abc"},
      {"empty text", u"", u"a", u"b", u""},
  };
  for (const auto& c : cases) {
    tk_wstring s(c.text);
    EXPECT_EQ(s.replace_all(c.what, c.with), c.expected) << c.name;
    EXPECT_EQ(static_cast<const std::u16string&>(s), c.expected) << c.name << ": changed in place";
  }
}

TEST(CompareNocase, NarrowAndWideIgnoreCaseUnderTheLocale) {
  pinned_ansi pin("UTF-8");
  EXPECT_EQ(tk_string("YES").compare_nocase("yes"), 0);
  EXPECT_LT(tk_string("apple").compare_nocase("Banana"), 0);
  EXPECT_GT(tk_string("b").compare_nocase("A"), 0);
  EXPECT_EQ(tk_compare_nocase(std::string("\xC3\x84rger"), std::string("\xC3\xA4RGER")), 0);
  EXPECT_EQ(tk_compare_nocase(std::u16string(u"\u00C4rger"), std::u16string(u"\u00E4RGER")), 0);
  EXPECT_TRUE(tk_equal_nocase(u"Kunden", u"KUNDEN"));
  EXPECT_FALSE(tk_equal_nocase(u"Kunde", u"KUNDEN"));
  EXPECT_FALSE(tk_equal_nocase(u"e", u"\u00E9"));
}

TEST(CompareNocase, NarrowTextIsReadInTheAnsiCodeSet) {
  pinned_ansi pin("ISO-8859-1");
  EXPECT_EQ(tk_string("\xC4rger").compare_nocase("\xE4RGER"), 0);
}

TEST(LetterTests, FollowTheUnicodeCategories) {
  EXPECT_TRUE(tk_is_alpha(u'\u00E9'));
  EXPECT_FALSE(tk_is_alpha(u'7'));
  EXPECT_TRUE(tk_is_alnum(u'7'));
  EXPECT_FALSE(tk_is_alnum(u'#'));
  EXPECT_FALSE(tk_is_alpha(char16_t(0xD800)));
}

}  // namespace
