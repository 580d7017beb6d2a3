// Values of every Oracle type read through the cursor exactly as stored: kinds, sizes, NULL against
// empty, CHAR padding, fractions of seconds, 38-digit decimals, bytes, long LOBs, LONG and LONG RAW.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "support/ocisim_suite.h"
#include "support/text.h"

namespace {

// Row 1 of ALL_TYPES holds wide or extreme values, row 2 only its ID, and row 3 small negatives
// and empty values. Oracle stores '' as NULL, whereas EMPTY_CLOB() and EMPTY_BLOB() are empty but
// not NULL, so row 3 separates the two. The other tables each test one matter: long LOBs, LONG and
// LONG RAW, a LONG too big to read, rowids, and fractions of seconds.
const char* const k_schema = R"sql(
CREATE TABLE ALL_TYPES (
  ID      NUMBER(4) NOT NULL,
  N_PLAIN NUMBER,
  N_38    NUMBER(38),
  N_20    NUMBER(20),
  N_18    NUMBER(18),
  N_9     NUMBER(9),
  N_4     NUMBER(4),
  N_2     NUMBER(2),
  N_10_2  NUMBER(10,2),
  N_5_5   NUMBER(5,5),
  N_NEG   NUMBER(4,-2),
  F_DEF   FLOAT,
  F_10    FLOAT(10),
  BF      BINARY_FLOAT,
  BD      BINARY_DOUBLE,
  C       CHAR(5),
  NC      NCHAR(4),
  V       VARCHAR2(20),
  NV      NVARCHAR2(10),
  D       DATE,
  TS      TIMESTAMP(6),
  TS3     TIMESTAMP(3),
  TSTZ    TIMESTAMP(6) WITH TIME ZONE,
  IDS     INTERVAL DAY(2) TO SECOND(6),
  IYM     INTERVAL YEAR(2) TO MONTH,
  R       RAW(8),
  CL      CLOB,
  NCL     NCLOB,
  BL      BLOB
);
INSERT INTO ALL_TYPES VALUES (1, 12345678901234567890.123456789, 99999999999999999999999999999999999999,
  18446744073709551615, -999999999999999999, 123456789, -9999, 99, 12345678.91, 0.12345, 999900,
  1.5, 0.25, 1.5, 0.1, 'ab', N'ü', 'Zoë 東京', N'🚀x',
  TO_DATE('2024-02-29 13:45:30', 'YYYY-MM-DD HH24:MI:SS'), TIMESTAMP '2024-02-29 13:45:30.123456',
  TIMESTAMP '1999-12-31 23:59:59.999', TIMESTAMP '2024-03-05 18:00:00.000000 +09:00',
  INTERVAL '2 03:04:05.250000' DAY TO SECOND, INTERVAL '1-6' YEAR TO MONTH,
  HEXTORAW('00FF10'), 'short clob', N'национальный', HEXTORAW('DEADBEEF'));
INSERT INTO ALL_TYPES (ID) VALUES (2);
CREATE TABLE LOBS (ID NUMBER(4) NOT NULL, CL CLOB, BL BLOB);
INSERT INTO LOBS VALUES (1, TO_CLOB(RPAD('a', 16383, 'a')) || N'🚀' || RPAD(TO_CLOB('b'), 30000, 'b'),
  UTL_RAW.COPIES(HEXTORAW('00FF7F80'), 300001));
CREATE TABLE LONGS (ID NUMBER(4) NOT NULL, L LONG);
INSERT INTO LONGS VALUES (1, RPAD(TO_CLOB('L'), 500000, 'o'));
INSERT INTO LONGS VALUES (2, NULL);
CREATE TABLE LONG_RAWS (ID NUMBER(4) NOT NULL, LR LONG RAW);
INSERT INTO LONG_RAWS VALUES (1, UTL_RAW.COPIES(HEXTORAW('0A1B2C'), 200000));
INSERT INTO LONG_RAWS VALUES (2, HEXTORAW('FF'));
INSERT INTO LONG_RAWS VALUES (3, NULL);
CREATE TABLE TOO_LONG (ID NUMBER(4) NOT NULL, L LONG);
INSERT INTO TOO_LONG VALUES (1, 'fits');
INSERT INTO TOO_LONG VALUES (2, RPAD(TO_CLOB('x'), 1000005, 'y'));
INSERT INTO ALL_TYPES (ID, N_PLAIN, N_10_2, F_DEF, C, V, R, CL, NCL, BL)
  VALUES (3, -0.5, -0.01, -1.0E-10, 'a', '', HEXTORAW('00'), EMPTY_CLOB(), EMPTY_CLOB(), EMPTY_BLOB());
CREATE TABLE ROWIDS (ID NUMBER(4) NOT NULL, U UROWID(4000));
INSERT INTO ROWIDS VALUES (1, 'AAASnuAAMAAAAKtAAA');
INSERT INTO ROWIDS VALUES (2, '*' || RPAD('BAEADxoCwQL+', 5000, 'A'));
CREATE TABLE FRACTIONS (ID NUMBER(4) NOT NULL, TS6 TIMESTAMP(6), TS9 TIMESTAMP(9));
INSERT INTO FRACTIONS VALUES (1, TIMESTAMP '2024-03-01 10:20:30.123456', TIMESTAMP '2024-03-01 10:20:30.123456789');
INSERT INTO FRACTIONS VALUES (2, TIMESTAMP '2024-03-01 10:20:30.000001', TIMESTAMP '2024-03-01 10:20:30.000000499');
INSERT INTO FRACTIONS VALUES (3, TIMESTAMP '2024-03-01 10:20:30.999999', TIMESTAMP '2024-03-01 10:20:30.000000500');
INSERT INTO FRACTIONS VALUES (4, TIMESTAMP '2024-03-01 10:20:30.120000', TIMESTAMP '2024-03-01 10:20:30.999999500');
INSERT INTO FRACTIONS VALUES (5, TIMESTAMP '2024-03-01 00:00:00.000001', TIMESTAMP '2024-02-28 23:59:59.999999999');
INSERT INTO FRACTIONS VALUES (6, TIMESTAMP '1999-12-31 23:59:59.999999', TIMESTAMP '1999-12-31 23:59:59.999999500');
INSERT INTO FRACTIONS VALUES (7, TIMESTAMP '2023-02-28 23:59:59.5', TIMESTAMP '2023-02-28 23:59:59.9999995');
INSERT INTO FRACTIONS VALUES (8, TIMESTAMP '9999-12-31 23:59:59.999999', TIMESTAMP '9999-12-31 23:59:59.999999999');
INSERT INTO FRACTIONS VALUES (9, TIMESTAMP '9999-12-31 23:59:59', TIMESTAMP '9999-12-30 23:59:59.9999995');
)sql";

