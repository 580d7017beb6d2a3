// Row values on their way to PostgreSQL: parameter texts by column kind and COPY text fields and lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/ole_variant.h"
#include "model/udb_field.h"
#include "postgres/pgs_row_values.h"

namespace {

struct param_case {
  const char* what;
  ole_variant value;
  VARTYPE column;
  std::optional<std::string> expected;
};

TEST(PgsParamText, FollowsTheLiteralOfTheColumnKind) {
  const unsigned char bytes[] = {0x00, 0x7F, 0xFF, 0x10};
  const param_case cases[] = {
      {"empty text into text", ole_variant(std::u16string()), VT_BSTR, std::string()},
      {"no value into text is NULL", ole_variant(), VT_BSTR, std::nullopt},
      {"source NULL into text", ole_variant::null_value(), VT_BSTR, std::nullopt},
      {"source NULL into integer", ole_variant::null_value(), VT_I4, std::nullopt},
      {"source NULL into bytea", ole_variant::null_value(), VT_BLOB, std::nullopt},
      {"source NULL into date", ole_variant::null_value(), VT_DATE, std::nullopt},
      {"null into integer", ole_variant(), VT_I4, std::nullopt},
      {"empty text into integer", ole_variant(std::u16string()), VT_I4, std::nullopt},
      {"null into date", ole_variant(), VT_DATE, std::nullopt},
      {"text kept whole", ole_variant(u"O'Brien \\ \"x\"\t\n"), VT_BSTR, std::string("O'Brien \\ \"x\"\t\n")},
      {"non-ASCII as UTF-8", ole_variant(u"\u00e4\u20ac\U0001F600"), VT_BSTR, std::string("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80")},
      {"number as it prints", ole_variant(42), VT_I4, std::string("42")},
      {"text aimed at an integer stays one value", ole_variant(u"1); DROP TABLE x; --"), VT_I4,
       std::string("1); DROP TABLE x; --")},
      {"bytes as bytea hex", ole_variant(sizeof bytes, bytes), VT_BLOB, std::string("\\x007fff10")},
      {"empty byte array is an empty bytea", ole_variant(0, nullptr), VT_BLOB, std::string("\\x")},
      {"null into bytea", ole_variant(), VT_BLOB, std::nullopt},
      {"0x alone into bytea is empty", ole_variant(u"0x"), VT_BLOB, std::string("\\x")},
      {"0x text into bytea", ole_variant(u"0xA1b2"), VT_BLOB, std::string("\\xA1b2")},
      {"digits into bytea", ole_variant(u"1234"), VT_BLOB, std::string("\\x1234")},
      {"other text into bytea is empty", ole_variant(u"0xZZ"), VT_BLOB, std::string()},
      {"one character into bytea is empty", ole_variant(u"7"), VT_BLOB, std::string()},
      {"bytes into a text column as 0x text", ole_variant(sizeof bytes, bytes), VT_BSTR, std::string("0x007FFF10")},
      {"date and time", ole_variant(SYSTEMTIME{2024, 3, 0, 1, 10, 20, 30, 123}, 456), VT_DATE,
       std::string("2024-03-01 10:20:30.123456")},
      {"time of day without a zero date", ole_variant(SYSTEMTIME{0, 0, 0, 0, 10, 20, 30, 0}), VT_DATE,
       std::string("10:20:30")},
      {"float to its last bit", ole_variant(16777215.0f), VT_R4, std::string("16777215")},
      {"decimal keeps every digit", ole_variant::from_string("-1234567890123456789012345678.9012345678", VT_DECIMAL),
       VT_DECIMAL, std::string("-1234567890123456789012345678.9012345678")},
      {"64-bit integer", ole_variant(static_cast<long long>(INT64_MIN)), VT_I8, std::string("-9223372036854775808")},
      {"double to its last bit", ole_variant(0.1), VT_R8, std::string("1.0000000000000001e-01")},
  };
  for (const param_case& c : cases) {
    EXPECT_EQ(pgs_param_text(c.value, c.column), c.expected) << c.what;
  }
}

TEST(PgsParamText, TextHoldingNulIsRefusedNamingTheColumn) {
  const std::u16string text(u"ab\0cd", 5);
  try {
    pgs_param_text(udb_field(u"NOTE", 10, ole_variant(text)), VT_BSTR);
    FAIL() << "a NUL was written";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level(), 0);
    EXPECT_NE(e.message().find("'NOTE'"), std::string::npos) << e.message();
  }
  EXPECT_THROW(pgs_param_text(ole_variant(text), VT_BSTR), tk_exception);
  // A text without one is written whole.
  EXPECT_EQ(pgs_param_text(udb_field(u"NOTE", 10, ole_variant(u"abcd")), VT_BSTR), std::string("abcd"));
}

