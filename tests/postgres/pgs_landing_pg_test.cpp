// Values and names that land in PostgreSQL exactly as the source holds them: binary floats to the last
// bit, columns whose names hold letters outside ASCII, NULL booleans and bytea in either output form read
// back as they are stored.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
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
#include "support/text.h"
#include "toolkit/tk_strings.h"

// libpqxx 6.4 leaks the libpq result of the one statement that finds the connection gone (it asks the dead
// connection for its encoding before it owns the result); the lost-connection test below provokes that.
// Our code never calls libpq itself, so only blocks that libpq allocated are let pass.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpq.so\n"; }

namespace {

enum class write_path { insert, copy };

class PgsLanding : public pg_session_test, public ::testing::WithParamInterface<write_path> {
 protected:
  void SetUp() override {
    pg_session_test::SetUp();
    settings().case_sensitive = false;
    db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
    copy_path = GetParam() == write_path::copy;
  }
  void TearDown() override {
    db_.reset();
    pg_session_test::TearDown();
  }
  void finish(udb_recordset& table) {
    if (GetParam() == write_path::copy) static_cast<pgs_recordset&>(table).finish();
  }
  pqxx::result admin_query(const std::string& sql) {
    auto conn = admin();
    pqxx::nontransaction tx(*conn);
    return tx.exec(sql);
  }

  std::unique_ptr<pgs_database> db_;
};

// The shortest text that reads back as exactly this float.
std::string shortest(float value) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

TEST_P(PgsLanding, BinaryFloatsLandToTheLastBit) {
  source_columns columns;
  columns.add(u"Id", VT_I4);
  columns.add(u"F", VT_R4);
  udb_indexes keys;
  keys.push_back(udb_index(u"PK_Floats", true, true, {u"Id"}));
  auto table = db_->create_table(u"Floats", columns.schema(), keys);

  const struct {
    const char* what;
    float value;
  } cases[] = {
      {"2^24 - 1, eight digits", 16777215.0f},
      {"a tenth", 0.1f},
      {"nine significant digits", 1.23456789f},
      {"the largest float", std::numeric_limits<float>::max()},
      {"the smallest normal float", std::numeric_limits<float>::min()},
      {"the smallest subnormal float", std::numeric_limits<float>::denorm_min()},
      {"a negative value", -3.14159274f},
      {"one after 1", std::nextafter(1.0f, 2.0f)},
      {"infinity", std::numeric_limits<float>::infinity()},
      {"minus infinity", -std::numeric_limits<float>::infinity()},
  };
  int id = 0;
  for (const auto& c : cases) {
    append(*table, make_record({{u"Id", ole_variant(++id)}, {u"F", ole_variant(c.value)}}));
  }
  finish(*table);
  copy_path = false;

  const pqxx::result rows =
      admin_query("SET extra_float_digits = 1; SELECT id, f::text FROM public.floats ORDER BY id");
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    float stored = 0;
    const std::string text = rows[i][1].c_str();
    std::from_chars(text.data(), text.data() + text.size(), stored);
    EXPECT_EQ(stored, cases[i].value) << cases[i].what << ": stored " << text << ", sent " << shortest(cases[i].value);
  }

  // An update keyed by the other columns finds the row by its exact float as well.
  table->update(make_record({{u"Id", ole_variant(1)}, {u"F", ole_variant(16777213.0f)}}));
  const pqxx::result updated = admin_query("SELECT f::text FROM public.floats WHERE id = 1");
  EXPECT_EQ(std::string(updated[0][0].c_str()), "1.6777213e+07");
}

// With names not case-sensitive, the server folds only ASCII letters of an unquoted name: a column
// created as ÄPFEL or ИМЯ keeps its other letters as they are, and rows must still find it.
TEST_P(PgsLanding, ColumnsNamedWithLettersOutsideAsciiReceiveTheirValues) {
  source_columns columns;
  columns.add(u"ID", VT_I4);
  columns.add(u"\u0418\u041c\u042f", VT_BSTR, 20);  // ИМЯ
  columns.add(u"\u00c4PFEL", VT_I4);                // ÄPFEL
  columns.add(u"\u00e9t\u00e9", VT_I4);            // été
  udb_indexes keys;
  keys.push_back(udb_index(u"PK_Intl", true, true, {u"ID"}));
  auto table = db_->create_table(u"Intl", columns.schema(), keys);

  for (int id = 1; id <= 2; ++id) {
    ASSERT_NO_THROW(append(*table, make_record({{u"ID", ole_variant(id)},
                                                      {u"\u0418\u041c\u042f", ole_variant(u"\u0410\u043d\u043d\u0430")},
                                                      {u"\u00c4PFEL", ole_variant(id * 10)},
                                                      {u"\u00e9t\u00e9", ole_variant(id * 100)}})))
        << "row " << id;
  }
  finish(*table);
  copy_path = false;
  EXPECT_EQ(admin_query("SELECT count(*) FROM public.intl WHERE \"ИМЯ\" = 'Анна' AND \"Äpfel\" = id * 10 "
                        "AND \"été\" = id * 100")[0][0]
                .as<int>(),
            2);

  // Synchronize mode's update by key reaches the same columns.
  table->update(make_record({{u"ID", ole_variant(2)},
                             {u"\u0418\u041c\u042f", ole_variant(u"\u041f\u0451\u0442\u0440")},
                             {u"\u00c4PFEL", ole_variant(7)},
                             {u"\u00e9t\u00e9", ole_variant(8)}}));
  EXPECT_EQ(admin_query("SELECT count(*) FROM public.intl WHERE id = 2 AND \"ИМЯ\" = 'Пётр' AND \"Äpfel\" = 7 "
                        "AND \"été\" = 8")[0][0]
                .as<int>(),
            1);
}

