// Rows written into PostgreSQL through the INSERT path and the COPY path, read back through the table
// record set's cursor and compared exactly; update by key; records the server refuses; COPY failures.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_catalog.h"
#include "fixtures/source_rows.h"
#include "model/udb_record.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

// Hands over the length first and then the pointer. An empty vector gives length 0 and a data
// pointer that may be null; the round trip's fourth row goes through here with exactly that.
ole_variant bytes_value(const std::vector<unsigned char>& bytes) { return ole_variant(bytes.size(), bytes.data()); }

// Builds the value from its text, so a 38-digit decimal never passes through a double, which holds
// only about 17 significant digits.
ole_variant kind_value(const char* text, VARTYPE kind) { return ole_variant::from_string(text, kind); }

// What a read-back value must equal: its kind and its exact text (bytes compared as bytes).
void expect_same_value(const ole_variant& expected, const ole_variant& actual, const std::string& what) {
  // A wrong kind does not stop the comparison: the values are compared as well, so one failure
  // report shows both differences.
  EXPECT_EQ(actual.vartype(), expected.vartype()) << what;
  // Both sides must be byte arrays before their bytes are fetched. If just one is, the text
  // comparison at the end handles the pair.
  if (expected.vartype() == ole_variant::byte_array && actual.vartype() == ole_variant::byte_array) {
    const unsigned char* a = nullptr;
    const unsigned char* b = nullptr;
    const std::size_t na = expected.get_bytes(a);
    const std::size_t nb = actual.get_bytes(b);
    // The lengths must agree before the bytes are compared, because std::equal gets no end for the
    // second range and would read past a shorter one. ASSERT leaves this helper alone; the calling
    // test goes on with its next column.
    ASSERT_EQ(nb, na) << what;
    // Compared through a single bool, so a difference in the 3 MB value does not print the bytes.
    EXPECT_TRUE(std::equal(a, a + na, b)) << what;
    return;
  }
  // Both sides are printed by the same conversion, so decimals and dates have to agree in each
  // printed digit, not merely be close.
  EXPECT_EQ(narrow(actual.to_wstring()), narrow(expected.to_wstring())) << what;
}

// Every row of a record set by the text of its first column.
std::map<std::string, std::vector<ole_variant>> read_rows(udb_recordset& rs) {
  // Keyed by text, so callers need not care in which order the server returns rows. Two rows with
  // the same first column collapse into one entry, the later one winning; that is why callers also
  // check the number of rows.
  std::map<std::string, std::vector<ole_variant>> rows;
  rs.reset();
  while (!rs.is_eof()) {
    udb_record* record = rs.get_item();
    std::vector<ole_variant> values;
    // The values are copied into the vector, so the map does not point into a record of the
    // cursor, which moves on with next().
    for (udb_field* f : *record) values.push_back(*f);
    rows[narrow((*record)[0]->to_wstring())] = values;
    rs.next();
  }
  return rows;
}

// Opens the session's test database through the engine for each test. Tests write and read through
// db_ and check the outcome with SQL on the admin connection.
class PgsRows : public pg_session_test {
 protected:
  void SetUp() override {
    pg_session_test::SetUp();
    // Set before open_db, as the case-sensitive test also does when it changes the setting and
    // opens the database again. With it off, a table created as "Stamps" is found by the tests'
    // SQL as public.stamps.
    settings().case_sensitive = false;
    db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
  }
  void TearDown() override {
    // Released before the base fixture is torn down, the reverse of the order in SetUp.
    db_.reset();
    pg_session_test::TearDown();
  }
  // Counts on a connection apart from db_, so it sees what has been committed and not the rows of
  // a COPY still in progress. The query must return at least one row whose first column is a
  // non-null integer; count(*) always does.
  long long admin_count(const std::string& sql) {
    auto conn = admin();
    pqxx::nontransaction tx(*conn);
    return tx.exec(sql)[0][0].as<long long>();
  }

  std::unique_ptr<pgs_database> db_;
};

// ---------------------------------------------------------------- the round trip of every value kind

enum class write_path { insert, copy };

// Runs each of its tests twice. The parameter reaches the code through copy_path, which a test
// sets before its first append; the tests on the COPY path must also call finish() before they
// look for the rows.
class PgsRoundTrip : public PgsRows, public ::testing::WithParamInterface<write_path> {};