// size is the declared length of character and raw columns and 0 for the rest. For a NUMBER read
// as VT_DECIMAL with a declared precision, reserved holds precision in the high byte and scale in
// the low one: NUMBER(10,2) gives (10 << 8) | 2 = 2562. NUMBER(5,5) is expected one digit wider,
// as 6 and 5. NUMBER(4,-2) reaches 999900 and so needs VT_I4. NUMBER(20) can pass the signed
// 64-bit limit and stays decimal, where NUMBER(18) fits VT_I8.
struct column_case {
  const char* name;
  VARTYPE vartype;
  int size;
  int reserved;
  const char* row1;
  const char* row3;
};

// Row 2 holds NULL everywhere but ID.
const column_case k_columns[] = {
    {"ID", VT_I2, 0, 0, "1", "3"},
    {"N_PLAIN", VT_DECIMAL, 0, 0, "12345678901234567890.123456789", "-0.5"},
    {"N_38", VT_DECIMAL, 0, 38 << 8, "99999999999999999999999999999999999999", "NULL"},
    {"N_20", VT_DECIMAL, 0, 20 << 8, "18446744073709551615", "NULL"},
    {"N_18", VT_I8, 0, 0, "-999999999999999999", "NULL"},
    {"N_9", VT_I4, 0, 0, "123456789", "NULL"},
    {"N_4", VT_I2, 0, 0, "-9999", "NULL"},
    {"N_2", VT_I1, 0, 0, "99", "NULL"},
    {"N_10_2", VT_DECIMAL, 0, (10 << 8) | 2, "12345678.91", "-0.01"},
    {"N_5_5", VT_DECIMAL, 0, (6 << 8) | 5, "0.12345", "NULL"},
    {"N_NEG", VT_I4, 0, 0, "999900", "NULL"},
    {"F_DEF", VT_DECIMAL, 0, 0, "1.5", "-0.0000000001"},
    {"F_10", VT_DECIMAL, 0, 0, "0.25", "NULL"},
    {"BF", VT_R4, 0, 0, "1.5", "NULL"},
    {"BD", VT_R8, 0, 0, "0.1", "NULL"},
    {"C", VT_BSTR, 5, 0, "ab   ", "a    "},
    {"NC", VT_BSTR, 4, 0, "ü   ", "NULL"},  // national types: the declared characters, a query as a table
    {"V", VT_BSTR, 20, 0, "Zoë 東京", "NULL"},
    {"NV", VT_BSTR, 10, 0, "🚀x", "NULL"},
    {"D", VT_DATE, 0, 1, "2024-02-29 13:45:30", "NULL"},
    {"TS", VT_DATE, 0, 1, "2024-02-29 13:45:30.123456", "NULL"},
    {"TS3", VT_DATE, 0, 1, "1999-12-31 23:59:59.999", "NULL"},
    {"TSTZ", VT_DATE, 0, 4, "2024-03-05 18:00:00+09:00", "NULL"},
    {"IDS", VT_BSTR, 0, 11, "2 days 03:04:05.250000", "NULL"},
    {"IYM", VT_BSTR, 0, 11, "1 years 6 mons", "NULL"},
    {"R", VT_BLOB, 8, 0, "x'00FF10'", "x'00'"},
    {"CL", VT_BSTR, 0, 0, "short clob", ""},
    {"NCL", VT_BSTR, 0, 0, "национальный", ""},
    {"BL", VT_BLOB, 0, 0, "x'DEADBEEF'", "x''"},
};