// Every column type CREATE TABLE makes reads back through the table's cursor as the value that was written.
TEST_P(PgsLanding, EveryCreatedColumnTypeReadsBack) {
  const struct {
    const char* what;
    VARTYPE kind;
    int size;
    int reserved;
    ole_variant value;
    VARTYPE read_kind;  // the kind the catalogue's type name reads as
    const char* read_text;
  } cases[] = {
      {"SMALLINT of a short", VT_I2, 0, 0, ole_variant(static_cast<short>(-32768)), VT_I2, "-32768"},
      {"SMALLINT of a boolean", VT_BOOL, 0, 0, ole_variant(true), VT_I2, "1"},
      {"SMALLINT of a byte", VT_UI1, 0, 0, ole_variant(static_cast<unsigned char>(255)), VT_I2, "255"},
      {"INTEGER", VT_I4, 0, 0, ole_variant(-2147483647 - 1), VT_I4, "-2147483648"},
      {"BIGINT of an unsigned int", VT_UI4, 0, 0, ole_variant(4294967295u), VT_I8, "4294967295"},
      {"NUMERIC(20) of an unsigned 64-bit", VT_UI8, 0, 0, ole_variant(18446744073709551615ull), VT_DECIMAL,
       "18446744073709551615"},
      {"REAL", VT_R4, 0, 0, ole_variant(16777215.0f), VT_R8, "1.6777215000000000e+07"},
      {"FLOAT", VT_R8, 0, 0, ole_variant(0.1), VT_R8, "1.0000000000000001e-01"},
      {"DECIMAL(19, 4) of a currency", VT_CY, 0, 0, ole_variant::from_string("922337203685477.5807", VT_CY),
       VT_DECIMAL, "922337203685477.5807"},
      {"DECIMAL(38,10)", VT_DECIMAL, 0, t_ftd::decimal_reserved(38, 10),
       ole_variant::from_string("-1234567890123456789012345678.0123456789", VT_DECIMAL), VT_DECIMAL,
       "-1234567890123456789012345678.0123456789"},
      {"DATE", VT_DATE, 0, t_ftd::date_column, ole_variant(SYSTEMTIME{2024, 2, 0, 29, 0, 0, 0, 0}), VT_DATE,
       "2024-02-29"},
      {"TIME", VT_DATE, 0, t_ftd::time_column, ole_variant(SYSTEMTIME{0, 0, 0, 0, 10, 20, 30, 500}), VT_BSTR,
       "10:20:30.5"},
      {"TIMESTAMP", VT_DATE, 0, t_ftd::timestamp_column, ole_variant(SYSTEMTIME{1, 1, 0, 1, 0, 0, 0, 0}, 1),
       VT_DATE, "0001-01-01 00:00:00.000001"},
      {"VARCHAR(5) full", VT_BSTR, 5, 0, ole_variant(u"\u00e4b\tc\U0001F600"), VT_BSTR,
       "\xc3\xa4" "b\tc\xf0\x9f\x98\x80"},
      {"TEXT", VT_BSTR, 0, 0, ole_variant(u"\\N"), VT_BSTR, "\\N"},
      {"BYTEA", VT_BLOB, 0, 0, ole_variant(3, reinterpret_cast<const unsigned char*>("\x00\\\n")),
       ole_variant::byte_array, "0x005C0A"},
  };
  source_columns columns;
  columns.add(u"Id", VT_I4);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    columns.add(u"C" + tk_from_utf8(std::to_string(i)), cases[i].kind, cases[i].size, cases[i].reserved);
  }
  udb_indexes no_indexes;
  auto table = db_->create_table(u"Kinds", columns.schema(), no_indexes);
  udb_record record;
  record.add(std::make_unique<udb_field>(u"Id", 0, ole_variant(1)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    record.add(std::make_unique<udb_field>(u"C" + tk_from_utf8(std::to_string(i)), 0, cases[i].value));
  }
  append(*table, record);
  finish(*table);
  table.reset();

  auto reader = db_->get_table(u"Kinds", 1);
  reader->reset();
  ASSERT_FALSE(reader->is_eof());
  udb_record* row = reader->get_item();
  ASSERT_EQ(row->size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const udb_field& field = *(*row)[i + 1];
    EXPECT_EQ(field.vartype(), cases[i].read_kind) << cases[i].what;
    EXPECT_EQ(field.to_string(), cases[i].read_text) << cases[i].what;
  }
  reader->next();
  EXPECT_TRUE(reader->is_eof());
}

