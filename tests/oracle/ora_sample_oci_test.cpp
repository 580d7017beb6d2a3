// The sample order-management schema read whole through the Oracle readers: every table's rows against
// the script's INSERTs, the hand-written awkward values type by type, keys, foreign keys and the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_date_processor.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "support/ocisim_suite.h"
#include "support/text.h"

namespace {

// INSERT statements per table, counted from the script itself.
std::map<std::string, int> inserts_per_table(const std::string& script) {
  std::map<std::string, int> counts;
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("INSERT INTO ", 0) != 0) continue;
    const std::size_t start = 12;
    ++counts[line.substr(start, line.find_first_of(" (", start) - start)];
  }
  return counts;
}

class sample : public ocisim_suite<sample> {
 public:
  static std::unique_ptr<ocisim_service> make_service() { return make_sample_service(); }

 protected:
  static void SetUpTestSuite() {
    ocisim_suite::SetUpTestSuite();
    std::ifstream in(sample_script_path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    script_ = new std::string(text.str());
  }
  static void TearDownTestSuite() {
    delete script_;
    script_ = nullptr;
    ocisim_suite::TearDownTestSuite();
  }

  // The row of a table whose first column has this text.
  static std::vector<std::string> row_by_id(const std::vector<std::vector<std::string>>& rows, const std::string& id) {
    for (const auto& row : rows) {
      if (!row.empty() && row[0] == id) return row;
    }
    return {};
  }

  static std::string* script_;
};
std::string* sample::script_ = nullptr;

TEST_F(sample, every_table_is_listed_and_read_to_its_last_row) {
  ASSERT_FALSE(script_->empty()) << "cannot read " << sample_script_path();
  oracle_session session(*service_);
  const std::map<std::string, int> expected = inserts_per_table(*script_);
  std::map<std::string, int> listed;
  for (const std::u16string& table : session.db->table_names) {
    auto rows = session.db->get_table(table, 1);
    const auto data = read_rows(*rows);
    EXPECT_EQ(static_cast<int>(data.size()), rows->record_count) << narrow(table);
    listed[narrow(table)] = static_cast<int>(data.size());
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(sample, customers_hold_nulls_empties_padding_and_non_ascii_text) {
  oracle_session session(*service_);
  ora_date_processor dates;
  auto customers = session.db->get_table(u"CUSTOMERS", 1);
  const auto rows = read_rows(*customers);
  const udb_schema& s = customers->schema;
  auto col = [&](const char* name) { return static_cast<std::size_t>(s.get_field_idx(wide(name))); };

  const auto first = row_by_id(rows, "1");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[col("NAME")], "Zoë Ångström");
  EXPECT_EQ(first[col("LOCAL_NAME")], "東京商事 🚀");
  EXPECT_EQ(first[col("COUNTRY_CODE")], "JP");
  EXPECT_EQ(first[col("REGION_CODE")], "AP ");  // CHAR(3) keeps its padding
  EXPECT_EQ(first[col("CREDIT_LIMIT")], "2500.75");
  EXPECT_EQ(first[col("DISCOUNT_RATE")], "0.12345");
  EXPECT_EQ(first[col("CREATED_ON")], "2021-03-04 05:06:07");

  const auto nulls = row_by_id(rows, "2");
  ASSERT_FALSE(nulls.empty());
  for (const char* name : {"LOCAL_NAME", "COUNTRY_CODE", "REGION_CODE", "EMAIL", "CREDIT_LIMIT", "NOTES"}) {
    EXPECT_EQ(nulls[col(name)], "NULL") << name;
  }

  const auto defaults = row_by_id(rows, "3");
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(defaults[col("NOTES")], "");  // an empty CLOB is not NULL
  EXPECT_EQ(defaults[col("REGION_CODE")], "EU ");
  EXPECT_EQ(defaults[col("CREDIT_LIMIT")], "1000");
  EXPECT_EQ(defaults[col("STATUS")], "A");

  const auto quoted = row_by_id(rows, "4");
  ASSERT_FALSE(quoted.empty());
  EXPECT_EQ(quoted[col("NAME")], "O'Brien \"Quoted\" Trading");
  std::string note = "Long note: ";
  while (note.size() < 70000) note += "abcdefghij";
  note.resize(70000);
  EXPECT_TRUE(quoted[col("NOTES")] == note) << "CLOB of " << quoted[col("NOTES")].size() << " bytes";
  EXPECT_EQ(quoted[col("FIRST_ORDER")], "2000-01-01");  // the day-month-year default

  // Descriptors: national sizes in characters, defaults of each kind.
  EXPECT_EQ(s.find_field_desc(u"LOCAL_NAME").size, 100);
  EXPECT_EQ(s.find_field_desc(u"COUNTRY_CODE").size, 2);
  EXPECT_EQ(value_text(s.find_field_desc(u"REGION_CODE").default_value), "EU");
  EXPECT_EQ(value_text(s.find_field_desc(u"CREDIT_LIMIT").default_value), "1000");
  EXPECT_EQ(value_text(s.find_field_desc(u"CREATED_ON").default_value), "NULL");     // SYSDATE
  EXPECT_EQ(value_text(s.find_field_desc(u"FIRST_ORDER").default_value), "2000-01-01");
  EXPECT_EQ(value_text(s.find_field_desc(u"REFERRAL_CODE").default_value), "NULL");  // DEFAULT NULL
  EXPECT_TRUE(s.find_field_desc(u"CREATED_ON").b_not_null);
}

TEST_F(sample, products_hold_floats_bytes_and_large_lobs) {
  oracle_session session(*service_);
  auto products = session.db->get_table(u"PRODUCTS", 1);
  const udb_schema& s = products->schema;
  EXPECT_EQ(s.find_field_desc(u"WEIGHT_KG").vartype, VT_R4);
  EXPECT_EQ(s.find_field_desc(u"VOLUME_L").vartype, VT_R8);
  EXPECT_EQ(s.find_field_desc(u"RATING").vartype, VT_DECIMAL);  // FLOAT(10): exact, never an integer
  EXPECT_EQ(s.find_field_desc(u"DATASHEET").native_type_name, u"LONG");
  const auto rows = read_rows(*products);
  auto col = [&](const char* name) { return static_cast<std::size_t>(s.get_field_idx(wide(name))); };
  const auto first = row_by_id(rows, "1");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[col("RATING")], "4.5");
  EXPECT_EQ(first[col("SCORE")], "0.000123456789");
  EXPECT_FLOAT_EQ(std::stof(first[col("WEIGHT_KG")]), 1.25f);
  EXPECT_EQ(first[col("BARCODE")], "x'00FF10A0B1C2D3E4F5'");
  EXPECT_EQ(first[col("DATASHEET")], "Motor 150 W; burr grinder; 40 settings.");
  const std::string& photo = first[col("PHOTO")];
  EXPECT_EQ(photo.size(), 3u + 2u * 8u * 140000u) << "BLOB over 1 MB";
  EXPECT_EQ(photo.substr(0, 18), "x'DEADBEEF00FF7F80");
  EXPECT_EQ(photo.substr(photo.size() - 17), "DEADBEEF00FF7F80'");

  const auto empties = row_by_id(rows, "3");
  ASSERT_FALSE(empties.empty());
  EXPECT_EQ(empties[col("PHOTO")], "x''");  // an empty BLOB is an empty value
  EXPECT_EQ(empties[col("MANUAL")], "");
  EXPECT_EQ(empties[col("SCORE")], "-123456789.123456789");
  EXPECT_EQ(empties[col("UNIT_PRICE")], "-15.5");
}

TEST_F(sample, orders_keep_fractions_of_seconds) {
  oracle_session session(*service_);
  auto orders = session.db->get_table(u"ORDERS", 1);
  const udb_schema& s = orders->schema;
  // Every column is read: TIMESTAMP(6), TIMESTAMP(3), the zoned timestamp and the intervals.
  for (const char16_t* name : {u"ORDERED_AT", u"SHIPPED_AT", u"PROMISED_AT", u"DELIVERY_WINDOW", u"WARRANTY"}) {
    EXPECT_TRUE(s.find_field(name)) << narrow(name);
  }
  EXPECT_TRUE(orders->left_out_columns.empty());
  const auto rows = read_rows(*orders);
  auto col = [&](const char* name) { return static_cast<std::size_t>(s.get_field_idx(wide(name))); };
  const auto first = row_by_id(rows, "1");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[col("ORDERED_AT")], "2024-02-29 13:45:30.123456");
  EXPECT_EQ(first[col("SHIPPED_AT")], "2024-03-01 08:00:00.500");
  EXPECT_EQ(first[col("TRACKING_REF")], "TRK-新しい-1");
  const auto late = row_by_id(rows, "3");
  ASSERT_FALSE(late.empty());
  EXPECT_EQ(late[col("ORDERED_AT")], "1999-12-31 23:59:59.999999");
  EXPECT_EQ(late[col("NOTE")], "   padded   ");
  EXPECT_EQ(first[col("PROMISED_AT")], "2024-03-05 18:00:00+09:00");
  EXPECT_EQ(late[col("PROMISED_AT")], "2000-01-02 00:00:00-05:30");
  EXPECT_EQ(late[col("DELIVERY_WINDOW")], "0 days -00:30:00.000000");

