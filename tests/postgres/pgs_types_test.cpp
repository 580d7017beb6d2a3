// Column types, type-name kinds, value literals and DEFAULT expressions of the PostgreSQL side.
#include <gtest/gtest.h>

#include <string>

#include "model/ole_variant.h"
#include "postgres/pgs_types.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

t_ftd column(VARTYPE kind, int size, int reserved, const ole_variant& def = ole_variant()) {
  return t_ftd(size, u"c", kind, false, false, def, reserved, u"");
}

struct type_case {
  const char* what;
  VARTYPE kind;
  int size;
  int reserved;
  std::u16string expected;
};

TEST(GetPgsNativeType, EveryMappedKind) {
  const type_case cases[] = {
      {"I2", VT_I2, 0, 0, u"SMALLINT"},
      {"BOOL", VT_BOOL, 0, 0, u"SMALLINT"},
      {"I1", VT_I1, 0, 0, u"SMALLINT"},
      {"UI1", VT_UI1, 0, 0, u"SMALLINT"},
      {"I4", VT_I4, 0, 0, u"INTEGER"},
      {"UI2", VT_UI2, 0, 0, u"INTEGER"},
      {"INT", VT_INT, 0, 0, u"INTEGER"},
      {"UI4", VT_UI4, 0, 0, u"BIGINT"},
      {"I8", VT_I8, 0, 0, u"BIGINT"},
      {"UINT", VT_UINT, 0, 0, u"BIGINT"},
      {"UI8 needs 20 digits", VT_UI8, 0, 0, u"NUMERIC(20)"},
      {"R4", VT_R4, 0, 0, u"REAL"},
      {"R8", VT_R8, 0, 0, u"FLOAT"},
      {"CY", VT_CY, 0, 0, u"DECIMAL(19, 4)"},
      {"DECIMAL(12,3)", VT_DECIMAL, 0, 12 * 256 + 3, u"DECIMAL(12,3)"},
      {"DECIMAL(38,0)", VT_DECIMAL, 0, 38 * 256, u"DECIMAL(38,0)"},
      {"DECIMAL without precision", VT_DECIMAL, 0, 0, u"NUMERIC"},
      {"DATE date", VT_DATE, 0, 2, u"DATE"},
      {"DATE time", VT_DATE, 0, 3, u"TIME"},
      {"DATE timestamp", VT_DATE, 0, 1, u"TIMESTAMP"},
      {"DATE other", VT_DATE, 0, 0, u"TIMESTAMP"},
      {"text 40", VT_BSTR, 40, 0, u"VARCHAR(40) "},
      {"text 1", VT_BSTR, 1, 0, u"VARCHAR(1) "},
      {"text 32672", VT_BSTR, 32672, 0, u"VARCHAR(32672) "},
      {"text 32673", VT_BSTR, 32673, 0, u"TEXT"},
      {"text 0", VT_BSTR, 0, 0, u"TEXT"},
      {"LPWSTR 10", VT_LPWSTR, 10, 0, u"VARCHAR(10) "},
      {"BLOB", VT_BLOB, 100, 0, u"BYTEA"},
  };
  for (const type_case& c : cases) {
    EXPECT_EQ(get_pgs_native_type(column(c.kind, c.size, c.reserved)), c.expected) << c.what;
  }
}

TEST(GetPgsNativeType, KindWithoutTypeIsAnInternalError) {
  for (VARTYPE kind : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(VT_ERROR), ole_variant::byte_array}) {
    EXPECT_THROW(get_pgs_native_type(column(kind, 0, 0)), tk_mail_assertion) << "kind " << kind;
  }
}

TEST(GetPgsVartype, NamesAreComparedExactly) {
  const struct {
    const char* name;
    VARTYPE kind;
  } cases[] = {
      {"bool", VT_BOOL},
      {"boolean", VT_BOOL},
      {"Boolean", VT_BSTR},
      {"timestamp", VT_DATE},
      {"timestamp with time zone", VT_DATE},
      {"timestamp without time zone", VT_DATE},
      {"timestamptz", VT_BSTR},
      {"date", VT_DATE},
      {"bigint", VT_I8},
      {"int8", VT_I8},
      {"serial", VT_I4},
      {"integer", VT_I4},
      {"int2", VT_I2},
      {"float4", VT_R4},
      {"real", VT_R8},
      {"numeric", VT_R8},
      {"money", VT_R8},
      {"double precision", VT_R8},
      {"bytea", VT_BLOB},
      {"character varying", VT_BSTR},
      {"uuid", VT_BSTR},
      {"", VT_BSTR},
  };
  for (const auto& c : cases) EXPECT_EQ(get_pgs_vartype(c.name), c.kind) << c.name;
}

struct literal_case {
  std::u16string text;
  VARTYPE kind;
  std::u16string expected;
};

