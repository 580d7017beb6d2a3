// Field descriptors, schema lookups (case ignored, first match wins) and record ownership of fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/t_ftd.h"
#include "model/udb_record.h"
#include "model/udb_schema.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

t_ftd column(const std::u16string& name) { return t_ftd(10, name, VT_BSTR, false, false, ole_variant(), 0, u""); }

struct lookup_case {
  const char* label;
  std::u16string name;
  int expected_idx;
};

TEST(udb_schema, lookups_ignore_case_and_take_the_first) {
  t_ftd id = column(u"ID"), name = column(u"Name"), upper = column(u"NAME"), city = column(u"Größe");
  udb_schema schema;
  schema.assign({&id, &name, &upper, &city});
  const lookup_case cases[] = {
      {"Name asked as NAME finds the first of the two", u"NAME", 1},
      {"asked as name", u"name", 1},
      {"exact name", u"ID", 0},
      {"non-ASCII in another case", u"GRÖSSE", 3},
      {"a name that is not there", u"CITY", -1},
      {"a prefix is not the name", u"NAM", -1},
  };
  for (const lookup_case& c : cases) {
    EXPECT_EQ(schema.get_field_idx(c.name), c.expected_idx) << c.label;
    EXPECT_EQ(schema.find_field(c.name), c.expected_idx >= 0) << c.label;
    if (c.expected_idx >= 0) {
      EXPECT_EQ(&schema.find_field_desc(c.name), schema[c.expected_idx]) << c.label;
    }
  }
  const udb_schema& constant = schema;
  EXPECT_EQ(&constant.find_field_desc(u"id"), &id);
  EXPECT_THROW(schema.find_field_desc(u"CITY"), tk_mail_assertion);
  EXPECT_THROW(udb_schema().find_field_desc(u"ID"), tk_mail_assertion);
}

TEST(t_ftd, ctor2_copies_every_argument_into_its_member) {
  const ole_variant default_value(42);
  const t_ftd amount(0, u"AMOUNT", VT_DECIMAL, true, false, default_value, t_ftd::decimal_reserved(12, 3), u"NUMBER");
  EXPECT_EQ(amount.reserved, 3075) << "DECIMAL(12,3) is 12 * 256 + 3";
  EXPECT_EQ(amount.decimal_precision(), 12);
  EXPECT_EQ(amount.decimal_scale(), 3);
  EXPECT_TRUE(amount.b_not_null);
  EXPECT_FALSE(amount.b_auto_increment);
  EXPECT_EQ(amount.vartype, VT_DECIMAL);
  EXPECT_EQ(tk_to_utf8(amount.native_type_name), "NUMBER");
  EXPECT_EQ(amount.default_value.to_string(), "42");
  EXPECT_TRUE(amount.pgs_type_name.empty());

  const t_ftd counter(0, u"ID", VT_I4, false, true, ole_variant(), 0, u"");
  EXPECT_TRUE(counter.b_auto_increment);
  EXPECT_FALSE(counter.b_not_null);
  EXPECT_TRUE(counter.default_value.is_empty());
}

// A field that counts its destructions.
class counted_field : public udb_field {
 public:
  counted_field(const std::u16string& name, int& deaths) : udb_field(name, 4, ole_variant(1)), deaths_(deaths) {}
  ~counted_field() override { ++deaths_; }

 private:
  int& deaths_;
};

TEST(udb_record, deletes_each_field_exactly_once) {
  int deaths = 0;
  {
    udb_record record;
    record.add(std::make_unique<counted_field>(u"A", deaths));
    record.add(std::make_unique<counted_field>(u"B", deaths));
    record.push_back(new counted_field(u"C", deaths));
    record.clear();
    EXPECT_EQ(deaths, 3) << "clear deletes every field";
    EXPECT_TRUE(record.empty());
    record.add(std::make_unique<counted_field>(u"D", deaths));
    EXPECT_EQ(tk_to_utf8(record[0]->name), "D") << "a cleared record is refilled";

    udb_record moved(std::move(record));
    EXPECT_EQ(moved.size(), 1u);
    udb_record assigned;
    assigned.add(std::make_unique<counted_field>(u"E", deaths));
    assigned = std::move(moved);
    EXPECT_EQ(deaths, 4) << "assigning over a record deletes its own fields";
  }
  EXPECT_EQ(deaths, 5) << "destruction deletes the rest, and the moved-from records delete nothing";
}

TEST(udb_field, carries_a_copy_of_the_value_and_its_column) {
  ole_variant value(std::u16string(u"Zürich"));
  const udb_field field(u"CITY", 40, value, true, false);
  value.attach_wstring(u"changed");
  EXPECT_EQ(tk_to_utf8(field.to_wstring()), "Zürich") << "the field holds its own copy";
  EXPECT_EQ(field.get_type(), VT_BSTR);
  EXPECT_EQ(field.size, 40);
  EXPECT_EQ(tk_to_utf8(field.name), "CITY");
  EXPECT_TRUE(field.b_not_null);
  EXPECT_FALSE(field.b_auto_increment);
  const udb_field empty(u"NOTE", 0, ole_variant());
  EXPECT_EQ(empty.get_type(), VT_EMPTY);
}

}  // namespace
