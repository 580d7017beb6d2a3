// Index column tests (prefix ignoring case, exact set), index-list lookups and foreign-key records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/udb_indexes.h"
#include "model/udb_relationships.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

using names = std::vector<std::u16string>;

struct columns_case {
  const char* label;
  names index_columns;
  names asked;
  bool starts_with;
  bool consists_of;
};

TEST(udb_index, column_tests) {
  const columns_case cases[] = {
      {"(A,B,C) starts with (a,b)", {u"A", u"B", u"C"}, {u"a", u"b"}, true, false},
      {"(A,B,C) starts with ()", {u"A", u"B", u"C"}, {}, true, false},
      {"(A,B,C) does not start with (B)", {u"A", u"B", u"C"}, {u"B"}, false, false},
      {"(A,B,C) does not start with (A,B,C,D)", {u"A", u"B", u"C"}, {u"A", u"B", u"C", u"D"}, false, false},
      {"(A,B) consists of (B,A)", {u"A", u"B"}, {u"B", u"A"}, false, true},
      {"(A,B) consists of (A,B) and starts with it", {u"A", u"B"}, {u"A", u"B"}, true, true},
      {"(A,B) does not consist of (a,b): exact", {u"A", u"B"}, {u"a", u"b"}, true, false},
      {"(A,B) does not consist of (A)", {u"A", u"B"}, {u"A"}, true, false},
      {"non-ASCII prefix ignores case", {u"Größe", u"X"}, {u"GRÖSSE"}, true, false},
      {"an index without columns consists of ()", {}, {}, true, true},
  };
  for (const columns_case& c : cases) {
    const udb_index index(u"IX", false, false, c.index_columns);
    EXPECT_EQ(index.starts_with_fields(c.asked), c.starts_with) << c.label;
    EXPECT_EQ(index.consists_of_fields(c.asked), c.consists_of) << c.label;
  }
}

udb_indexes sample_indexes() {
  udb_indexes list;
  list.push_back(udb_index(u"PK_ORDERS", true, true, {u"ID"}));
  list.push_back(udb_index(u"UQ_ORDERS_NO", true, false, {u"ORDER_NO"}));
  list.push_back(udb_index(u"IX_ORDERS_CUST", false, false, {u"CUSTOMER_ID", u"ORDER_DATE"}));
  return list;
}

struct idx_field_case {
  const char* label;
  std::u16string column;
  bool primary_only;
  bool expected;
};

TEST(udb_indexes, is_idx_field_cases) {
  const udb_indexes list = sample_indexes();
  const idx_field_case cases[] = {
      {"primary key column, any index", u"ID", false, true},
      {"primary key column, primary only", u"ID", true, true},
      {"unique index column, any index", u"ORDER_NO", false, true},
      {"unique index column, primary only", u"ORDER_NO", true, false},
      {"second column of a plain index", u"ORDER_DATE", false, true},
      {"plain index column, primary only", u"CUSTOMER_ID", true, false},
      {"column names compare exactly", u"id", false, false},
      {"a column of no index", u"TOTAL", false, false},
  };
  for (const idx_field_case& c : cases) EXPECT_EQ(list.is_idx_field(c.column, c.primary_only), c.expected) << c.label;
}

TEST(udb_indexes, name_lookups_ignore_case) {
  udb_indexes list = sample_indexes();
  EXPECT_FALSE(list.is_acceptable_name(u"uq_orders_no"));
  EXPECT_TRUE(list.is_acceptable_name(u"UQ_ORDERS"));
  // The Oracle reader appends columns through the reference it gets.
  list.get_index(u"ix_orders_cust").field_names.push_back(u"STATUS");
  EXPECT_EQ(list[2].field_names.size(), 3u);
  EXPECT_EQ(tk_to_utf8(list[2].field_names.back()), "STATUS");
  EXPECT_TRUE(list.has_index_on_fields({u"customer_id", u"order_date"}));
  EXPECT_FALSE(list.has_index_on_fields({u"ORDER_DATE"}));
}

TEST(udb_indexes, empty_list) {
  const udb_indexes list;
  EXPECT_TRUE(list.is_acceptable_name(u"ANY"));
  EXPECT_THROW(list.get_index(u"ANY"), tk_mail_assertion);
  EXPECT_FALSE(list.has_index_on_fields({}));
}

TEST(udb_relationships, constraint_names_ignore_case) {
  udb_relationships list;
  list.push_back(udb_relationship(u"FK_LINE_ORDER", u"PK_ORDERS", u"LINES", u"ORDERS", {u"ORDER_ID"}, {u"ID"},
                                  u"ON DELETE CASCADE"));
  EXPECT_FALSE(list.is_acceptable_name(u"fk_line_order")) << "names that differ only in case are one key";
  EXPECT_TRUE(list.is_acceptable_name(u"FK_LINE_PRODUCT"));
  udb_relationship& found = list.get_index(u"Fk_Line_Order");
  EXPECT_EQ(tk_to_utf8(found.parent_table), "ORDERS");
  EXPECT_EQ(tk_to_utf8(found.ref_key_name), "PK_ORDERS");
  EXPECT_EQ(tk_to_utf8(found.rule), "ON DELETE CASCADE");
  found.child_columns.push_back(u"ORDER_LINE");
  EXPECT_EQ(list[0].child_columns.size(), 2u);
  EXPECT_THROW(list.get_index(u"FK_OTHER"), tk_mail_assertion);
}

}  // namespace