TEST(ToPgsStr, LiteralsByKind) {
  const literal_case cases[] = {
      {u"", VT_BSTR, u"''"},
      {u"", VT_I4, u"NULL"},
      {u"", VT_DATE, u"NULL"},
      {u"", VT_BLOB, u"NULL"},
      {u"O'Brien", VT_BSTR, u"'O''Brien'"},
      {u"back\\slash", VT_BSTR, u"'back\\slash'"},
      {u"42", VT_I4, u"42"},
      {u"-7", VT_I2, u"-7"},
      {u"1", VT_BOOL, u"1"},
      {u"1.5000000000000000e+00", VT_R8, u"1.5000000000000000e+00"},
      {u"12345678901234567890.125", VT_DECIMAL, u"12345678901234567890.125"},
      {u"2019-12-31 10:20:30", VT_DATE, u"'2019-12-31 10:20:30'"},
      {u"0x00FF", VT_BLOB, u"DECODE('00FF','hex')"},
      {u"0X00ff", ole_variant::byte_array, u"DECODE('00ff','hex')"},
      {u"0x", VT_BLOB_OBJECT, u"DECODE('','hex')"},
      {u"0x0G1", VT_BLOB, u"''"},
      {u"x12", VT_BLOB, u"''"},
      {u"5", VT_BLOB, u"''"},
      {u"1234", VT_BLOB, u"DECODE('1234','hex')"},
      {u"12ab", VT_BLOB, u"''"},
      // A number kind whose text is not a number cannot leave its literal.
      {u"1); DROP TABLE victim; --", VT_I4, u"'1); DROP TABLE victim; --'"},
      {u"1 OR 1=1", VT_R8, u"'1 OR 1=1'"},
      {u"nan", VT_R8, u"'nan'"},
  };
  for (const literal_case& c : cases) {
    EXPECT_EQ(to_pgs_str(c.text, c.kind), c.expected) << narrow(c.text) << " kind " << c.kind;
  }
}

TEST(ToPgsStr, FieldUsesItsOwnKind) {
  EXPECT_EQ(to_pgs_str(udb_field(u"n", 0, ole_variant(42))), u"42");
  EXPECT_EQ(to_pgs_str(udb_field(u"s", 10, ole_variant(u"it's"))), u"'it''s'");
  EXPECT_EQ(to_pgs_str(udb_field(u"e", 0, ole_variant())), u"NULL");
  const unsigned char bytes[] = {0x00, 0xFF};
  EXPECT_EQ(to_pgs_str(udb_field(u"b", 0, ole_variant(std::size_t{2}, bytes))), u"DECODE('00FF','hex')");
}

struct default_case {
  const char* what;
  VARTYPE kind;
  int size;
  int reserved;
  ole_variant value;
  std::u16string expected;  // empty: no DEFAULT
};

TEST(MakePgsDefVal, OnlyCompleteLiteralsOfTheColumnsKind) {
  const default_case cases[] = {
      {"no default", VT_I4, 0, 0, ole_variant(), u""},
      {"empty text", VT_BSTR, 10, 0, ole_variant(u""), u""},
      {"text quoted", VT_BSTR, 40, 0, ole_variant(u"O'Brien"), u"'O''Brien'"},
      {"text longer than the column: none, never a cut one", VT_BSTR, 3, 0, ole_variant(u"abcdef"), u""},
      {"integer", VT_I4, 0, 0, ole_variant(u"5"), u"5"},
      {"negative integer", VT_I2, 0, 0, ole_variant(u"-3"), u"-3"},
      {"integer value", VT_I4, 0, 0, ole_variant(17), u"17"},
      {"leading zero", VT_I4, 0, 0, ole_variant(u"05"), u""},
      {"plus sign", VT_I4, 0, 0, ole_variant(u"+5"), u""},
      {"decimal point", VT_I4, 0, 0, ole_variant(u"5.0"), u""},
      {"beyond 32 bits", VT_I4, 0, 0, ole_variant(u"3000000000"), u""},
      {"integer then statement", VT_I4, 0, 0, ole_variant(u"1; DROP TABLE t"), u""},
      {"boolean", VT_BOOL, 0, 0, ole_variant(u"1"), u"1"},
      {"real", VT_R8, 0, 0, ole_variant(u"1.5"), u"1.5"},
      {"real zero", VT_R8, 0, 0, ole_variant(u"0.0"), u"0.0"},
      {"real exponent", VT_R4, 0, 0, ole_variant(u"-2.5e3"), u"-2.5e3"},
      {"real value", VT_R8, 0, 0, ole_variant(1.5), u"1.5000000000000000e+00"},
      {"real with blanks around", VT_R8, 0, 0, ole_variant(u" 2.5\n"), u"2.5"},
      {"real not a number", VT_R8, 0, 0, ole_variant(u"abc"), u""},
      {"real then statement", VT_DECIMAL, 0, 12 * 256 + 3, ole_variant(u"1) , x int, y int check (1"), u""},
      {"real with comma", VT_CY, 0, 0, ole_variant(u"1,5"), u""},
      {"function call", VT_DECIMAL, 0, 0, ole_variant(u"nextval('s')"), u""},
      {"decimal", VT_DECIMAL, 0, 12 * 256 + 3, ole_variant(u"12.345"), u"12.345"},
      {"date", VT_DATE, 0, 1, ole_variant(u"2019-12-31 10:20:30"), u"'2019-12-31 10:20:30'"},
      {"date with milliseconds", VT_DATE, 0, 1, ole_variant(u"2019-12-31 10:20:30.250"), u"'2019-12-31 10:20:30.250'"},
      {"date with microseconds", VT_DATE, 0, 1, ole_variant(u"2019-12-31 10:20:30.250001"),
       u"'2019-12-31 10:20:30.250001'"},
      {"time with microseconds", VT_DATE, 0, 3, ole_variant(u"10:20:30.000005"), u"'10:20:30.000005'"},
      {"date only", VT_DATE, 0, 2, ole_variant(u"2019-12-31"), u"'2019-12-31'"},
      {"time only, without the zero date", VT_DATE, 0, 3, ole_variant(u"10:20:30"), u"'10:20:30'"},
      {"date function", VT_DATE, 0, 1, ole_variant(u"SYSDATE"), u""},
      {"64-bit integer never", VT_I8, 0, 0, ole_variant(u"5"), u""},
      {"binary never", VT_BLOB, 10, 0, ole_variant(u"0x00"), u""},
  };
  for (const default_case& c : cases) {
    EXPECT_EQ(make_pgs_def_val(column(c.kind, c.size, c.reserved, c.value)), c.expected) << c.what;
  }
}