TEST_P(PgsRoundTrip, EveryValueKindComesBackExactly) {
  source_columns columns;
  columns.add(u"Id", VT_I4);
  columns.add(u"Amount", VT_DECIMAL, 0, 0);  // NUMERIC without precision: every digit kept
  // The first row's Price has 28 digits before the point and 10 after it, which fills the 38
  // digits completely.
  columns.add(u"Price", VT_DECIMAL, 0, t_ftd::decimal_reserved(38, 10));
  columns.add(u"Ratio", VT_R8);
  columns.add(u"Big", VT_I8);
  columns.add(u"Stamp", VT_DATE, 0, t_ftd::timestamp_column);
  columns.add(u"Note", VT_BSTR, 0);
  columns.add(u"Label", VT_BSTR, 200);
  columns.add(u"Data", VT_BLOB);
  udb_indexes no_indexes;
  std::unique_ptr<udb_recordset> table = db_->create_table(u"RoundTrip", columns.schema(), no_indexes);

  std::vector<unsigned char> every_byte(256);
  // Includes the zero byte, so a path that treats the value as a terminated string would lose
  // nearly all of it.
  for (int i = 0; i < 256; ++i) every_byte[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  // 3145735 bytes. The odd 7 keeps the length from being a multiple of a likely buffer size, so a
  // last partial block is exercised too.
  std::vector<unsigned char> lob(3 * 1024 * 1024 + 7);
  // The low byte of i * 131 repeats after 256 bytes; i >> 9 changes every 512 and makes
  // neighbouring blocks differ. A swapped or repeated 512-byte block therefore shows up as a
  // mismatch. The whole pattern repeats after 131072 bytes.
  for (std::size_t i = 0; i < lob.size(); ++i) lob[i] = static_cast<unsigned char>((i * 131) ^ (i >> 9));
  // Grows by whole lines until it has at least 2097152 UTF-16 units. Each line carries a tab, a
  // backslash, quotes and a line feed, so escaping is tested along the whole length and not just
  // at the start.
  std::u16string long_text;
  while (long_text.size() < 2 * 1024 * 1024) long_text += u"line with \u00e4\u20ac, tab\t and \\ and 'q'\n";
  // Gathers what a writer may have to escape: both quotes, backslashes, the letters of COPY's \N
  // null marker as ordinary text, tab, line feed, carriage return and control characters. U+1F600
  // takes two UTF-16 units but one character of four bytes in UTF-8.
  const std::u16string awkward =
      u"it's \"quoted\" \\back\\slash\\ \\N \ttab\nnew\r\nline \u00fcn\u00efc\u00f6de \u20ac \U0001F600 \x01\x1f\x7f.";

  struct row_case {
    const char* what;
    std::vector<ole_variant> values;    // in column order
    std::vector<ole_variant> expected;  // what reads back, when it differs from the value
  };
  const std::vector<row_case> cases = {
      {"38-digit decimals, awkward text, every byte",
       {ole_variant(1), kind_value("12345678901234567890123456789012345678", VT_DECIMAL),
        kind_value("1234567890123456789012345678.9012345678", VT_DECIMAL), ole_variant(-1234.5678901234567),
        ole_variant(static_cast<long long>(INT64_MIN)), kind_value("2019-12-31 23:59:58.250", VT_DATE),
        ole_variant(awkward), ole_variant(u"O'Brien"), bytes_value(every_byte)},
       {}},
      {"year below 1000, empty and null texts, null numbers and bytes",
       {ole_variant(2), ole_variant(), ole_variant(), ole_variant(), ole_variant(),
        kind_value("0987-03-04 05:06:07.008", VT_DATE), ole_variant(std::u16string()), ole_variant(), ole_variant()},
       // An empty text stays an empty text, and a NULL text stays NULL like every other NULL.
       {}},
      {"LOB-sized text and binary, negative decimal",
       {ole_variant(3), kind_value("-0.00000000000000000000000000000000000001", VT_DECIMAL),
        kind_value("-9999999999999999999999999999.9999999999", VT_DECIMAL), ole_variant(1e300),
        ole_variant(static_cast<long long>(INT64_MAX)), kind_value("1999-01-01 00:00:00.001", VT_DATE),
        ole_variant(long_text), ole_variant(u"\u65e5\u672c\u8a9e"), bytes_value(lob)},
       {}},
      {"zeros, a leap day and an empty byte array, which is not NULL",
       {ole_variant(4), kind_value("0", VT_DECIMAL), kind_value("0.5", VT_DECIMAL), ole_variant(0.0),
        ole_variant(0LL), kind_value("2000-02-29 12:00:00.000", VT_DATE), ole_variant(u"x"),
        ole_variant(std::u16string()), bytes_value({})},
       {}},
  };

  // Must keep the order of the columns added above: values are paired with these names by index,
  // and COPY matches fields by position.
  const std::u16string names[] = {u"Id", u"Amount", u"Price", u"Ratio", u"Big", u"Stamp", u"Note", u"Label", u"Data"};
  copy_path = GetParam() == write_path::copy;
  for (const row_case& c : cases) {
    udb_record record;
    for (std::size_t i = 0; i < c.values.size(); ++i) record.add(std::make_unique<udb_field>(names[i], 0, c.values[i]));
    append(*table, record);
  }
  // The rows of a COPY become visible to others when the stream is finished, so this has to come
  // before the second record set is opened.
  if (GetParam() == write_path::copy) static_cast<pgs_recordset&>(*table).finish();

  std::unique_ptr<udb_recordset> reader = db_->get_table(u"RoundTrip", 1);
  // Checked apart from the map below, in which two rows with the same Id would count as one.
  EXPECT_EQ(reader->record_count, static_cast<int>(cases.size()));
  const auto rows = read_rows(*reader);
  for (const row_case& c : cases) {
    const std::string id = narrow(c.values[0].to_wstring());
    const auto found = rows.find(id);
    // Stops the test here, because the iterator is dereferenced next.
    ASSERT_NE(found, rows.end()) << c.what;
    // An empty list stands for "the same as written", so a row lists its expected values just when
    // reading changes them.
    const std::vector<ole_variant>& expected = c.expected.empty() ? c.values : c.expected;
    // The loop indexes both lists by the same i, so a missing column must end the test before it.
    ASSERT_EQ(found->second.size(), expected.size()) << c.what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expect_same_value(expected[i], found->second[i], std::string(c.what) + ", column " + narrow(names[i]));
    }
  }
}