  // A user query reads them the same way.
  auto query = session.db->get_query(u"windows",
                                     u"SELECT ORDER_ID, DELIVERY_WINDOW, WARRANTY FROM ORDERS WHERE ORDER_ID = 1", 1);
  const auto windows = read_rows(*query);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0][1], "2 days 03:04:05.250000");
  EXPECT_EQ(windows[0][2], "1 years 6 mons");
}

TEST_F(sample, ledger_keeps_every_digit) {
  oracle_session session(*service_);
  auto ledger = session.db->get_table(u"LEDGER_ENTRIES", 1);
  const udb_schema& s = ledger->schema;
  EXPECT_EQ(s.find_field_desc(u"ENTRY_ID").vartype, VT_DECIMAL);
  EXPECT_EQ(s.find_field_desc(u"BIG_COUNT").vartype, VT_DECIMAL);
  EXPECT_EQ(s.find_field_desc(u"RATE").vartype, VT_I4);
  EXPECT_EQ(value_text(s.find_field_desc(u"MEMO").default_value), "it's posted");
  const auto rows = read_rows(*ledger);
  auto col = [&](const char* name) { return static_cast<std::size_t>(s.get_field_idx(wide(name))); };
  const auto largest = row_by_id(rows, "99999999999999999999999999999999999999");
  ASSERT_FALSE(largest.empty());
  EXPECT_EQ(largest[col("AMOUNT")], "1234567890123456789012345678.0123456789");
  EXPECT_EQ(largest[col("RAW_AMOUNT")], "12345678901234567890123456789012345678");
  EXPECT_EQ(largest[col("BIG_COUNT")], "18446744073709551615");
  const auto smallest = row_by_id(rows, "-99999999999999999999999999999999999999");
  ASSERT_FALSE(smallest.empty());
  EXPECT_EQ(smallest[col("AMOUNT")], "-0.0000000001");
  EXPECT_EQ(smallest[col("BIG_COUNT")], "9223372036854775808");
  EXPECT_EQ(smallest[col("RATE")], "999900");
}