// The tests below only read from this service, so they do not depend on the order in which they
// run.
class values : public ocisim_suite<values> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("VALS", "KESTROVA", "pw", k_schema);
  }
};

TEST_F(values, every_type_arrives_whole_with_its_kind_and_size) {
  oracle_session session(*service_);
  // ORDER BY ID ties data[0], data[1] and data[2] to the rows with ID 1, 2 and 3, which the
  // comparisons rely on.
  auto rows = session.db->get_query(u"ALL", u"SELECT * FROM ALL_TYPES ORDER BY ID", 1);
  // The loop indexes both the schema and the rows by the number of cases, so a different column
  // count has to stop the test here.
  ASSERT_EQ(rows->schema.size(), std::size(k_columns));
  const auto data = read_rows(*rows);
  ASSERT_EQ(data.size(), 3u);
  for (std::size_t i = 0; i < std::size(k_columns); ++i) {
    const column_case& c = k_columns[i];
    const t_ftd& d = *rows->schema[i];
    EXPECT_EQ(narrow(d.name), c.name);
    EXPECT_EQ(d.vartype, c.vartype) << c.name;
    EXPECT_EQ(d.size, c.size) << c.name;
    EXPECT_EQ(d.reserved, c.reserved) << c.name;
    if (c.vartype == VT_R4 || c.vartype == VT_R8) {
      // Binary floats: the same number, whatever the printed form.
      EXPECT_EQ(std::stod(data[0][i]), std::stod(c.row1)) << c.name << ": " << data[0][i];
    } else {
      EXPECT_EQ(data[0][i], c.row1) << c.name;
    }
    // ID is the one column filled in row 2. Coming after a full row, it also shows that no value
    // of row 1 is left standing where NULL belongs.
    EXPECT_EQ(data[1][i], i == 0 ? "2" : "NULL") << c.name;
    // In row 3 the '' given to V reads as NULL and the empty CLOBs as empty text, while CHAR(5)
    // pads 'a' with four blanks.
    EXPECT_EQ(data[2][i], c.row3) << c.name;
  }
}

