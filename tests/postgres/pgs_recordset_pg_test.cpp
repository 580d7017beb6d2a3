// Opening and reading PostgreSQL tables: columns and flags, primary key and plain indexes from the
// catalogue, and rows through the cursor across fetch boundaries.
#include <gtest/gtest.h>

#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_catalog.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_recordset.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

class PgsRecordset : public pg_session_test {
 protected:
  void SetUp() override {
    pg_session_test::SetUp();
    settings().case_sensitive = false;
  }
  // A record set on a table made by the statements, through a database opened after them.
  std::unique_ptr<udb_recordset> open_table(const std::u16string& name) {
    database_ = engine().open_db(tk_from_utf8(db()), 8, u"");
    return database_->get_table(name, 1);
  }
  std::unique_ptr<pgs_database> database_;
};

TEST_F(PgsRecordset, ColumnsKindsAndNotNullFlags) {
  admin_exec("CREATE TABLE cols (id integer NOT NULL, name varchar(12), big bigint NOT NULL, flag boolean, "
             "amount numeric(10,2), stamp timestamp, data bytea, cash money, \"say \"\"hi\"\"\" text)");
  auto table = open_table(u"cols");
  struct column_case {
    const char* name;
    VARTYPE kind;
    int size;
    bool not_null;
    const char* type_name;
  };
  const column_case cases[] = {
      {"id", VT_I4, 0, true, "integer"},
      {"name", VT_BSTR, 12, false, "character varying"},
      {"big", VT_I8, 0, true, "bigint"},
      {"flag", VT_BOOL, 0, false, "boolean"},
      {"amount", VT_R8, 0, false, "numeric"},
      {"stamp", VT_DATE, 0, false, "timestamp without time zone"},
      {"data", VT_BLOB, 0, false, "bytea"},
      {"cash", VT_R8, 0, false, "money"},
      {"say \"hi\"", VT_BSTR, 0, false, "text"},
  };
  ASSERT_EQ(table->schema.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const t_ftd& d = *table->schema[i];
    const column_case& c = cases[i];
    EXPECT_EQ(narrow(d.name), c.name);
    EXPECT_EQ(d.vartype, c.kind) << c.name;
    EXPECT_EQ(d.size, c.size) << c.name;
    EXPECT_EQ(d.b_not_null, c.not_null) << c.name;
    EXPECT_EQ(d.pgs_type_name, c.type_name) << c.name;
  }
}

TEST_F(PgsRecordset, KeysAndIndexes) {
  admin_exec(
      "CREATE TABLE gone (x int);"
      "CREATE TABLE orders (dropped int, id int, region int, code text, note text, PRIMARY KEY (region, id));"
      "ALTER TABLE orders DROP COLUMN dropped;"
      "CREATE INDEX ix_note ON orders (note, code);"
      "CREATE UNIQUE INDEX ux_code ON orders (code);"
      "CREATE INDEX ix_expr ON orders (lower(note));"
      "CREATE SCHEMA other; CREATE TABLE other.orders (zz int PRIMARY KEY, yy int); CREATE INDEX ix_other ON other.orders (yy);"
      "CREATE TABLE nokey (a int); CREATE UNIQUE INDEX ux_nokey ON nokey (a)");
  auto orders = open_table(u"Orders");
  std::vector<std::string> names;
  for (const udb_index& index : orders->indexes) {
    std::string columns;
    for (const auto& f : index.field_names) columns += narrow(f) + ",";
    names.push_back(narrow(index.name) + (index.primary ? " primary " : " ") + (index.unique ? "unique " : "") + columns);
  }
  // The key in key order; the plain index over columns after a dropped one; no unique or expression index;
  // nothing of the table of the same name in another schema.
  EXPECT_EQ(names, (std::vector<std::string>{"orders_pkey primary unique region,id,", "ix_note note,code,"}));
  EXPECT_EQ(orders->n_u_index, 0);

  auto nokey = database_->get_table(u"nokey", 1);
  EXPECT_EQ(nokey->n_u_index, -1);
  EXPECT_TRUE(nokey->indexes.empty());
}

TEST_F(PgsRecordset, RowsAcrossFetchBoundaries) {
  for (int rows : {0, 3, 10000, 10001, 20001}) {
    const std::string table = "series_" + std::to_string(rows);
    admin_exec("CREATE TABLE " + table + " AS SELECT g AS id, 'r' || g AS label FROM generate_series(1, " +
               std::to_string(rows) + ") g ORDER BY g");
    auto rs = open_table(tk_from_utf8(table));
    EXPECT_EQ(rs->record_count, rows) << table;
    int expected = 1;
    for (int pass = 0; pass < 2; ++pass) {  // a second reset starts again from the first row
      expected = 1;
      rs->reset();
      while (!rs->is_eof()) {
        udb_record* record = rs->get_item();
        ASSERT_NE(record, nullptr) << table;
        ASSERT_EQ(record->size(), 2u) << table;
        ASSERT_EQ(narrow((*record)[0]->to_wstring()), std::to_string(expected)) << table;
        ASSERT_EQ(narrow((*record)[1]->to_wstring()), "r" + std::to_string(expected)) << table;
        ++expected;
        rs->next();
      }
      EXPECT_EQ(expected - 1, rows) << table << " pass " << pass;
      EXPECT_EQ(rs->get_item(), nullptr) << table;
    }
  }
}

TEST_F(PgsRecordset, ValuesByKind) {
  admin_exec(
      "CREATE TABLE vals (id int, n int, flag boolean, stamp timestamp, day date, cash money, amount numeric, data bytea, "
      "\"we\"\"ird\" text);"
      "INSERT INTO vals VALUES (1, NULL, true, '2001-02-03 14:05:06.789', '0999-12-31', 12.5, "
      "'-123456789012345678901234567890.12345678', '\\x00ff', 'q');"
      "INSERT INTO vals VALUES (2, 7, false, NULL, NULL, NULL, NULL, '', NULL)");
  auto rs = open_table(u"vals");
  struct value_case {
    const char* what;
    VARTYPE kind;
    const char* text;
  };
  const std::vector<std::vector<value_case>> expected = {
      {{"id", VT_I4, "1"},
       {"null int", VT_EMPTY, ""},
       {"true", VT_BOOL, "1"},
       {"afternoon with milliseconds", VT_DATE, "2001-02-03 14:05:06.789"},
       {"year below 1000", VT_DATE, "0999-12-31"},
       {"money", VT_R8, "1.2500000000000000e+01"},
       {"exact decimal", VT_DECIMAL, "-123456789012345678901234567890.12345678"},
       {"bytes", ole_variant::byte_array, "0x00FF"},
       {"quoted column name", VT_BSTR, "q"}},
      {{"id", VT_I4, "2"},
       {"int", VT_I4, "7"},
       {"false", VT_BOOL, "0"},
       {"null date", VT_EMPTY, ""},
       {"null day", VT_EMPTY, ""},
       {"null money", VT_EMPTY, ""},
       {"null decimal", VT_EMPTY, ""},
       {"empty bytes", ole_variant::byte_array, ""},
       {"null text", VT_EMPTY, ""}},
  };
  rs->reset();
  for (const auto& row : expected) {
    ASSERT_FALSE(rs->is_eof());
    udb_record* record = rs->get_item();
    ASSERT_EQ(record->size(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      EXPECT_EQ((*record)[i]->vartype(), row[i].kind) << row[i].what;
      EXPECT_EQ(narrow((*record)[i]->to_wstring()), row[i].text) << row[i].what;
    }
    rs->next();
  }
  EXPECT_TRUE(rs->is_eof());
}

}  // namespace
