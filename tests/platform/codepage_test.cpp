// Tests of the code-page layer: the exact UTF-8 <-> UTF-16 codec, malformed input, and ANSI code sets
// other than UTF-8 through iconv with plain replacement.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"

namespace {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

std::string units(std::u16string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t u : text) {
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(u >> shift) & 15];
    out += ' ';
  }
  return out;
}

struct decode_case {
  const char* name;
  std::string utf8;
  std::u16string expected;
};

TEST(Utf8ToUtf16, DecodesValidAndReplacesEachMaximalInvalidSubpart) {
  const decode_case cases[] = {
      {"empty", "", u""},
      {"ascii", "Kestrova", u"Kestrova"},
      {"two and three bytes", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", u"Gr\u00FC\u00DFe \u20AC"},
      {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"embedded NUL is kept by the codec", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"overlong two-byte lead", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut three-byte sequence at the end", "\xE2\x82", u"\uFFFD"},
      {"cut sequence before ASCII", "\xE2\x82" "A", u"\uFFFDA"},
      {"cut four-byte sequence before ASCII", "\xF0\x9F\x98x", u"\uFFFDx"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"byte FF", "\xFF", u"\uFFFD"},
      {"mixed sample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(units(utf8_to_utf16(c.utf8)), units(c.expected)) << c.name;
  }
}

struct encode_case {
  const char* name;
  std::u16string utf16;
  std::string expected;
};

TEST(Utf16ToUtf8, EncodesValidAndReplacesLoneSurrogates) {
  const encode_case cases[] = {
      {"empty", u"", ""},
      {"umlauts", u"Gr\u00FC\u00DFe", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"boundaries", u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDE00)) + u"b", "\xEF\xBF\xBD" "b"},
      {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high surrogate before a letter", std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(utf16_to_utf8(c.utf16)), hex(c.expected)) << c.name;
  }
}

TEST(Utf8Codec, EveryCodePointSurvivesTheRoundTrip) {
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u16string one;
    if (cp < 0x10000) {
      one.push_back(static_cast<char16_t>(cp));
    } else {
      one.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      one.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    const std::u16string back = utf8_to_utf16(utf16_to_utf8(one));
    if (back != one) {
      ADD_FAILURE() << "code point " << static_cast<unsigned long>(cp) << " came back as " << units(back);
      return;
    }
  }
}

TEST(CodepageNames, AsciiAndUtf8CodeSetsUseTheCodec) {
  const struct {
    const char* codeset;
    bool utf8;
  } cases[] = {
      {"UTF-8", true},   {"utf8", true},        {"ANSI_X3.4-1968", true}, {"ASCII", true},  {"US-ASCII", true},
      {"POSIX", true},   {"ISO-8859-1", false}, {"CP1252", false},        {"EUC-JP", false}, {"UTF-16", false},
  };
  for (const auto& c : cases) EXPECT_EQ(codepage_is_utf8(c.codeset), c.utf8) << c.codeset;
}

TEST(CodepageNames, CodePageNumbersNameTheirCodeSets) {
  codepage_pin_ansi("ISO-8859-1");
  EXPECT_EQ(codepage_codeset(-1), "ISO-8859-1");
  EXPECT_EQ(codepage_codeset(0), "ISO-8859-1");
  EXPECT_EQ(codepage_codeset(3), "ISO-8859-1");
  EXPECT_EQ(codepage_codeset(65001), "UTF-8");
  EXPECT_EQ(codepage_codeset(1252), "CP1252");
  codepage_pin_ansi("");
}

TEST(CodepageAnsi, LocaleCodeSetIsFoundWithoutChangingTheProcessLocale) {
  // Each child starts with no code set found yet, so it reads its own environment.
  const struct {
    const char* lc_all;
    const char* expected;
  } cases[] = {
      {"C.UTF-8", "UTF-8"},
      {"C", "ANSI_X3.4-1968"},
      {"xx_YY.ISO-8859-15@euro", "ISO-8859-15"},  // not installed: the code set comes from the name
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ::setenv("LC_ALL", c.lc_all, 1);
          std::_Exit(codepage_ansi() == c.expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.lc_all;
  }
}

struct ansi_case {
  const char* name;
  const char* codeset;
  std::u16string wide;
  std::string narrow;
};

TEST(CodepageEncode, CharactersTheCodeSetLacksBecomeOneQuestionMarkEach) {
  const ansi_case cases[] = {
      {"latin1 umlauts", "ISO-8859-1", u"Gr\u00FC\u00DFe", "Gr\xFC\xDF" "e"},
      {"latin1 lacks CJK", "ISO-8859-1", u"a\u65E5b", "a?b"},
      {"a pair is one character", "ISO-8859-1", u"x\U0001F600y", "x?y"},
      {"lone surrogate", "ISO-8859-1", std::u16string{u'a', char16_t(0xD800), u'b'}, "a?b"},
      {"no best fit for a fullwidth quote", "CP1252", u"\uFF07OR\uFF3C", "?OR?"},
      {"cp1252 euro", "CP1252", u"\u20AC5", "\x80" "5"},
      {"empty", "CP1252", u"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    ASSERT_EQ(codepage_encode(c.codeset, c.wide, out), 0) << c.name;
    EXPECT_EQ(hex(out), hex(c.narrow)) << c.name;
  }
}

TEST(CodepageDecode, BytesTheCodeSetCannotDecodeBecomeReplacements) {
  const ansi_case cases[] = {
      {"latin1 every byte decodes", "ISO-8859-1", u"Gr\u00FC\u00DFe\u00FF", "Gr\xFC\xDF" "e\xFF"},
      {"cp1252 undefined byte", "CP1252", u"a\uFFFDb", "a\x81" "b"},
      {"cp1252 euro", "CP1252", u"\u20AC", "\x80"},
      {"euc-jp cut at the end", "EUC-JP", u"a\uFFFD", "a\xA4"},
      {"euc-jp whole character", "EUC-JP", u"\u3042", "\xA4\xA2"},
  };
  for (const auto& c : cases) {
    std::u16string out = u"stale";
    ASSERT_EQ(codepage_decode(c.codeset, c.narrow, out), 0) << c.name;
    EXPECT_EQ(units(out), units(c.wide)) << c.name;
  }
}

TEST(CodepageErrors, AnUnknownCodeSetFailsWithErrnoAndLeavesNoText) {
  std::string narrow = "stale";
  EXPECT_EQ(codepage_encode("NO-SUCH-CODESET", u"abc", narrow), EINVAL);
  EXPECT_TRUE(narrow.empty());
  std::u16string wide = u"stale";
  EXPECT_EQ(codepage_decode("NO-SUCH-CODESET", "abc", wide), EINVAL);
  EXPECT_TRUE(wide.empty());
}

TEST(CodepageAnsi, PinnedCodeSetWinsUntilReleased) {
  const std::string from_locale = codepage_ansi();
  codepage_pin_ansi("CP1252");
  EXPECT_EQ(codepage_ansi(), "CP1252");
  codepage_pin_ansi("");
  EXPECT_EQ(codepage_ansi(), from_locale);
}

}  // namespace