// Time stamps land to the microsecond on both write paths, as the server itself shows them; they read back
// whole; and an update keyed by a time stamp finds the row of that exact microsecond, not its neighbour.
TEST_P(PgsRoundTrip, TimestampsKeepTheirMicroseconds) {
  source_columns columns;
  columns.add(u"Stamp", VT_DATE, 0, t_ftd::timestamp_column);
  columns.add(u"Remark", VT_BSTR, 40);
  udb_indexes keys;
  // With Stamp as the key, a writer that dropped the microseconds would fail at once: .123456,
  // .123457 and .123000 would all become .123 and collide.
  keys.push_back(udb_index(u"PK_Stamps", true, true, {u"Stamp"}));
  std::unique_ptr<udb_recordset> table = db_->create_table(u"Stamps", columns.schema(), keys);
  // The position of the key's index in the table. The update at the end of the test depends on it;
  // a table without a primary key has -1 here.
  ASSERT_EQ(table->n_u_index, 0);

  const struct {
    const char* label;
    // SYSTEMTIME lists year, month, day of week, day, hour, minute, second and millisecond, so the
    // 0 in third place is the unused day of week. The second argument adds microseconds: 123 ms
    // and 456 give .123456.
    ole_variant value;
    const char* stored;  // to_char(stamp, 'YYYY-MM-DD HH24:MI:SS.US') on the server
    // The text after reading back, which is shorter than the stored one when the tail is zero:
    // .123000 prints as .123, and an exact midnight prints as the date alone.
    const char* printed;
  } cases[] = {
      {"a microsecond part", ole_variant(SYSTEMTIME{2024, 3, 0, 1, 10, 20, 30, 123}, 456),
       "2024-03-01 10:20:30.123456", "2024-03-01 10:20:30.123456"},
      {"the next microsecond", ole_variant(SYSTEMTIME{2024, 3, 0, 1, 10, 20, 30, 123}, 457),
       "2024-03-01 10:20:30.123457", "2024-03-01 10:20:30.123457"},
      {"milliseconds alone", ole_variant(SYSTEMTIME{2024, 3, 0, 1, 10, 20, 30, 123}), "2024-03-01 10:20:30.123000",
       "2024-03-01 10:20:30.123"},
      {"one microsecond", ole_variant(SYSTEMTIME{2024, 3, 0, 1, 10, 20, 30, 0}, 1), "2024-03-01 10:20:30.000001",
       "2024-03-01 10:20:30.000001"},
      {"the last microsecond", ole_variant(SYSTEMTIME{1999, 12, 0, 31, 23, 59, 59, 999}, 999),
       "1999-12-31 23:59:59.999999", "1999-12-31 23:59:59.999999"},
      {"just past midnight", ole_variant(SYSTEMTIME{2024, 1, 0, 1, 0, 0, 0, 0}, 1), "2024-01-01 00:00:00.000001",
       "2024-01-01 00:00:00.000001"},
      {"nanoseconds rounded into the next year", kind_value("2023-12-31 23:59:59.999999500", VT_DATE),
       "2024-01-01 00:00:00.000000", "2024-01-01"},
      {"a year below 1000", ole_variant(SYSTEMTIME{987, 3, 0, 4, 5, 6, 7, 8}, 9), "0987-03-04 05:06:07.008009",
       "0987-03-04 05:06:07.008009"},
  };
  copy_path = GetParam() == write_path::copy;
  for (const auto& c : cases) {
    // The label is written as the remark and later identifies the row, so labels must differ from
    // one another and fit the column's 40 characters.
    append(*table, make_record({{u"Stamp", c.value}, {u"Remark", ole_variant(c.label)}}));
  }
  if (GetParam() == write_path::copy) static_cast<pgs_recordset&>(*table).finish();
  copy_path = false;

  std::map<std::string, std::string> stored;
  {
    auto conn = admin();
    pqxx::nontransaction tx(*conn);
    // The server formats the stamps itself, so an error in writing cannot be hidden by a matching
    // error in the reader.
    for (const auto& row : tx.exec("SELECT remark, to_char(stamp, 'YYYY-MM-DD HH24:MI:SS.US') FROM public.stamps")) {
      stored[row[0].c_str()] = row[1].c_str();
    }
  }
  // Also ensures that no two cases merged; the lookup below would otherwise yield an empty string
  // for a missing label.
  ASSERT_EQ(stored.size(), std::size(cases));
  for (const auto& c : cases) EXPECT_EQ(stored[c.label], c.stored) << c.label;

  // Read back through the table's cursor: the text and the microseconds of each value.
  std::unique_ptr<udb_recordset> reader = db_->get_table(u"Stamps", 1);
  std::map<std::string, ole_variant> read;
  reader->reset();
  while (!reader->is_eof()) {
    udb_record* record = reader->get_item();
    // Keyed by the remark in the second column, since the first column is the value under test;
    // read_rows would use the stamp as the key.
    read[narrow((*record)[1]->to_wstring())] = *(*record)[0];
    reader->next();
  }
  for (const auto& c : cases) {
    // Needed before the lookups below, as operator[] would quietly add a default value for a
    // missing label.
    ASSERT_TRUE(read.count(c.label)) << c.label;
    EXPECT_EQ(read[c.label].vartype(), VT_DATE) << c.label;
    EXPECT_EQ(read[c.label].to_string(), c.printed) << c.label;
    // Compared with the value as built, after any rounding: the nanosecond case has already moved
    // to midnight and expects 0 here.
    EXPECT_EQ(read[c.label].microseconds(), c.value.microseconds()) << c.label;
  }
  reader.reset();  // its cursor's transaction would hold the connection

  // The key of the update carries the microseconds: only the row of .123456 changes.
  table->update(make_record({{u"Stamp", cases[0].value}, {u"Remark", ole_variant(u"updated")}}));
  // Three counts settle it: the right row was changed, no second row was, and the neighbour one
  // microsecond later still has its old remark.
  EXPECT_EQ(admin_count("SELECT count(*) FROM public.stamps WHERE remark = 'updated' AND "
                        "stamp = '2024-03-01 10:20:30.123456'"),
            1);
  EXPECT_EQ(admin_count("SELECT count(*) FROM public.stamps WHERE remark = 'updated'"), 1);
  EXPECT_EQ(admin_count("SELECT count(*) FROM public.stamps WHERE remark = 'the next microsecond' AND "
                        "stamp = '2024-03-01 10:20:30.123457'"),
            1);
}

