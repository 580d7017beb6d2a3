// Awkward Oracle values read exactly: NULL apart from text, numbers under any NLS territory, time zones and
// intervals, dates before Christ, a text holding NUL, and a column type that cannot be read named.
#include <gtest/gtest.h>

#include <string>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "support/ocisim_suite.h"
#include "support/test_env.h"
#include "support/text.h"

namespace {

const char* const k_schema = R"sql(
CREATE TABLE TEXTS (ID NUMBER(4) NOT NULL, V VARCHAR2(10), C CHAR(3), NV NVARCHAR2(10), CL CLOB);
INSERT INTO TEXTS VALUES (1, NULL, NULL, NULL, NULL);
INSERT INTO TEXTS VALUES (2, '', '', '', '');
INSERT INTO TEXTS VALUES (3, 'a', 'b', N'c', 'd');
INSERT INTO TEXTS VALUES (4, 'a' || CHR(0) || 'b', NULL, NULL, 'x' || CHR(0) || 'y');
CREATE TABLE NUMS (ID NUMBER(4) NOT NULL, N NUMBER, N_10_2 NUMBER(10,2), F FLOAT, BD BINARY_DOUBLE);
INSERT INTO NUMS VALUES (1, 1234.5, -0.25, 1.5E-10, 2.5);
CREATE TABLE ZONES (ID NUMBER(4) NOT NULL, TZ TIMESTAMP(6) WITH TIME ZONE, LTZ TIMESTAMP(6) WITH LOCAL TIME ZONE,
  TZ9 TIMESTAMP(9) WITH TIME ZONE);
INSERT INTO ZONES VALUES (1, TIMESTAMP '2024-03-05 18:00:00.123456 +09:00', TIMESTAMP '2024-03-05 18:00:00 +09:00',
  TIMESTAMP '2024-12-31 23:59:59.9999996 -03:30');
INSERT INTO ZONES VALUES (2, TIMESTAMP '1999-01-01 00:00:00 -11:00', TIMESTAMP '2000-01-01 00:30:00 +00:00',
  TIMESTAMP '2024-01-01 00:00:00.000000001 +14:00');
INSERT INTO ZONES VALUES (3, NULL, NULL, TIMESTAMP '9999-12-31 23:59:59.999999999 +05:00');
CREATE TABLE INTERVALS (ID NUMBER(4) NOT NULL, YM INTERVAL YEAR(4) TO MONTH, DS INTERVAL DAY(9) TO SECOND(9));
INSERT INTO INTERVALS VALUES (1, INTERVAL '12-11' YEAR TO MONTH, INTERVAL '3 04:05:06.789012' DAY TO SECOND);
INSERT INTO INTERVALS VALUES (2, INTERVAL '-1-2' YEAR TO MONTH, INTERVAL '-0 00:00:00.000001' DAY TO SECOND);
INSERT INTO INTERVALS VALUES (3, INTERVAL '0-0' YEAR TO MONTH, INTERVAL '-999999999 23:59:59.999999999' DAY TO SECOND);
CREATE TABLE ANCIENT (ID NUMBER(4) NOT NULL, D DATE, TS TIMESTAMP(9));
INSERT INTO ANCIENT VALUES (1, TO_DATE('-0044-03-15 12:00:00', 'SYYYY-MM-DD HH24:MI:SS'),
  TO_TIMESTAMP('-4712-01-01 00:00:00.5', 'SYYYY-MM-DD HH24:MI:SS.FF'));
INSERT INTO ANCIENT VALUES (2, TO_DATE('0001-01-01', 'YYYY-MM-DD'), TO_TIMESTAMP('-0001-12-31 23:59:59.9999995', 'SYYYY-MM-DD HH24:MI:SS.FF'));
CREATE TABLE FILES (ID NUMBER(4) NOT NULL, F BFILE, NOTE VARCHAR2(10));
INSERT INTO FILES VALUES (1, BFILENAME('DOCS', 'a.pdf'), 'kept');
CREATE TABLE ONLY_FILES (F BFILE);
)sql";

class awkward : public ocisim_suite<awkward> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("AWKWARD", "KESTROVA", "pw", k_schema);
  }
};

TEST_F(awkward, null_is_a_null_value_in_every_text_kind_and_text_holding_nul_arrives_whole) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"TEXTS", 1);
  std::vector<std::vector<VARTYPE>> kinds;
  std::vector<std::u16string> texts;
  for (table->reset(); !table->is_eof(); table->next()) {
    const udb_record* row = table->get_item();
    ASSERT_NE(row, nullptr);
    std::vector<VARTYPE> k;
    for (std::size_t i = 1; i < row->size(); ++i) k.push_back((*row)[i]->vartype());
    kinds.push_back(k);
    const VARIANT& v = (*row)[1]->variant();
    if (v.vt == VT_BSTR) texts.push_back(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)));
  }
  ASSERT_EQ(kinds.size(), 4u);
  // NULL and Oracle's '' (the same NULL) are NULL values, never empty texts.
  for (int r : {0, 1}) {
    for (VARTYPE k : kinds[r]) EXPECT_EQ(k, VT_NULL) << "row " << r + 1;
  }
  for (VARTYPE k : kinds[2]) EXPECT_EQ(k, VT_BSTR);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], std::u16string(u"a\0b", 3));
}

