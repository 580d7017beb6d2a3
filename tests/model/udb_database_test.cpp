// The record-set and database bases: index registration, base behaviour, table-list lookups by the
// case-sensitive flag, and the user conversion registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/udb_custom_conversion.h"
#include "model/udb_database.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

class plain_recordset : public udb_recordset {
 public:
  using udb_recordset::udb_recordset;
  void append_record(const udb_record&) override {}
};

class plain_database : public udb_database {
 public:
  using udb_database::udb_database;
  std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema&,
                                              const udb_indexes&) override {
    return std::make_unique<plain_recordset>(name);
  }
  std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int) override {
    return std::make_unique<plain_recordset>(name);
  }
  std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& text, int) override {
    return std::make_unique<plain_recordset>(name, text);
  }
  bool test_query(const std::u16string&) override { return true; }
};

TEST(udb_recordset, first_primary_or_unique_index_sets_n_u_index) {
  plain_recordset set(u"ORDERS");
  EXPECT_EQ(set.n_u_index, -1);
  set.add_index(udb_index(u"IX_DATE", false, false, {u"ORDER_DATE"}));
  EXPECT_EQ(set.n_u_index, -1) << "a plain index is no key";
  set.add_index(udb_index(u"UQ_NO", true, false, {u"ORDER_NO"}));
  set.add_index(udb_index(u"PK_ORDERS", true, true, {u"ID"}));
  EXPECT_EQ(set.n_u_index, 1) << "the unique index came first and wins";
  set.add_index(udb_index(u"ix_date", true, true, {u"OTHER"}));
  ASSERT_EQ(set.indexes.size(), 3u) << "a name that differs only in case changes nothing";
  EXPECT_EQ(tk_to_utf8(set.indexes[0].field_names[0]), "ORDER_DATE");

  plain_recordset keyed(u"LINES");
  keyed.add_index(udb_index(u"PK_ORDERS", true, true, {u"ID"}));
  keyed.add_index(udb_index(u"PK_ORDERS", true, true, {u"ID"}));
  keyed.add_index(udb_index(u"UQ", true, false, {u"NO"}));
  EXPECT_EQ(keyed.n_u_index, 0);
  EXPECT_EQ(keyed.indexes.size(), 2u);
}

TEST(udb_recordset, base_behaviour) {
  plain_recordset table(u"ORDERS");
  EXPECT_TRUE(table.is_eof()) << "a base record set is at its end at once";
  EXPECT_EQ(table.get_item(), nullptr);
  EXPECT_FALSE(table.is_query());
  EXPECT_EQ(table.record_count, 0);
  plain_recordset query(u"Big orders", u"SELECT * FROM ORDERS");
  EXPECT_TRUE(query.is_query());
  EXPECT_EQ(tk_to_utf8(query.query_text), "SELECT * FROM ORDERS");
}

TEST(udb_recordset, owns_the_descriptors_it_reads) {
  // Under the leak checker a descriptor not released with its record set fails this program.
  plain_recordset set(u"ORDERS");
  t_ftd& id = set.add_field(std::make_unique<t_ftd>(0, u"ID", VT_I4, true, false, ole_variant(), 0, u""));
  set.add_field(std::make_unique<t_ftd>(30, u"NAME", VT_BSTR, false, false, ole_variant(u"none"), 0, u""));
  ASSERT_EQ(set.schema.size(), 2u);
  EXPECT_EQ(set.schema[0], &id);
  EXPECT_EQ(set.schema.get_field_idx(u"name"), 1);
}

struct exist_case {
  const char* label;
  bool case_sensitive;
  std::u16string name;
  bool expected;
};

TEST(udb_database, is_table_exist_follows_the_case_flag) {
  const exist_case cases[] = {
      {"case ignored: ORDERS finds Orders", false, u"ORDERS", true},
      {"case kept: ORDERS does not find Orders", true, u"ORDERS", false},
      {"case kept: the exact name", true, u"Orders", true},
      {"case ignored: non-ASCII", false, u"ZAHLUNGSVORGÄNGE", true},
      {"a missing table", false, u"Lines", false},
  };
  for (const exist_case& c : cases) {
    plain_database db(u"shop", 0, c.case_sensitive);
    db.table_names = {u"Orders", u"Zahlungsvorgänge"};
    EXPECT_EQ(db.is_table_exist(c.name), c.expected) << c.label;
  }
}

