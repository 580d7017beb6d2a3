// Which default texts a column takes for its DEFAULT expression, by its kind: the rule both destination sides
// share before each writes the literal in its own dialect.
#include "model/column_default.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text.h"

namespace {

using shape = column_default::kind;

TEST(column_default, only_a_complete_literal_of_the_columns_kind_is_taken) {
  const struct {
    const char* what;
    VARTYPE kind;
    ole_variant value;
    shape taken;
    std::u16string text;
  } cases[] = {
      {"no default", VT_I4, ole_variant(), shape::none, u""},
      {"empty text", VT_BSTR, ole_variant(u""), shape::none, u""},
      {"text as given, not cut", VT_BSTR, ole_variant(u" it's a\U0001F600 "), shape::text, u" it's a\U0001F600 "},
      {"integer", VT_I4, ole_variant(u"-3"), shape::integer, u"-3"},
      {"integer value", VT_I2, ole_variant(17), shape::integer, u"17"},
      {"boolean", VT_BOOL, ole_variant(u"1"), shape::integer, u"1"},
      {"unsigned", VT_UI4, ole_variant(u"7"), shape::integer, u"7"},
      {"integer with a leading zero", VT_I4, ole_variant(u"05"), shape::none, u""},
      {"integer with blanks", VT_I4, ole_variant(u" 5"), shape::none, u""},
      {"integer beyond 32 bits", VT_I4, ole_variant(u"3000000000"), shape::none, u""},
      {"integer then a statement", VT_INT, ole_variant(u"1; DROP TABLE t"), shape::none, u""},
      {"64-bit integer never", VT_I8, ole_variant(u"5"), shape::none, u""},
      {"real", VT_R8, ole_variant(u"-2.5e3"), shape::number, u"-2.5e3"},
      {"real with blanks around", VT_R4, ole_variant(u" \t2.5\r\n"), shape::number, u"2.5"},
      {"decimal", VT_DECIMAL, ole_variant(u"12.50"), shape::number, u"12.50"},
      {"currency with a comma", VT_CY, ole_variant(u"1,5"), shape::none, u""},
      {"number then a column", VT_DECIMAL, ole_variant(u"1, x NUMBER"), shape::none, u""},
      {"function call", VT_R8, ole_variant(u"nextval('s')"), shape::none, u""},
      {"date", VT_DATE, ole_variant(u"2019-12-31 10:20:30"), shape::date, u"2019-12-31 10:20:30"},
      {"time", VT_DATE, ole_variant(u"10:20:30"), shape::date, u"10:20:30"},
      {"date function", VT_DATE, ole_variant(u"SYSDATE"), shape::none, u""},
      {"binary never", VT_BLOB, ole_variant(u"0x00"), shape::none, u""},
  };
  for (const auto& c : cases) {
    const column_default taken = take_column_default(t_ftd(10, u"c", c.kind, false, false, c.value, 0, u""));
    EXPECT_EQ(taken.shape, c.taken) << c.what;
    EXPECT_EQ(narrow(taken.text), narrow(c.text)) << c.what;
  }
}

}  // namespace