// The lambda names the instances, so a failing run reads .../TimestampsKeepTheirMicroseconds/Copy
// instead of ending in a bare index.
INSTANTIATE_TEST_SUITE_P(BothWritePaths, PgsRoundTrip, ::testing::Values(write_path::insert, write_path::copy),
                         [](const auto& info) { return info.param == write_path::insert ? "Insert" : "Copy"; });

// ---------------------------------------------------------------- names

TEST_F(PgsRows, FieldNamesFindTheColumnsCreateTableMade) {
  source_columns columns;
  columns.add(u"Name", VT_BSTR, 20);
  columns.add(u"select", VT_I4);    // a reserved word: numbered safe name
  columns.add(u"2nd Value", VT_I4);  // a leading digit and a blank
  udb_indexes no_indexes;
  auto table = db_->create_table(u"Names", columns.schema(), no_indexes);
  copy_path = false;
  // The record uses the source's names while the table has converted ones, so the writer has to
  // map "2nd Value" to a2nd_value and "select" to select00000.
  append(*table, make_record({{u"Name", ole_variant(u"x")}, {u"select", ole_variant(7)}, {u"2nd Value", ole_variant(8)}}));
  // Shows the three conversions: letters become lower case, a reserved word gets a number
  // appended, a leading digit gets a letter in front and a blank becomes an underscore.
  EXPECT_EQ(admin_count("SELECT count(*) FROM public.names WHERE name = 'x' AND select00000 = 7 AND a2nd_value = 8"), 1);
}