// A text default is measured in the unit its column counts: characters (a character outside the BMP is one, not
// two UTF-16 units) or, for a BYTE-semantics column, the UTF-8 bytes the source holds it in. One that fits lands
// whole; one that does not gets no default (and is named as left out), never a cut one.
TEST(MakePgsDefVal, TextDefaultFitsTheColumnInItsOwnUnit) {
  const struct {
    const char* what;
    int size;
    bool size_in_bytes;
    std::u16string text;
    std::u16string expected;  // empty: no DEFAULT
  } cases[] = {
      {"three emoji in 3 characters", 3, false, u"\U0001F600\U0001F600\U0001F600",
       u"'\U0001F600\U0001F600\U0001F600'"},
      {"a letter and an emoji in 2 characters", 2, false, u"a\U0001F600", u"'a\U0001F600'"},
      {"four emoji in 3 characters", 3, false, u"\U0001F600\U0001F600\U0001F600\U0001F600", u""},
      {"exactly the size in characters", 3, false, u"abc", u"'abc'"},
      {"one character over", 3, false, u"abcd", u""},
      {"ASCII in bytes, exactly", 3, true, u"abc", u"'abc'"},
      {"ASCII in bytes, over", 3, true, u"abcdef", u""},
      {"two-byte letters: 4 bytes in 4", 4, true, u"\u00e9\u00e9", u"'\u00e9\u00e9'"},
      {"two-byte letters: 4 bytes in 3", 3, true, u"\u00e9\u00e9", u""},
      {"three-byte character in 3 bytes", 3, true, u"\u20ac", u"'\u20ac'"},
      {"an emoji is 4 bytes: not in 3", 3, true, u"\U0001F600", u""},
      {"an emoji is 4 bytes: fits 4", 4, true, u"\U0001F600", u"'\U0001F600'"},
      {"a lone surrogate counts as one character", 1, false, u"\xD83D", u"'\xD83D'"},
  };
  for (const auto& c : cases) {
    t_ftd descriptor = column(VT_BSTR, c.size, 0, ole_variant(c.text));
    descriptor.size_in_bytes = c.size_in_bytes;
    EXPECT_EQ(make_pgs_def_val(descriptor), c.expected) << c.what;
    EXPECT_EQ(pgs_column_default(descriptor), c.expected) << c.what;
  }
}

TEST(IsPgsPlainNumber, WholeTextOnly) {
  for (const char16_t* yes : {u"0", u"-1", u"+1.5", u".5", u"5.", u"1e10", u"1E-3", u"-0.0e+0"}) {
    EXPECT_TRUE(is_pgs_plain_number(yes)) << narrow(yes);
  }
  for (const char16_t* no : {u"", u"-", u".", u"e5", u"1e", u"1.5.2", u" 1", u"1 ", u"0x10", u"1,5", u"1--", u"٣"}) {
    EXPECT_FALSE(is_pgs_plain_number(no)) << narrow(no);
  }
}

}  // namespace
