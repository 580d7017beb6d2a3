// Catalogue default texts turned into default values by column kind.
#include <gtest/gtest.h>

#include <memory>

#include "oracle/ora_date_processor.h"
#include "oracle/ora_table.h"
#include "toolkit/tk_strings.h"

namespace {

struct default_case {
  VARTYPE vartype;
  const char16_t* text;
  bool with_date_processor;
  const char* expected;  // "NULL" for no default
};

const default_case k_cases[] = {
    {VT_BSTR, u"'abc'", false, "abc"},
    {VT_BSTR, u"'it''s'", false, "it's"},
    {VT_BSTR, u"'a''''b'", false, "a''b"},
    {VT_BSTR, u"USER", false, "NULL"},
    {VT_BSTR, u"SYS_GUID()", false, "NULL"},
    {VT_BSTR, u"NULL", false, "NULL"},
    {VT_BSTR, u"'N'\n", false, "N"},     // Oracle keeps the line break after a default
    {VT_BSTR, u"\t 'x y' \r\n", false, "x y"},
    {VT_BSTR, u"''", false, "NULL"},     // '' is NULL in Oracle
    {VT_BSTR, u"'", false, "NULL"},
    {VT_DATE, u"'01-JAN-2000'", true, "2000-01-01"},
    {VT_DATE, u"'01-JAN-2000'\n", true, "2000-01-01"},
    {VT_DATE, u"'01-JAN-2000'", false, "NULL"},  // outside a run there is no date processor
    {VT_DATE, u"SYSDATE", true, "NULL"},
    {VT_DATE, u"TO_DATE('2000-01-01','YYYY-MM-DD')", true, "NULL"},
    {VT_I2, u"0", false, "0"},
    {VT_I4, u"-17\n", false, "-17"},
    {VT_I4, u"'5'", false, "5"},
    {VT_I4, u"NULL", false, "NULL"},     // must not become 0
    {VT_I4, u"null\n", false, "NULL"},
    {VT_I8, u"1+1", false, "NULL"},
    {VT_I8, u"ORDERS_SEQ.NEXTVAL", false, "NULL"},
    {VT_DECIMAL, u"1000", false, "1000"},
    {VT_DECIMAL, u"-1.5", false, "-1.5"},
    {VT_DECIMAL, u".25", false, "0.25"},
    {VT_DECIMAL, u"1.", false, "1"},
    {VT_DECIMAL, u"1e3", false, "1000"},
    {VT_DECIMAL, u"1e", false, "NULL"},
    {VT_DECIMAL, u"-", false, "NULL"},
    {VT_BLOB, u"HEXTORAW('0A')", false, "NULL"},
    // Several texts joined are an expression, not one text with quotes inside.
    {VT_BSTR, u"'a' || 'b'", false, "NULL"},
    {VT_BSTR, u"'a'||'b'\n", false, "NULL"},
    {VT_BSTR, u"'x''||''y'", false, "x'||'y"},
    // Parentheses around the whole default, and national text literals.
    {VT_I4, u"(0)", false, "0"},
    {VT_I4, u"( (-2) )\n", false, "-2"},
    {VT_BSTR, u"('a)b')", false, "a)b"},
    {VT_BSTR, u"'(x)'", false, "(x)"},
    {VT_I4, u"(1)+(2)", false, "NULL"},
    {VT_BSTR, u"N'abc'", false, "abc"},
    {VT_BSTR, u"n'it''s'", false, "it's"},
    {VT_BSTR, u"NVL('a')", false, "NULL"},
    {VT_DATE, u"('01-JAN-2000')", true, "2000-01-01"},
    // An integer column stores a default rounded half away from zero; one it cannot hold is no default.
    {VT_I4, u"1.5", false, "2"},
    {VT_I4, u"-1.5", false, "-2"},
    {VT_I4, u"1.49", false, "1"},
    {VT_I2, u"'9.5'", false, "10"},
    {VT_I8, u"99.99", false, "100"},
    {VT_I4, u"1e3", false, "1000"},
    {VT_I1, u"-128", false, "-128"},
    {VT_I1, u"300", false, "NULL"},
    {VT_I2, u"32767.5", false, "NULL"},
    {VT_I4, u"'abc'", false, "NULL"},
    // Oracle's alternative quoting: the text as it stands, a quote inside it not doubled.
    {VT_BSTR, u"q'[it's]'", false, "it's"},
    {VT_BSTR, u"Q'{a''b}'\n", false, "a''b"},
    {VT_BSTR, u"nq'!x!'", false, "x"},
    {VT_BSTR, u"(q'<(a)>')", false, "(a)"},
    {VT_I4, u"q'[7]'", false, "7"},
    {VT_BSTR, u"q'[]'", false, "NULL"},           // '' is NULL however it is quoted
    {VT_BSTR, u"q'[a]' || 'b'", false, "NULL"},   // an expression
    {VT_BSTR, u"q'[a'", false, "NULL"},            // not closed
    // ANSI date and timestamp literals of a date column, with or without a run's date processor.
    {VT_DATE, u"DATE '2000-01-31'", false, "2000-01-31"},
    {VT_DATE, u"date'1999-12-31'\n", true, "1999-12-31"},
    {VT_DATE, u"DATE '2000-1-2'", false, "2000-01-02"},
    {VT_DATE, u"TIMESTAMP '2001-02-03 04:05:06'", false, "2001-02-03 04:05:06"},
    {VT_DATE, u"TIMESTAMP '2001-02-03 04:05:06.5'", false, "2001-02-03 04:05:06.500"},
    {VT_DATE, u"TIMESTAMP '2001-02-03 04:05:06.123456789'", false, "2001-02-03 04:05:06.123457"},
    {VT_DATE, u"TIMESTAMP '9999-12-31 23:59:59.999999999'", false, "9999-12-31 23:59:59.999999"},
    {VT_DATE, u"TIMESTAMP '2001-02-03 04:05:06 +05:00'", false, "NULL"},  // a time zone is not taken
    {VT_DATE, u"DATE '2001-02-29'", false, "NULL"},
    {VT_DATE, u"DATE '2001-02-03' + 1", false, "NULL"},
    {VT_DATE, u"DATE '2001-02-03 04:05:06'", false, "NULL"},
    {VT_BSTR, u"DATE '2001-02-03'", false, "NULL"},  // a text column would hold the session's date format
    // A comment after the default is not taken apart: no default.
    {VT_I4, u"0 -- none", false, "NULL"},
    {VT_BSTR, u"'x' /* why */", false, "NULL"},
};

TEST(ora_table_defaults, catalogue_default_texts_by_kind) {
  for (const default_case& c : k_cases) {
    std::unique_ptr<ora_date_processor> processor;
    if (c.with_date_processor) processor = std::make_unique<ora_date_processor>();
    const ole_variant value = ora_table::get_def_value(c.vartype, c.text);
    const std::string text = value.is_empty() ? "NULL" : tk_to_utf8(value.to_wstring());
    EXPECT_EQ(text, c.expected) << "kind " << c.vartype << ", default [" << tk_to_utf8(c.text) << "]";
    if (!value.is_empty()) {
      EXPECT_EQ(value.vartype(), c.vartype) << tk_to_utf8(c.text);
    }
  }
}

}  // namespace