TEST(PgsParamText, LargeBinaryValueIsNotCut) {
  std::vector<unsigned char> bytes(3 * 1024 * 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  const auto text = pgs_param_text(ole_variant(bytes.size(), bytes.data()), VT_BLOB);
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(text->size(), 2 + 2 * bytes.size());
  EXPECT_EQ(text->substr(text->size() - 4), "f2f9");  // the last two bytes: 0x...f2, 0x...f9
}

struct copy_case {
  const char* what;
  std::optional<std::string> field;
  std::string expected;
};

TEST(PgsCopyField, EscapesWhatCopyWouldReadDifferently) {
  const copy_case cases[] = {
      {"null marker", std::nullopt, "\\N"},
      {"empty text stays empty", std::string(), ""},
      {"text that looks like the null marker", std::string("\\N"), "\\\\N"},
      {"backslash", std::string("a\\b"), "a\\\\b"},
      {"tab newline return", std::string("a\tb\nc\rd"), "a\\tb\\nc\\rd"},
      {"backspace formfeed vtab", std::string("\b\f\v"), "\\b\\f\\v"},
      {"other control bytes as octal", std::string("\x01\x1f\x7f", 3), "\\001\\037\\177"},
      {"end-of-data marker as data", std::string("\\."), "\\\\."},
      {"UTF-8 untouched", std::string("\xc3\xa4\xf0\x9f\x98\x80"), "\xc3\xa4\xf0\x9f\x98\x80"},
      {"quotes untouched", std::string("'\""), "'\""},
  };
  for (const copy_case& c : cases) {
    EXPECT_EQ(pgs_copy_field(c.field), c.expected) << c.what;
  }
}

TEST(PgsCopyLine, JoinsEscapedFieldsWithTabs) {
  EXPECT_EQ(pgs_copy_line({std::string("1"), std::nullopt, std::string(), std::string("x\ty")}), "1\t\\N\t\tx\\ty");
}

}  // namespace