TEST_F(sample, keys_foreign_keys_and_the_view) {
  oracle_session session(*service_);
  auto lines = session.db->get_table(u"ORDER_LINES", 1);
  ASSERT_FALSE(lines->indexes.empty());
  EXPECT_EQ(narrow(lines->indexes[0].name), "PK_ORDER_LINES");
  EXPECT_TRUE(lines->indexes[0].primary);
  EXPECT_EQ(lines->indexes[0].field_names, (std::vector<std::u16string>{u"ORDER_ID", u"LINE_NO"}));

  auto products = session.db->get_table(u"PRODUCTS", 1);
  ASSERT_FALSE(products->indexes.is_acceptable_name(u"UQ_PRODUCTS_SKU"));
  EXPECT_TRUE(products->indexes.get_index(u"UQ_PRODUCTS_SKU").unique);
  auto customers = session.db->get_table(u"CUSTOMERS", 1);
  ASSERT_FALSE(customers->indexes.is_acceptable_name(u"UX_CUSTOMERS_EMAIL"));
  EXPECT_TRUE(customers->indexes.get_index(u"UX_CUSTOMERS_EMAIL").unique);
  EXPECT_EQ(customers->indexes.get_index(u"IX_CUSTOMERS_NAME").field_names,
            (std::vector<std::u16string>{u"NAME", u"COUNTRY_CODE"}));
  auto orders = session.db->get_table(u"ORDERS", 1);

  const udb_relationships& fks = session.db->relationships;
  const struct {
    const char16_t* name;
    const char16_t* child;
    const char16_t* parent;
    const char16_t* rule;
  } cases[] = {
      {u"FK_LINES_ORDER", u"ORDER_LINES", u"ORDERS", u"ON DELETE CASCADE"},
      {u"FK_LEDGER_ORDER", u"LEDGER_ENTRIES", u"ORDERS", u"ON DELETE SET NULL"},
      {u"FK_LINES_PRODUCT", u"ORDER_LINES", u"PRODUCTS", u"ON DELETE NO ACTION"},
      {u"FK_ORDERS_CUSTOMER", u"ORDERS", u"CUSTOMERS", u"ON DELETE NO ACTION"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(fks.is_acceptable_name(c.name)) << narrow(c.name);
    const udb_relationship& fk = fks.get_index(c.name);
    EXPECT_EQ(fk.child_table, c.child) << narrow(c.name);
    EXPECT_EQ(fk.parent_table, c.parent) << narrow(c.name);
    EXPECT_EQ(fk.rule, c.rule) << narrow(c.name);
  }

  ASSERT_EQ(session.db->views.count(u"CUSTOMER_ORDER_COUNTS"), 1u);
  auto counts = session.db->get_query(u"counts", u"SELECT * FROM CUSTOMER_ORDER_COUNTS WHERE CUSTOMER_ID = 1", 1);
  const auto rows = read_rows(*counts);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "Zoë Ångström");
  EXPECT_EQ(rows[0][2], "1");
}

}  // namespace