TEST_F(PgsRows, CaseSensitiveNamesAreQuotedOnEveryPath) {
  // Quoted, because PostgreSQL folds unquoted names to lower case and would create sales instead.
  admin_exec("CREATE SCHEMA \"Sales\"");
  db_.reset();
  // Changed while no database is open, so the new one is opened under this setting.
  settings().case_sensitive = true;
  db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
  source_columns columns;
  columns.add(u"Id", VT_I4);
  columns.add(u"MixedCase", VT_BSTR, 10);
  udb_indexes keys;
  keys.push_back(udb_index(u"PK_Mixed", true, true, {u"Id"}));
  // The part before the dot names the schema, as the query on "Sales"."Orders" below confirms.
  auto table = db_->create_table(u"Sales.Orders", columns.schema(), keys);
  EXPECT_EQ(narrow(table->name), "Sales.Orders");
  ASSERT_EQ(table->n_u_index, 0);

  copy_path = false;
  // INSERT, UPDATE and COPY follow one another on the same record set, since each builds its own
  // statement and has to quote the names in it.
  append(*table, make_record({{u"Id", ole_variant(1)}, {u"MixedCase", ole_variant(u"a")}}));
  table->update(make_record({{u"Id", ole_variant(1)}, {u"MixedCase", ole_variant(u"b")}}));
  copy_path = true;
  append(*table, make_record({{u"Id", ole_variant(2)}, {u"MixedCase", ole_variant(u"c")}}));
  static_cast<pgs_recordset&>(*table).finish();
  EXPECT_EQ(admin_count("SELECT count(*) FROM \"Sales\".\"Orders\" WHERE (\"Id\" = 1 AND \"MixedCase\" = 'b') "
                        "OR (\"Id\" = 2 AND \"MixedCase\" = 'c')"),
            2);
  const auto rows = read_rows(*table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(narrow(rows.at("2")[1].to_wstring()), "c");
}

TEST_F(PgsRows, EmptyValueIntoANonCharacterTextColumnIsNull) {
  // PostgreSQL rejects '' as a time, uuid or json value, while char and varchar accept it. An
  // empty text therefore has to become NULL in u but stay '' in c and v.
  admin_exec("CREATE TABLE odd (id int, t time, u uuid, j json, c char(3), v varchar(5))");
  // The table was created outside db_, so the database is opened again before get_table looks for
  // it.
  db_.reset();
  db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
  auto table = db_->get_table(u"odd", 1);
  // INSERT runs first and COPY last, so a single finish() after the loop closes the stream.
  for (bool fast : {false, true}) {
    copy_path = fast;
    append(*table, make_record({{u"id", ole_variant(fast ? 2 : 1)}, {u"t", ole_variant()},
                                      {u"u", ole_variant(std::u16string())}, {u"j", ole_variant()},
                                      {u"c", ole_variant(std::u16string())}, {u"v", ole_variant(std::u16string())}}));
  }
  static_cast<pgs_recordset&>(*table).finish();
  EXPECT_EQ(admin_count("SELECT count(*) FROM odd WHERE t IS NULL AND u IS NULL AND j IS NULL AND c = '' AND v = ''"),
            2);
}

// A source NULL is NULL in a character column too, on INSERT, COPY and UPDATE: written as '', it would change
// what IS NULL finds and make a unique index refuse the second row.
TEST_F(PgsRows, NullStaysNullInCharacterColumnsOnEveryWritePath) {
  admin_exec("CREATE TABLE nulls (id int PRIMARY KEY, c char(3), v varchar(5), t text, b bytea, n int)");
  // By default PostgreSQL treats NULLs in a unique index as distinct, so several rows with v NULL
  // are accepted where a second '' would be refused.
  admin_exec("CREATE UNIQUE INDEX nulls_v ON nulls (v)");
  db_.reset();
  db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
  auto table = db_->get_table(u"nulls", 1);
  // Puts the same value in all columns but the key, so one record tests the character, binary and
  // integer columns together.
  const auto record = [](int id, const ole_variant& value) {
    return make_record({{u"id", ole_variant(id)}, {u"c", value}, {u"v", value}, {u"t", value}, {u"b", value},
                        {u"n", value}});
  };
  copy_path = false;
  // Both forms of a missing value are written on each path: the explicit null_value() and the
  // default-constructed variant.
  append(*table, record(1, ole_variant::null_value()));
  append(*table, record(2, ole_variant()));
  copy_path = true;
  append(*table, record(3, ole_variant::null_value()));
  append(*table, record(4, ole_variant()));
  static_cast<pgs_recordset&>(*table).finish();
  copy_path = false;
  // Row 5 starts with a value in each column, so the NULLs counted for it below can only come from
  // the update.
  append(*table, make_record({{u"id", ole_variant(5)}, {u"c", ole_variant(u"x")}, {u"v", ole_variant(u"x")},
                                    {u"t", ole_variant(u"x")}, {u"b", ole_variant(u"0x01")}, {u"n", ole_variant(1)}}));
  table->update(record(5, ole_variant::null_value()));
  EXPECT_EQ(admin_count("SELECT count(*) FROM nulls WHERE c IS NULL AND v IS NULL AND t IS NULL AND b IS NULL "
                        "AND n IS NULL"),
            5);
}

// ---------------------------------------------------------------- refused records

class PgsRefused : public PgsRows {
 protected:
  void SetUp() override {
    PgsRows::SetUp();
    source_columns columns;
    columns.add(u"id", VT_I4);
    columns.add(u"qty", VT_I4);
    columns.add(u"note", VT_BSTR, 20);
    udb_indexes keys;
    keys.push_back(udb_index(u"pk_items", true, true, {u"id"}));
    table_ = db_->create_table(u"items", columns.schema(), keys);
    admin_exec("CREATE TABLE victim (x int)");
  }
  void TearDown() override {
    // The record set goes before the base class closes db_: destroying it still commits an
    // unfinished COPY, which needs the connection.
    table_.reset();
    PgsRows::TearDown();
  }
  std::unique_ptr<udb_recordset> table_;
};

struct refused_case {
  const char* what;
  // Variants rather than integers, so a case can put text or NULL where the column expects a
  // number.
  ole_variant id;
  ole_variant qty;
  ole_variant note;
  const char* server_says;  // part of the server's message, which the exception carries
};

// The refusal's message is the server's reason on one line; the writer leaves it out of the log (at the file's
// level), where the run's report of the record says it once.
TEST_F(PgsRefused, BadRecordCarriesTheServersReasonAndTheOthersLand) {
  temp_dir dir;
  scoped_logger log(dir.file("run.log"), true, 3);
  copy_path = false;
  // The row that the duplicate-key case collides with. Its qty of 10 is checked at the end to show
  // that the refused record did not overwrite it.
  append(*table_, make_record({{u"id", ole_variant(1)}, {u"qty", ole_variant(10)}, {u"note", ole_variant(u"a")}}));
  const refused_case cases[] = {
      {"duplicate key", ole_variant(1), ole_variant(11), ole_variant(u"dup"), "duplicate key value"},
      {"text into an integer", ole_variant(2), ole_variant(u"abc"), ole_variant(u"b"), "invalid input syntax"},
      {"statement text into an integer", ole_variant(3), ole_variant(u"1); DROP TABLE victim; --"), ole_variant(u"c"),
       "invalid input syntax"},
      {"text too long for the column", ole_variant(4), ole_variant(1), ole_variant(u"123456789012345678901"),
       "too long"},
      {"null key", ole_variant(), ole_variant(1), ole_variant(u"d"), "null value"},
  };
  // Starts well above the ids 1 to 4 used by the cases, so the good records never collide with
  // them and can be counted by id >= 100.
  int next_id = 100;
  for (const refused_case& c : cases) {
    try {
      append(*table_, make_record({{u"id", c.id}, {u"qty", c.qty}, {u"note", c.note}}));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const pgs_exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.server_says), std::string::npos) << c.what << ": " << e.what();
      // rfind with position 0 looks at the start of the message alone, so this checks that the
      // server's "ERROR" prefix was removed.
      EXPECT_EQ(std::string(e.what()).rfind("ERROR", 0), std::string::npos) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.what << ": " << e.what();
      EXPECT_EQ(e.level(), 0) << c.what;
    }
    EXPECT_EQ(read_file_bytes(dir.file("run.log")).find(c.server_says), std::string::npos) << c.what;
    // The next record still lands.
    append(*table_, 
        make_record({{u"id", ole_variant(next_id)}, {u"qty", ole_variant(1)}, {u"note", ole_variant(u"ok")}}));
    ++next_id;
  }
  EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE id = 1 AND qty = 10"), 1);
  EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE id >= 100 AND note = 'ok'"), next_id - 100);
  // The first row plus one good record per case: with five cases next_id ends at 105, which gives
  // 6. A refused record that landed after all would raise the count.
  EXPECT_EQ(admin_count("SELECT count(*) FROM items"), 1 + next_id - 100);
  EXPECT_EQ(admin_count("SELECT count(*) FROM pg_tables WHERE tablename = 'victim'"), 1);
}