INSTANTIATE_TEST_SUITE_P(BothWritePaths, PgsLanding, ::testing::Values(write_path::insert, write_path::copy),
                         [](const auto& info) { return info.param == write_path::insert ? "Insert" : "Copy"; });

// ---------------------------------------------------------------- reading back

class PgsReadBack : public pg_session_test {
 protected:
  void SetUp() override {
    pg_session_test::SetUp();
    settings().case_sensitive = false;
  }
};

TEST_F(PgsReadBack, NullBooleansAndBothByteaFormsReadAsStored) {
  admin_exec("CREATE TABLE flags (id int, b boolean, d bytea)");
  admin_exec("INSERT INTO flags VALUES (1, true, '\\x00ff5c'), (2, false, ''), (3, NULL, NULL)");
  for (const char* output : {"hex", "escape"}) {
    admin_exec(std::string("ALTER DATABASE ") + db() + " SET bytea_output = '" + output + "'");
    auto database = engine().open_db(tk_from_utf8(db()), 8, u"");
    auto table = database->get_table(u"flags", 1);
    struct expected_row {
      std::string b;  // the boolean's text, empty for NULL
      std::vector<unsigned char> d;
      bool d_null;
    };
    const expected_row expected[] = {{"1", {0x00, 0xff, 0x5c}, false}, {"0", {}, false}, {"", {}, true}};
    table->reset();
    for (const expected_row& e : expected) {
      ASSERT_FALSE(table->is_eof()) << output;
      udb_record* record = table->get_item();
      const std::string id = narrow((*record)[0]->to_wstring());
      EXPECT_EQ(narrow((*record)[1]->to_wstring()), e.b) << output << ", row " << id;
      if (e.b.empty()) {
        EXPECT_EQ((*record)[1]->vartype(), VT_EMPTY) << output << ", row " << id;
      }
      if (e.d_null) {
        EXPECT_EQ((*record)[2]->vartype(), VT_EMPTY) << output << ", row " << id;
      } else {
        const unsigned char* data = nullptr;
        const std::size_t size = (*record)[2]->get_bytes(data);
        EXPECT_EQ(std::vector<unsigned char>(data, data + size), e.d) << output << ", row " << id;
      }
      table->next();
    }
    EXPECT_TRUE(table->is_eof()) << output;
  }
}

// ---------------------------------------------------------------- a lost connection

// A row that fails because the server connection is gone is not one refused row: merge and synchronize
// modes pass row errors over silently, so the table must end with an error of its own. The next table
// works again once the library has reconnected.
TEST_F(PgsReadBack, LostConnectionEndsTheTableInsteadOfFailingOneRow) {
  auto database = engine().open_db(tk_from_utf8(db()), 8, u"");
  source_columns columns;
  columns.add(u"id", VT_I4);
  columns.add(u"note", VT_BSTR, 10);
  udb_indexes keys;
  keys.push_back(udb_index(u"pk_lost", true, true, {u"id"}));
  auto table = database->create_table(u"lost", columns.schema(), keys);
  copy_path = false;
  append(*table, make_record({{u"id", ole_variant(1)}, {u"note", ole_variant(u"a")}}));

  // A refused row stays a row error.
  EXPECT_THROW(append(*table, make_record({{u"id", ole_variant(1)}, {u"note", ole_variant(u"b")}})),
               pgs_exception);

  // Both ways a record is written: the insert, and synchronize mode's update by key.
  const struct {
    const char* what;
    bool update;
    int id;
  } cases[] = {{"insert", false, 2}, {"update", true, 1}};
  for (const auto& c : cases) {
    admin_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db() +
               "' AND pid <> pg_backend_pid()");
    try {
      const udb_record record = make_record({{u"id", ole_variant(c.id)}, {u"note", ole_variant(u"x")}});
      if (c.update) {
        table->update(record);
      } else {
        append(*table, record);
      }
      ADD_FAILURE() << c.what << ": a row written over a lost connection was reported as written";
    } catch (const pgs_exception& e) {
      ADD_FAILURE() << c.what << ": a lost connection was reported as one refused row: " << e.what();
    } catch (const tk_exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("The connection to the PostgreSQL server was lost: ", 0), 0u)
          << c.what << ": " << e.what();
      EXPECT_EQ(e.level(), 0) << c.what;
    }
    // The next table works again.
    table.reset();
    table = database->get_table(u"lost", 1);
  }
  append(*table, make_record({{u"id", ole_variant(3)}, {u"note", ole_variant(u"y")}}));
  table.reset();
  auto conn = admin();
  pqxx::nontransaction tx(*conn);
  EXPECT_EQ(tx.exec("SELECT string_agg(id || note, ',' ORDER BY id) FROM public.lost")[0][0].as<std::string>(),
            "1a,3y");
}

}  // namespace