TEST_F(values, table_reader_reads_every_column_and_halves_national_sizes) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"ALL_TYPES", 1);
  // Every column is read from the table, time zones and intervals too.
  std::vector<std::string> names;
  // Names are gathered first and compared as one list, so a missing or misplaced column shows in a
  // single message.
  for (const t_ftd* d : table->schema) names.push_back(narrow(d->name));
  std::vector<std::string> expected;
  for (const column_case& c : k_columns) expected.push_back(c.name);
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(table->left_out_columns.empty());
  // The lengths of national types are halved to give characters, 10 and 4 as declared. V is no
  // national type and must keep its 20 unhalved.
  EXPECT_EQ(table->schema.find_field_desc(u"NV").size, 10);
  EXPECT_EQ(table->schema.find_field_desc(u"NC").size, 4);
  EXPECT_EQ(table->schema.find_field_desc(u"V").size, 20);
  EXPECT_EQ(table->record_count, 3);
  const auto data = read_rows(*table);
  ASSERT_EQ(data.size(), 3u);
  // Positions 18, 21 and 22 are NV, TS3 and TSTZ in the order of CREATE TABLE.
  EXPECT_EQ(data[0][18], "🚀x");
  EXPECT_EQ(data[0][21], "1999-12-31 23:59:59.999");
  EXPECT_EQ(data[0][22], "2024-03-05 18:00:00+09:00");
}

// TIMESTAMP(6) arrives to the microsecond; TIMESTAMP(9) is rounded half up to the microsecond, and a rounding
// that reaches the next second carries into the minute, day and year, but never into year 10000.
TEST_F(values, timestamp_fractions_arrive_to_the_microsecond) {
  // In row 2 the 499 nanoseconds fall below half a microsecond and vanish; in row 3 the 500 round
  // up to .000001. Row 5 carries into 29 February because 2024 is a leap year, row 7 into 1 March
  // because 2023 is not. Row 9 may carry into 31 December 9999, but row 8 would need year 10000.
  // The expected text drops a zero fraction, drops the time at midnight, and shortens whole
  // milliseconds to three digits.
  const struct {
    const char* id;
    const char* ts6;
    const char* ts9;
  } cases[] = {
      {"1", "2024-03-01 10:20:30.123456", "2024-03-01 10:20:30.123457"},
      {"2", "2024-03-01 10:20:30.000001", "2024-03-01 10:20:30"},
      {"3", "2024-03-01 10:20:30.999999", "2024-03-01 10:20:30.000001"},
      {"4", "2024-03-01 10:20:30.120", "2024-03-01 10:20:31"},
      {"5", "2024-03-01 00:00:00.000001", "2024-02-29"},
      {"6", "1999-12-31 23:59:59.999999", "2000-01-01"},
      {"7", "2023-02-28 23:59:59.500", "2023-03-01"},
      // except past Oracle's last year: the top of the range rounds down
      {"8", "9999-12-31 23:59:59.999999", "9999-12-31 23:59:59.999999"},
      {"9", "9999-12-31 23:59:59", "9999-12-31"},
  };
  oracle_session session(*service_);
  auto table = session.db->get_table(u"FRACTIONS", 1);
  ASSERT_EQ(table->schema.size(), 3u);
  EXPECT_EQ(table->schema.find_field_desc(u"TS9").vartype, VT_DATE);
  const auto data = read_rows(*table);
  ASSERT_EQ(data.size(), std::size(cases));
  for (const auto& c : cases) {
    // The table is read without a stated order, so each row is looked up by its ID.
    const auto row = std::find_if(data.begin(), data.end(), [&](const auto& r) { return r[0] == c.id; });
    // Must stop the test when the row is missing, since the lines below dereference the iterator.
    ASSERT_NE(row, data.end()) << "row " << c.id;
    EXPECT_EQ((*row)[1], c.ts6) << "TIMESTAMP(6) of row " << c.id;
    EXPECT_EQ((*row)[2], c.ts9) << "TIMESTAMP(9) of row " << c.id;
  }
}