TEST_F(PgsRefused, RecordThatDoesNotFitTheTableIsAStructureError) {
  struct shape_case {
    const char* what;
    std::vector<std::u16string> fields;
    std::string names;  // what the INSERT's message adds: the columns that differ
  };
  const std::string structure = "The structure of data source does not conform to the destination table.";
  const shape_case cases[] = {
      {"fewer fields than columns", {u"id", u"qty"}, " The source has no column for the destination column 'note'."},
      {"a field without a column", {u"id", u"qty", u"remark"},
       " The destination table has no column for the source column 'remark'."},
      {"fewer fields, one without a column", {u"id", u"remark"},
       " The destination table has no column for the source column 'remark'. The source has no columns for the "
       "destination columns 'qty', 'note'."},
  };
  for (bool fast : {false, true}) {
    copy_path = fast;
    for (const shape_case& c : cases) {
      if (fast && c.fields.size() == 3) continue;  // COPY matches by position: only the count can be wrong
      udb_record record;
      // Each field holds 1, whatever its column's type, as the record must be refused for its
      // shape before the values matter.
      for (const auto& f : c.fields) record.add(std::make_unique<udb_field>(f, 0, ole_variant(1)));
      try {
        append(*table_, record);
        ADD_FAILURE() << c.what << (fast ? " (copy)" : " (insert)");
      } catch (const pgs_exception&) {
        ADD_FAILURE() << c.what << ": a record error, not a table error";
      } catch (const tk_exception& e) {
        // INSERT matches by name and can list the differing columns, so its message is compared in
        // full. For COPY just the common beginning is required.
        if (fast) {
          EXPECT_EQ(e.message().rfind(structure, 0), 0u) << c.what << ": " << e.message();
        } else {
          EXPECT_EQ(e.message(), structure + c.names) << c.what;
        }
        EXPECT_EQ(e.level(), 0) << c.what;
      }
    }
  }
  // Ends the COPY path before counting, so a row that had slipped into a stream would be committed
  // and found.
  static_cast<pgs_recordset&>(*table_).finish();
  EXPECT_EQ(admin_count("SELECT count(*) FROM items"), 0);
}