// A client writes numbers fetched as text with the territory's decimal character; the session fixes it.
TEST_F(awkward, numbers_read_alike_under_every_territory) {
  for (const char* nls : {"AMERICAN_AMERICA.AL32UTF8", "GERMAN_GERMANY.AL32UTF8", "FRENCH_FRANCE.AL32UTF8", "GERMAN"}) {
    scoped_env lang("NLS_LANG", nls);
    oracle_session session(*service_);
    auto table = session.db->get_table(u"NUMS", 1);
    const auto data = read_rows(*table);
    ASSERT_EQ(data.size(), 1u) << nls;
    EXPECT_EQ(data[0][1], "1234.5") << nls;
    EXPECT_EQ(data[0][2], "-0.25") << nls;
    EXPECT_EQ(data[0][3], "0.00000000015") << nls;
    EXPECT_EQ(std::stod(data[0][4]), 2.5) << nls;
  }
}

TEST_F(awkward, time_zones_keep_their_instant_and_offset) {
  // The session's zone shows LOCAL TIME ZONE values; the offset keeps the instant.
  scoped_env zone("ORA_SDTZ", "-05:00");
  oracle_session session(*service_);
  auto table = session.db->get_table(u"ZONES", 1);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(table->schema[i]->vartype, VT_DATE);
    EXPECT_EQ(table->schema[i]->reserved, t_ftd::timestamptz_column);
  }
  const auto data = read_rows(*table);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0][1], "2024-03-05 18:00:00.123456+09:00");
  EXPECT_EQ(data[0][2], "2024-03-05 04:00:00-05:00");
  EXPECT_EQ(data[0][3], "2025-01-01 00:00:00-03:30");  // rounded to the microsecond, carried into the next year
  EXPECT_EQ(data[1][1], "1999-01-01 00:00:00-11:00");
  EXPECT_EQ(data[1][2], "1999-12-31 19:30:00-05:00");
  EXPECT_EQ(data[1][3], "2024-01-01 00:00:00+14:00");
  EXPECT_EQ(data[2][3], "9999-12-31 23:59:59.999999+05:00");  // the top of the range rounds down, never into 10000
}

TEST_F(awkward, intervals_arrive_exact_to_the_microsecond_with_their_sign) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"INTERVALS", 1);
  EXPECT_EQ(table->schema[1]->reserved, t_ftd::interval_column);
  EXPECT_EQ(table->schema[2]->reserved, t_ftd::interval_column);
  const auto data = read_rows(*table);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0][1], "12 years 11 mons");
  EXPECT_EQ(data[0][2], "3 days 04:05:06.789012");
  EXPECT_EQ(data[1][1], "-1 years -2 mons");
  EXPECT_EQ(data[1][2], "0 days -00:00:00.000001");
  EXPECT_EQ(data[2][1], "0 years 0 mons");
  // The rounding to the microsecond reaches a whole day: it is carried into the days, as Oracle would hold it.
  EXPECT_EQ(data[2][2], "-1000000000 days 00:00:00.000000");
}

TEST_F(awkward, dates_before_year_one_arrive_as_bc_dates) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"ANCIENT", 1);
  const auto data = read_rows(*table);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0][1], "0044-03-15 12:00:00 BC");
  EXPECT_EQ(data[0][2], "4712-01-01 00:00:00.500000 BC");
  EXPECT_EQ(data[1][1], "0001-01-01");  // a date-time at midnight prints as its date
  // The last moment of 1 BC rounds into year 1: there is no year 0.
  EXPECT_EQ(data[1][2], "0001-01-01 00:00:00");
}

TEST_F(awkward, a_column_that_cannot_be_read_is_named_and_the_rest_is_read) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"FILES", 1);
  ASSERT_EQ(table->left_out_columns.size(), 1u);
  EXPECT_EQ(narrow(table->left_out_columns[0].first), "F");
  EXPECT_EQ(narrow(table->left_out_columns[0].second), "BFILE");
  const auto data = read_rows(*table);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0], (std::vector<std::string>{"1", "kept"}));

  // A table of such columns only is an empty table, not a statement Oracle refuses.
  auto only = session.db->get_table(u"ONLY_FILES", 1);
  EXPECT_TRUE(only->schema.empty());
  EXPECT_EQ(only->left_out_columns.size(), 1u);
}

}  // namespace
