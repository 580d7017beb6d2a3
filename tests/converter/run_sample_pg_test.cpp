// The sample order schema run from the Oracle stand-in into the real PostgreSQL, then compared row by row
// and value by value with the source: every table, the view taken as a query, and a query of the columns
// that tables cannot give.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "model/ole_variant.h"
#include "model/t_ftd.h"
#include "model/udb_recordset.h"
#include "oracle/ora_database.h"
#include "support/ocisim_suite.h"
#include "support/text.h"

using namespace run_test;

namespace {

// The kinds whose text goes through canonical_decimal, so that padding zeros do not count as a
// difference. VT_R4, VT_R8 and VT_DATE give false here, but source_text and destination_text test
// for those three before they ask; a kind that reaches the end of both is compared as plain text.
bool is_number_kind(VARTYPE kind) {
  switch (kind) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_DECIMAL: case VT_CY:
      return true;
    default:
      return false;
  }
}

// A decimal number without a sign '+', leading zeros, trailing fraction zeros or a bare point; "-0" is 0.
std::string canonical_decimal(std::string text) {
  // The sign comes off first, so that the steps below see digits and a point alone: "-007.50"
  // becomes "007.50", then "007.5", then "7.5", and gets its "-" back on return.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  // Trailing zeros are without meaning only behind a point; without this test "100" would shrink
  // to "1".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    // "3.00" has lost its zeros by now and stands as "3.".
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  std::size_t first = text.find_first_not_of('0');
  // "0", "-0", "0.00" and an empty text have no digit but zero left, so they all end here and the
  // sign is dropped.
  if (first == std::string::npos) return "0";
  if (text[first] == '.') --first;
  text.erase(0, first);
  return (negative ? "-" : "") + text;
}