// ---------------------------------------------------------------- update by key

TEST_F(PgsRefused, UpdateByKeyChangesExactlyThatRow) {
  copy_path = false;
  for (int id = 1; id <= 3; ++id) {
    // qty is ten times the id, which lets one condition, qty = id * 10, recognise the untouched
    // rows afterwards.
    append(*table_, make_record({{u"id", ole_variant(id)}, {u"qty", ole_variant(id * 10)}, {u"note", ole_variant(u"old")}}));
  }
  // The quotes in the note check that the new value reaches the server as data.
  table_->update(make_record({{u"id", ole_variant(2)}, {u"qty", ole_variant(99)}, {u"note", ole_variant(u"new 'q'")}}));
  EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE id = 2 AND qty = 99 AND note = 'new ''q'''"), 1);
  EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE id <> 2 AND qty = id * 10 AND note = 'old'"), 2);

  // An empty value of the record's own kind is NULL.
  table_->update(make_record({{u"id", ole_variant(3)}, {u"note", ole_variant()}}));
  // qty was not part of the record and keeps its 30: an update touches just the columns it is
  // given.
  EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE id = 3 AND qty = 30 AND note IS NULL"), 1);

  struct quiet_case {
    const char* what;
    std::vector<std::pair<std::u16string, ole_variant>> fields;
  };
  // Updates that must change nothing and must not throw, unlike an append, which reports a refused
  // value. With id as the sole field there is nothing left to set.
  const std::vector<quiet_case> quiet = {
      {"no key field", {{u"qty", ole_variant(5)}, {u"note", ole_variant(u"x")}}},
      {"every field a key field", {{u"id", ole_variant(1)}}},
      {"no row with that key", {{u"id", ole_variant(42)}, {u"qty", ole_variant(5)}}},
      {"a value the server refuses", {{u"id", ole_variant(1)}, {u"qty", ole_variant(u"abc")}}},
      {"only unknown fields besides the key", {{u"id", ole_variant(1)}, {u"remark", ole_variant(u"x")}}},
  };
  for (const quiet_case& c : quiet) {
    EXPECT_NO_THROW(table_->update(make_record(c.fields))) << c.what;
    // The state left by the two updates above: row 1 as inserted, row 2 with 99, row 3 with 30. It
    // is checked after each case, so a failure names the one that did the damage.
    EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE (id = 1 AND qty = 10 AND note = 'old') OR "
                          "(id = 2 AND qty = 99) OR (id = 3 AND qty = 30)"),
              3)
        << c.what;
    // Catches an update that inserts when its key is not found, as the case with id 42 would.
    EXPECT_EQ(admin_count("SELECT count(*) FROM items"), 3) << c.what;
  }
}