TEST_F(values, lobs_longer_than_one_piece_arrive_whole) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"LOBS", 1);
  udb_record* row = table->get_item();
  ASSERT_NE(row, nullptr);
  // The emoji straddles the first piece's end.
  std::u16string clob(16383, u'a');
  // The emoji takes two UTF-16 units, at offsets 16383 and 16384. A piece of 16384 units ends
  // between them, and converting the pieces separately would destroy the character.
  clob += u"\U0001F680";
  clob += u"b" + std::u16string(29999, u'b');
  EXPECT_EQ((*row)[1]->vartype(), VT_BSTR);
  // Compared inside EXPECT_TRUE so that a failure prints the length and not both texts; the whole
  // value is 16383 + 2 + 30000 = 46385 units.
  EXPECT_TRUE((*row)[1]->to_wstring() == clob) << "CLOB of " << (*row)[1]->to_wstring().size() << " units";
  const unsigned char* bytes = nullptr;
  const std::size_t size = (*row)[2]->get_bytes(bytes);
  // 300001 copies of four bytes make 1200004. The size has to be right before the loop reads that
  // many.
  ASSERT_EQ(size, 4u * 300001u);
  const unsigned char pattern[] = {0x00, 0xFF, 0x7F, 0x80};
  std::size_t wrong = 0;
  // Mismatches are counted and reported once, not byte by byte. A lost or repeated byte shifts the
  // pattern against i % 4, so the bytes after it count as wrong too.
  for (std::size_t i = 0; i < size; ++i) wrong += bytes[i] != pattern[i % 4];
  EXPECT_EQ(wrong, 0u) << "bytes differ from the pattern";
}

TEST_F(values, long_and_long_raw_arrive_whole) {
  oracle_session session(*service_);
  auto longs = session.db->get_table(u"LONGS", 1);
  const t_ftd& long_column = longs->schema.find_field_desc(u"L");
  // LONG declares no length, so the size is 0, as for a CLOB.
  EXPECT_EQ(long_column.size, 0);
  EXPECT_EQ(narrow(long_column.native_type_name), "LONG");
  EXPECT_EQ(long_column.vartype, VT_BSTR);
  udb_record* row = longs->get_item();
  ASSERT_NE(row, nullptr);
  // RPAD fills up to 500000 characters in total: the L and 499999 times o.
  EXPECT_TRUE((*row)[1]->to_wstring() == u"L" + std::u16string(499999, u'o'));
  longs->next();
  // The record is asked for again after next(); the pointer from the first row is not reused.
  row = longs->get_item();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ((*row)[1]->vartype(), VT_NULL);

  auto raws = session.db->get_table(u"LONG_RAWS", 1);
  EXPECT_EQ(raws->schema.find_field_desc(u"LR").vartype, VT_BLOB);
  const auto data = read_rows(*raws);
  ASSERT_EQ(data.size(), 3u);
  std::string expected = "x'";
  // 200000 copies of three bytes, written as two hex digits each, give 1200000 digits between the
  // quotes.
  for (int i = 0; i < 200000; ++i) expected += "0A1B2C";
  EXPECT_TRUE(data[0][1] == expected + "'") << "LONG RAW of " << data[0][1].size() << " characters of text";
  // One byte straight after a value of 600000: nothing of the longer row may trail behind it.
  EXPECT_EQ(data[1][1], "x'FF'");
  EXPECT_EQ(data[2][1], "NULL");
}