// "YYYY-MM-DD HH:MM:SS" with the fraction digits that are not zero; a date alone gets midnight.
std::string canonical_date_time(std::string text) {
  // Ten characters is the length of "YYYY-MM-DD", so "2024-02-29" compares equal to a timestamp at
  // that day's midnight.
  if (text.size() == 10) text += " 00:00:00";
  std::string fraction;
  const std::size_t point = text.find('.');
  if (point != std::string::npos) {
    fraction = text.substr(point + 1);
    text.erase(point);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  // A fraction of "250000" comes back as ".25"; one of zeros alone leaves nothing, and the point
  // goes too, so the same time with and without a written fraction is one text.
  return fraction.empty() ? text : text + "." + fraction;
}

// Two digits for each byte, the high half first, so 0x0F gives "0F". The letters are upper case,
// which is why destination_text raises the letters PostgreSQL sends.
std::string hex_upper(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Reads the text in the column's own width and writes the shortest text that reads back as the
// same value, so "1.50" and "1.5" come out alike. Real must match the column: a float read as a
// double would keep digits that the column does not hold.
template <class Real>
std::string canonical_real(const std::string& text) {
  Real value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The failed text is kept in the result, so the row comparison shows it instead of a zero.
  if (result.ec != std::errc()) return "bad real " + text;
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

// The source value in the form the destination must show for it, by the source column's kind. A NULL is NULL
// in every column; an empty text (which Oracle never gives) would be an empty text.
// Whether the destination column keeps an instant or a span, whose text PostgreSQL writes its own way.
bool is_server_form(const std::string& pg_type) {
  // The search is for a part of the name because format_type puts a precision in the middle, as in
  // "timestamp(3) with time zone". A "without time zone" type does not match, since "with" is not
  // followed by a space there. An interval matches only when it is named without a modifier.
  return pg_type.find("with time zone") != std::string::npos || pg_type == "interval";
}

// The letter in front keeps values of different sorts apart: a text that reads NULL becomes
// "T:NULL", while a missing value is "NULL". The transaction must be on the connection that also
// reads the destination rows, because the session's time zone and interval style decide how the
// server writes a "Z:" value.
std::string source_text(const ole_variant& value, VARTYPE kind, const std::string& pg_type, pqxx::transaction_base& tx) {
  if (!value.is_null() && is_server_form(pg_type)) {
    // The same instant or span, whatever the offset or units it was written with, reads back as the same text.
    return "Z:" + std::string(tx.exec_params("SELECT $1::" + pg_type + "::text", value.to_string())[0][0].c_str());
  }
  // Bytes are known by the value's own type, not by the column's kind, and are tested before NULL,
  // so an empty byte array gives "B:" and stays different from NULL.
  if (value.vartype() == ole_variant::byte_array) {
    const unsigned char* data = nullptr;
    const std::size_t size = value.get_bytes(data);
    return "B:" + hex_upper(data, size);
  }
  if (value.is_null()) return "NULL";
  const std::string text = value.to_string();
  if (kind == VT_DATE) return "D:" + canonical_date_time(text);
  if (kind == VT_R4) return "R:" + canonical_real<float>(text);
  if (kind == VT_R8) return "R:" + canonical_real<double>(text);
  if (is_number_kind(kind)) return "N:" + canonical_decimal(text);
  return "T:" + text;
}

// The mirror of source_text: the same value must leave both with the same letter and the same
// text, so a change to a branch in one needs its match in the other. Server forms need no cast
// here, as the server has already written the text.
std::string destination_text(const pqxx::field& field, VARTYPE kind, const std::string& pg_type) {
  if (field.is_null()) return "NULL";
  const std::string text = field.c_str();
  if (is_server_form(pg_type)) return "Z:" + text;
  if (pg_type == "bytea") {
    // The server writes bytea as "\x" and then hex digits; the two characters in front are cut
    // off. An empty value is "\x" alone and becomes "B:", as it does on the source side.
    std::string hex = text.substr(2);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return "B:" + hex;
  }
  if (kind == VT_DATE) return "D:" + canonical_date_time(text);
  if (kind == VT_R4) return "R:" + canonical_real<float>(text);
  if (kind == VT_R8) return "R:" + canonical_real<double>(text);
  if (is_number_kind(kind)) return "N:" + canonical_decimal(text);
  return "T:" + text;
}

// The separator follows each value, so the rows ("ab", "c") and ("a", "bc") give different texts.
std::string join(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) {
    out += v;
    out += '\x1f';
  }
  return out;
}

const std::string k_sysdate_left_out =
    "CUSTOMERS: The default of column 'CREATED_ON' (SYSDATE) cannot be migrated; the column has no default";

// One destination table to compare. An empty query means that the source is the table called name;
// otherwise the query's rows land in a table of that name.
struct entry {
  std::u16string name;
  std::u16string query;
};

// One run of the whole sample for the suite; the tests compare its result with the source.
class run_sample : public ocisim_suite<run_sample> {
 public:
  static std::unique_ptr<ocisim_service> make_service() { return make_sample_service(); }

 protected:
  // The base goes first because run_setup needs *service_. The run happens once, here, and its
  // errors are not checked until the first test looks at them.
  static void SetUpTestSuite() {
    ocisim_suite::SetUpTestSuite();
    dest_ = new destination_db("ksample");
    setup_ = new run_setup(*service_, *dest_);
    tables_ = setup_->converter.get_all_tables();
    for (const std::u16string& table : tables_) entries_.push_back({table, std::u16string()});
    entries_.push_back({u"ORDER_COUNTS", u"SELECT * FROM CUSTOMER_ORDER_COUNTS"});
    entries_.push_back({u"ORDER_TERMS", u"SELECT ORDER_ID, PROMISED_AT, DELIVERY_WINDOW, WARRANTY FROM ORDERS"});
    setup_->converter.selected.tables = tables_;
    // Tables are already selected through selected.tables; only entries with a query belong in
    // selected.queries.
    for (const entry& e : entries_) {
      if (!e.query.empty()) setup_->converter.selected.queries[e.name] = e.query;
    }
    setup_->converter.settings.mode = conversion_mode::overwrite_database;
    const auto started = std::chrono::steady_clock::now();
    setup_->check_and_run();
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  static void TearDownTestSuite() {
    // The set-up was built over *dest_ and *service_, so it goes first, then the destination, and
    // the base's tear-down comes last.
    delete setup_;
    delete dest_;
    setup_ = nullptr;
    dest_ = nullptr;
    // The entries are appended in SetUpTestSuite, so a repeated suite would hold them twice
    // without this; tables_ is assigned anew there and needs no clearing.
    entries_.clear();
    ocisim_suite::TearDownTestSuite();
  }

  static destination_db* dest_;
  static run_setup* setup_;
  static std::vector<std::u16string> tables_;
  static std::vector<entry> entries_;
  static double seconds_;
};
destination_db* run_sample::dest_ = nullptr;
run_setup* run_sample::setup_ = nullptr;
std::vector<std::u16string> run_sample::tables_;
std::vector<entry> run_sample::entries_;
double run_sample::seconds_ = 0;

// Reads each entry again from the source and from the destination, turns each row into one text
// and compares the two sorted lists.
TEST_F(run_sample, every_table_and_query_lands_with_every_value_equal_to_the_source) {
  ASSERT_EQ(tables_.size(), 7u) << "the sample's tables";
  // The one default that has no literal form (SYSDATE) is named; nothing else is reported.
  ASSERT_EQ(setup_->front.all_errors(), std::vector<std::string>{k_sysdate_left_out}) << setup_->front.first_error();
  ASSERT_TRUE(setup_->converter.done());

  auto connection = pg_admin_connect(dest_->name());
  std::size_t total_rows = 0;
  for (const entry& e : entries_) {
    const std::string table = [&] {
      std::string t = narrow(e.name);
      std::transform(t.begin(), t.end(), t.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
      return t;
    }();
    SCOPED_TRACE(table);
    auto source = e.query.empty() ? setup_->converter.source_db->get_table(e.name, 1)
                                  : setup_->converter.source_db->get_query(e.name, e.query, 1);
    ASSERT_FALSE(source->schema.empty());

    // A connection carries one transaction object at a time; this one ends with the loop's pass,
    // which frees the connection for the next entry.
    pqxx::nontransaction tx(*connection);
    // attnum > 0 leaves out system columns such as ctid. The order by attnum is also the column
    // order of SELECT *, so pg_types[i] describes field i of the rows read below.
    const pqxx::result columns = tx.exec_params(
        "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = $1::regclass AND attnum > 0 "
        "AND NOT attisdropped ORDER BY attnum",
        "public." + table);
    // This must stop the test on a difference, because the loops below use one index for the
    // schema, the types and the fields.
    ASSERT_EQ(columns.size(), source->schema.size()) << "every source column has its destination column";
    std::vector<std::string> pg_types;
    for (const auto& row : columns) pg_types.push_back(row[0].c_str());

    std::vector<std::string> expected;
    source->reset();
    while (!source->is_eof()) {
      const udb_record* record = source->get_item();
      ASSERT_NE(record, nullptr);
      std::vector<std::string> values;
      for (std::size_t i = 0; i < record->size(); ++i) {
        // The value is turned into text before next() moves the source on, so nothing of the
        // record is used afterwards.
        values.push_back(source_text(*(*record)[i], source->schema[i]->vartype, pg_types[i], tx));
      }
      expected.push_back(join(values));
      source->next();
    }
    std::vector<std::string> actual;
    for (const auto& row : tx.exec("SELECT * FROM public." + table)) {
      std::vector<std::string> values;
      for (std::size_t i = 0; i < row.size(); ++i) {
        // The kind is the source column's on both sides, so a number is compared as a number
        // whatever type the destination gave it.
        values.push_back(destination_text(row[static_cast<int>(i)], source->schema[i]->vartype, pg_types[i]));
      }
      actual.push_back(join(values));
    }
    // Two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(expected.empty());
    // Neither side is read in a set order. Sorting keeps repeated rows, so a row that is lost or
    // lands twice still shows.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual.size(), expected.size()) << "rows";
    // The comparison stops at the end of the shorter list, so both ends are tested: with a, b
    // against a, the first iterator stands on b and the second at its end. The 400 characters keep
    // rows with long LOBs readable.
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (mismatch.first != expected.end() || mismatch.second != actual.end()) {
      ADD_FAILURE() << "first difference\n source: "
                    << (mismatch.first == expected.end() ? "(none)" : mismatch.first->substr(0, 400))
                    << "\n dest:   " << (mismatch.second == actual.end() ? "(none)" : mismatch.second->substr(0, 400));
    }
    total_rows += actual.size();
  }
  std::printf("sample run: %zu rows in %zu tables and queries, %.2f s\n", total_rows, entries_.size(), seconds_);
  RecordProperty("rows", static_cast<int>(total_rows));
  RecordProperty("milliseconds", static_cast<int>(seconds_ * 1000));
}

// Values known from the sample script itself, so that a fault shared by reading and writing shows too.
struct known_value {
  const char* label;
  const char* sql;
  const char* expected;
};

// Each query must give one row, and the expected text is what the server writes, so a true
// condition is "t". The two BLOB entries agree with each other: the repeated pattern is 8 bytes,
// and 140,000 times 8 is 1,120,000.
const known_value k_known_values[] = {
    {"38-digit key", "SELECT entry_id FROM ledger_entries ORDER BY entry_id DESC LIMIT 1",
     "99999999999999999999999999999999999999"},
    {"negative 38-digit key", "SELECT entry_id FROM ledger_entries ORDER BY entry_id LIMIT 1",
     "-99999999999999999999999999999999999999"},
    {"38 digits with a scale", "SELECT amount FROM ledger_entries WHERE memo = 'largest'",
     "1234567890123456789012345678.0123456789"},
    {"past 64 bits", "SELECT big_count FROM ledger_entries WHERE memo = 'largest'", "18446744073709551615"},
    {"microseconds", "SELECT to_char(ordered_at, 'YYYY-MM-DD HH24:MI:SS.US') FROM orders WHERE order_id = 1",
     "2024-02-29 13:45:30.123456"},
    {"the last microsecond of a year", "SELECT to_char(ordered_at, 'YYYY-MM-DD HH24:MI:SS.US') FROM orders "
     "WHERE order_id = 3", "1999-12-31 23:59:59.999999"},
    {"milliseconds of a TIMESTAMP(3)", "SELECT to_char(shipped_at, 'YYYY-MM-DD HH24:MI:SS.US') FROM orders "
     "WHERE order_id = 3", "2000-01-01 00:00:00.001000"},
    {"emoji outside the BMP", "SELECT local_name FROM customers WHERE customer_id = 1", "東京商事 🚀"},
    {"quotes", "SELECT name FROM customers WHERE customer_id = 4", "O'Brien \"Quoted\" Trading"},
    {"long CLOB", "SELECT length(notes) FROM customers WHERE customer_id = 4", "70000"},
    {"empty CLOB", "SELECT notes IS NOT NULL AND notes = '' FROM customers WHERE customer_id = 3", "t"},
    {"BLOB over 1 MB", "SELECT length(photo) FROM products WHERE product_id = 1", "1120000"},
    {"BLOB bytes", "SELECT photo = decode(repeat('deadbeef00ff7f80', 140000), 'hex') FROM products WHERE product_id = 1",
     "t"},
    {"empty BLOB is an empty value, not NULL", "SELECT photo IS NOT NULL AND length(photo) = 0 FROM products "
     "WHERE product_id = 3", "t"},
    {"NULL BLOB", "SELECT photo IS NULL FROM products WHERE product_id = 2", "t"},
    {"NULL number", "SELECT weight_kg IS NULL FROM products WHERE product_id = 2", "t"},
    {"RAW bytes", "SELECT encode(barcode, 'hex') FROM products WHERE product_id = 1", "00ff10a0b1c2d3e4f5"},
    {"LONG RAW bytes", "SELECT encode(content, 'hex') FROM attachments WHERE attachment_id = 1",
     "255044462d312e340a25e2e3cfd30a"},
    {"day-month-year default, read while the run's date processor lives",
     "SELECT column_default LIKE '%2000-01-01%' FROM information_schema.columns WHERE table_name = 'customers' "
     "AND column_name = 'first_order'", "t"},
    {"interval through a query", "SELECT delivery_window FROM order_terms WHERE order_id = 1", "2 days 03:04:05.25"},
    {"interval in a table", "SELECT warranty FROM orders WHERE order_id = 1", "1 year 6 mons"},
    {"the instant of a zoned time", "SELECT promised_at = '2024-03-05 09:00:00+00' FROM orders WHERE order_id = 1",
     "t"},
};

TEST_F(run_sample, values_known_from_the_script_arrive_as_written) {
  for (const known_value& k : k_known_values) {
    const std::vector<std::string> rows = dest_->rows(k.sql);
    // Without exactly one row rows[0] could not be read, so this ends the test; a wrong value only
    // fails its own label, and the loop goes on.
    ASSERT_EQ(rows.size(), 1u) << k.label;
    EXPECT_EQ(rows[0], k.expected) << k.label;
  }
}

}  // namespace