// The run's COPY lines are built straight from the values; they must carry exactly the bytes that the
// parameter text of the same value would, and read back to that text.
TEST(PgsAppendCopyValue, GivesTheEscapedParameterTextAndReadsBackToIt) {
  // Converted in pieces of 16384 units: the five units in front put a high surrogate at the end of the
  // first piece.
  std::u16string long_text = u"12345";
  for (int i = 0; i < 4000; ++i) long_text += u"a\t\\\n\u00e9\U0001F600";
  ASSERT_EQ(long_text[16383], 0xD83D);
  std::u16string lone = u"x";
  lone += static_cast<char16_t>(0xD800);
  lone += u"y";
  std::u16string lone_low = u"\u00e9";
  lone_low += static_cast<char16_t>(0xDC00);
  std::u16string high_at_end = u"z";
  high_at_end += static_cast<char16_t>(0xDBFF);
  const unsigned char bytes[] = {0x00, 0x5C, 0xFF, 0x0A};
  const struct {
    const char* label;
    ole_variant value;
    VARTYPE kind;
  } cases[] = {
      {"plain text", ole_variant(u"plain"), VT_BSTR},
      {"control characters and DEL", ole_variant(u"\x01\b\f\r\v\x7f end"), VT_BSTR},
      {"long text of surrogate pairs", ole_variant(long_text), VT_BSTR},
      {"lone surrogate", ole_variant(lone), VT_BSTR},
      {"empty text in a text column", ole_variant(u""), VT_BSTR},
      {"empty text in a number column", ole_variant(u""), VT_I4},
      {"text into a number column", ole_variant(u"12.5"), VT_R8},
      {"source NULL", ole_variant::null_value(), VT_BSTR},
      {"bytes", ole_variant(sizeof bytes, bytes), VT_BLOB},
      {"empty bytes", ole_variant(std::size_t{0}, nullptr), VT_BLOB},
      {"hex text into a binary column", ole_variant(u"0xABCD"), VT_BLOB},
      {"integer", ole_variant(42), VT_I4},
      {"float", ole_variant(16777215.0f), VT_R4},
      {"empty value", ole_variant(), VT_BSTR},
      {"lone low surrogate after a letter", ole_variant(lone_low), VT_BSTR},
      {"high surrogate at the end", ole_variant(high_at_end), VT_BSTR},
      {"every UTF-8 length", ole_variant(u"a\u00ff\u0800\uffff\U00010000\U0010FFFF"), VT_BSTR},
      {"smallest 64-bit integer", ole_variant(static_cast<long long>(INT64_MIN)), VT_I8},
      {"largest unsigned 64-bit integer", ole_variant(static_cast<unsigned long long>(UINT64_MAX)), VT_UI8},
      {"small integer", ole_variant(static_cast<short>(-32768)), VT_I2},
      {"38-digit decimal", ole_variant::from_string("-1234567890123456789012345678.9012345678", VT_DECIMAL), VT_DECIMAL},
      {"decimal into a text column", ole_variant::from_string("0.5", VT_DECIMAL), VT_BSTR},
      {"double", ole_variant(-2.5e-300), VT_R8},
      {"boolean", ole_variant(true), VT_BOOL},
      {"date with microseconds", ole_variant(SYSTEMTIME{1999, 12, 0, 31, 23, 59, 59, 999}, 999), VT_DATE},
      {"time of day", ole_variant(SYSTEMTIME{0, 0, 0, 0, 1, 2, 3, 0}), VT_DATE},
  };
  for (const auto& c : cases) {
    std::string line = "before\t";
    pgs_append_copy_value(line, c.value, c.kind);
    const std::optional<std::string> text = pgs_param_text(c.value, c.kind);
    EXPECT_EQ(line, "before\t" + pgs_copy_field(text)) << c.label;
    EXPECT_EQ(pgs_copy_field_text(line.substr(7)), text) << c.label;
    // Streamed in small pieces (a large row's way), the same bytes; each piece is sent once it is full.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      std::string streamed = "before\t", buffer;
      const udb_field field(u"F", 0, c.value);
      pgs_stream_copy_value(buffer, field, c.kind, piece, [&] {
        EXPECT_GE(buffer.size(), piece) << c.label;
        streamed += buffer;
        buffer.clear();
      });
      EXPECT_EQ(streamed + buffer, line) << c.label << " in pieces of " << piece;
    }
  }
  // A text holding a NUL is refused on the COPY path as on the parameter path, naming its column.
  std::string line;
  const udb_field nul(u"NOTE", 10, ole_variant(std::u16string(u"a\0b", 3)));
  EXPECT_THROW(pgs_append_copy_value(line, nul, VT_BSTR), tk_exception);
  EXPECT_THROW(pgs_param_text(nul, VT_BSTR), tk_exception);
  std::string buffer;
  EXPECT_THROW(pgs_stream_copy_value(buffer, nul, VT_BSTR, 4, [] {}), tk_exception);
  EXPECT_TRUE(buffer.empty()) << "nothing of a refused text is sent";
}