TEST(udb_database, delete_tab_removes_the_first_match_and_keeps_the_order) {
  plain_database db(u"shop", 0, false);
  db.table_names = {u"A", u"Orders", u"B", u"ORDERS"};
  EXPECT_TRUE(db.delete_tab(u"orders"));
  ASSERT_EQ(db.get_tables().size(), 3u);
  EXPECT_EQ(tk_to_utf8(db.get_tables()[0]), "A");
  EXPECT_EQ(tk_to_utf8(db.get_tables()[1]), "B");
  EXPECT_EQ(tk_to_utf8(db.get_tables()[2]), "ORDERS");
  EXPECT_THROW(db.delete_tab(u"C"), tk_mail_assertion);

  plain_database exact(u"shop", 0, true);
  exact.table_names = {u"Orders"};
  EXPECT_THROW(exact.delete_tab(u"ORDERS"), tk_mail_assertion);
  EXPECT_EQ(exact.table_names.size(), 1u);
}

TEST(udb_database, base_query_is_an_internal_error_and_the_rest_do_nothing) {
  plain_database db(u"shop", 8, false);
  EXPECT_THROW(db.query(u"DROP TABLE x"), tk_mail_assertion);
  udb_relationships keys;
  keys.push_back(udb_relationship(u"FK", u"PK", u"C", u"P", {u"A"}, {u"B"}, u""));
  db.create_relationships(keys);
  db.create_views({{u"V", u"SELECT 1"}});
  EXPECT_TRUE(db.relationships.empty());
  EXPECT_TRUE(db.views.empty());
  EXPECT_EQ(db.mode, 8);
}

// A rule that takes text columns and values.
class text_rule : public udb_custom_rule {
 public:
  bool accepts(const t_ftd& d) const override { return d.vartype == VT_BSTR; }
  std::u16string type_text(const t_ftd&) const override { return u"CITEXT"; }
  bool accepts(const ole_variant& v) const override { return v.vartype() == VT_BSTR; }
  std::u16string literal(const ole_variant& v) const override { return u"'" + v.to_wstring() + u"'"; }
};

TEST(udb_custom_conversion, declines_without_a_registry_and_answers_with_rules) {
  const t_ftd text(10, u"T", VT_BSTR, false, false, ole_variant(), 0, u"");
  const t_ftd number(0, u"N", VT_I4, false, false, ole_variant(), 0, u"");
  const ole_variant word(std::u16string(u"x"));
  const ole_variant one(1);
  ASSERT_FALSE(udb_custom_conversion::exists());
  EXPECT_FALSE(udb_custom_conversion::is_acceptable1(text));
  EXPECT_EQ(udb_custom_conversion::handle1(text), u"");
  EXPECT_FALSE(udb_custom_conversion::is_acceptable2(word));
  EXPECT_EQ(udb_custom_conversion::handle2(one), u"");
  {
    udb_custom_conversion registry;
    EXPECT_EQ(udb_custom_conversion::handle2(one), u"") << "an empty registry declines";
    registry.add_rule(std::make_unique<text_rule>());
    EXPECT_TRUE(udb_custom_conversion::is_acceptable1(text));
    EXPECT_FALSE(udb_custom_conversion::is_acceptable1(number));
    EXPECT_EQ(tk_to_utf8(udb_custom_conversion::handle1(text)), "CITEXT");
    EXPECT_EQ(udb_custom_conversion::handle1(number), u"");
    EXPECT_EQ(tk_to_utf8(udb_custom_conversion::handle2(word)), "'x'");
    EXPECT_THROW(udb_custom_conversion::handle2(one), tk_mail_assertion);
  }
  EXPECT_FALSE(udb_custom_conversion::exists());
}

}  // namespace