TEST_F(values, long_beyond_the_buffer_fails_naming_the_column) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"TOO_LONG", 1);
  ASSERT_FALSE(table->is_eof());
  udb_record* row = table->get_item();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(value_text(*(*row)[1]), "fits");
  table->next();
  // A row whose value was cut is still a row. The end test must say so, and the error is left to
  // get_item, which would hand the value out.
  ASSERT_FALSE(table->is_eof());
  try {
    table->get_item();
    ADD_FAILURE() << "a cut LONG passed as a value";
  } catch (const ora_exception& e) {
    // ORA-01406 is Oracle's error for a fetched column value that was truncated.
    EXPECT_EQ(e.ora_number(), 1406);
    EXPECT_NE(e.message().find("L"), std::string::npos) << e.message();
  }
}

// A logical rowid of an index-organized table is up to 4000 bytes, over 5000 characters as text.
TEST_F(values, long_logical_rowids_arrive_whole) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"ROWIDS", 1);
  const auto data = read_rows(*table);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0][1], "AAASnuAAMAAAAKtAAA");
  // The padded part is 5000 characters, 12 of them the given start and 4988 the letter A; the
  // leading star makes 5001.
  EXPECT_TRUE(data[1][1] == "*BAEADxoCwQL+" + std::string(4988, 'A')) << data[1][1].size() << " characters";
}

TEST_F(values, cursor_reads_without_is_eof_and_stops_at_the_end) {
  oracle_session session(*service_);
  // This cursor is built directly, without get_query, and is handed no connection; the session
  // above is opened first and stays open until the cursors are gone.
  ora_query_results rows(0, u"SELECT ID FROM ALL_TYPES ORDER BY ID");
  // No next() is called: each get_item moves on to the following row by itself.
  for (const char* expected : {"1", "2", "3"}) {
    udb_record* row = rows.get_item();  // fetches by itself
    ASSERT_NE(row, nullptr) << expected;
    EXPECT_EQ(value_text(*(*row)[0]), expected);
  }
  EXPECT_EQ(rows.get_item(), nullptr);
  EXPECT_TRUE(rows.is_eof());
  // After the end, neither call hands out the last row again.
  EXPECT_EQ(rows.get_item(), nullptr);
  EXPECT_TRUE(rows.is_eof());

  ora_query_results alternating(0, u"SELECT ID FROM ALL_TYPES WHERE ID = 2");
  // is_eof has to fetch in order to answer. The row it fetched must be kept for get_item, or the
  // single row of this query would be lost.
  ASSERT_FALSE(alternating.is_eof());
  ASSERT_NE(alternating.get_item(), nullptr);
  EXPECT_TRUE(alternating.is_eof());
  EXPECT_EQ(alternating.get_item(), nullptr);
}

TEST_F(values, fewer_columns_than_the_select_list) {
  oracle_session session(*service_);
  // The first argument limits the columns read. With 2, column C is left out of both the schema
  // and the records, so the two stay the same length.
  ora_query_results rows(2, u"SELECT ID, V, C FROM ALL_TYPES WHERE ID = 1");
  ASSERT_EQ(rows.schema.size(), 2u);
  udb_record* row = rows.get_item();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->size(), 2u);
  EXPECT_EQ(value_text(*(*row)[1]), "Zoë 東京");
  // A count beyond the select list reads the items there are.
  ora_query_results wide_count(9, u"SELECT ID, V FROM ALL_TYPES WHERE ID = 1");
  EXPECT_EQ(wide_count.schema.size(), 2u);
}

}  // namespace