TEST_F(PgsRows, UpdateWithoutPrimaryKeyWritesNothing) {
  admin_exec("CREATE TABLE nokey (id int, qty int)");
  admin_exec("INSERT INTO nokey VALUES (1, 10)");
  db_.reset();
  db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
  auto table = db_->get_table(u"nokey", 1);
  // -1 marks a table without a primary key; update then has nothing to find the row by and must
  // leave it alone.
  EXPECT_EQ(table->n_u_index, -1);
  table->update(make_record({{u"id", ole_variant(1)}, {u"qty", ole_variant(99)}}));
  EXPECT_EQ(admin_count("SELECT qty FROM nokey"), 10);
}

// ---------------------------------------------------------------- COPY

TEST_F(PgsRefused, CopyRowsAppearOnlyWhenFinished) {
  copy_path = true;
  for (int id = 1; id <= 3; ++id) {
    append(*table_, make_record({{u"id", ole_variant(id)}, {u"qty", ole_variant()}, {u"note", ole_variant(u"")}}));
  }
  // Asked on the admin connection, which cannot see rows of another session's uncommitted
  // transaction.
  EXPECT_EQ(admin_count("SELECT count(*) FROM items"), 0);
  static_cast<pgs_recordset&>(*table_).finish();
  // An empty text is an empty field, an empty number the null marker.
  EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE qty IS NULL AND note = ''"), 3);
}

TEST_F(PgsRefused, CopyRowsAreCommittedWhenTheRecordSetGoes) {
  copy_path = true;
  append(*table_, make_record({{u"id", ole_variant(1)}, {u"qty", ole_variant(2)}, {u"note", ole_variant(u"z")}}));
  // Takes the place of finish(): destroying the record set has to end the stream and commit it.
  table_.reset();
  EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE id = 1 AND qty = 2 AND note = 'z'"), 1);
}

TEST_F(PgsRefused, RefusedCopyIsReportedByFinish) {
  struct copy_case {
    const char* what;
    ole_variant id;
    ole_variant qty;
  };
  const copy_case cases[] = {
      {"text into an integer", ole_variant(2), ole_variant(u"abc")},
      {"duplicate key", ole_variant(1), ole_variant(3)},
  };
  for (const copy_case& c : cases) {
    // Released before the TRUNCATE, which needs an exclusive lock and would wait for a transaction
    // the record set still held on items.
    table_.reset();
    admin_exec("TRUNCATE items");
    db_.reset();
    db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
    table_ = db_->get_table(u"items", 1);
    copy_path = true;
    // A good row ahead of the bad one, so the count of 0 below proves that the whole stream was
    // rolled back. It is also the row the duplicate key collides with.
    append(*table_, make_record({{u"id", ole_variant(1)}, {u"qty", ole_variant(1)}, {u"note", ole_variant(u"a")}}));
    try {
      // Inside the try together with finish(): the server may report a bad COPY row while data is
      // being sent or not until the stream ends.
      append(*table_, make_record({{u"id", c.id}, {u"qty", c.qty}, {u"note", ole_variant(u"b")}}));
      static_cast<pgs_recordset&>(*table_).finish();
      ADD_FAILURE() << c.what << ": reported as success";
    } catch (const pgs_exception& e) {
      EXPECT_NE(std::string(e.what()).find("items"), std::string::npos) << c.what << ": " << e.what();
    }
    // The stream is one transaction: none of its rows stay, and the connection is usable again.
    EXPECT_EQ(admin_count("SELECT count(*) FROM items"), 0) << c.what;
    copy_path = false;
    // Goes through INSERT on the same record set, so it shows that this very connection recovered,
    // not a fresh one.
    EXPECT_NO_THROW(append(*table_, 
        make_record({{u"id", ole_variant(7)}, {u"qty", ole_variant(7)}, {u"note", ole_variant(u"after")}})))
        << c.what;
    EXPECT_EQ(admin_count("SELECT count(*) FROM items WHERE id = 7"), 1) << c.what;
  }
}

}  // namespace
