// PostgreSQL identifier rules and safe names: acceptance, numbering, reserved words, byte lengths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/udb_record.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_fn_validator.h"
#include "postgres/pgs_in_validator.h"
#include "postgres/pgs_reserved_words.h"
#include "postgres/pgs_tn_validator.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

struct name_case {
  std::u16string name;
  bool case_sens;
  std::vector<std::u16string> existing;  // names already in use
  bool acceptable;
  std::u16string safe;  // get_safe_name
};

class PgsValidator : public ::testing::Test {
 protected:
  run_settings settings{.case_sensitive = false};
  pgs_engine engine{settings};
};

TEST_F(PgsValidator, AcceptsAndMakesSafeNames) {
  const std::u16string n30 = u"abcdefghijabcdefghijabcdefghij";
  const std::u16string word26 = u"Select_abcdefghijabcdefghi";  // 26 characters, used already
  const name_case cases[] = {
      {u"", false, {}, false, u"A"},
      {u"", false, {u"a"}, false, u"A00000"},
      {u"2014_sales", false, {}, false, u"A2014_sales"},
      {u"$total", false, {}, false, u"A$total"},
      {u"total$", false, {}, true, u"total$"},
      {u"net_2", false, {}, true, u"net_2"},
      {u"ORDER DETAILS", false, {}, false, u"ORDER_DETAILS"},
      {u"select", false, {}, false, u"select00000"},
      {u"Select", false, {}, false, u"Select00000"},
      {u"SELECT", false, {}, false, u"SELECT00000"},
      {u"select", true, {}, true, u"select"},
      {u"pgssql", false, {}, false, u"pgssql00000"},
      {u"Sql", false, {}, false, u"Sql00000"},
      {u"END-EXEC", false, {}, false, u"END_EXEC"},
      {u"limit", false, {}, false, u"limit00000"},
      {u"returning", false, {}, false, u"returning00000"},
      {n30, false, {}, true, n30},
      {n30 + u"k", false, {}, false, n30.substr(0, 29)},
      {u"1" + n30.substr(1), false, {}, false, u"A1" + n30.substr(1, 27)},
      {word26, false, {word26}, true, u"Select_abcdefghijabcdefg00000"},
      {u"Item", false, {u"ITEM"}, true, u"Item00000"},
      {u"Item", false, {u"ITEM", u"item00000"}, true, u"Item00001"},
      {u"Müller_Straße", false, {}, true, u"Müller_Straße"},
      {u"naïve col", false, {}, false, u"naïve_col"},
      {u"emoji\U0001F600", false, {}, false, u"emoji__"},
  };
  for (const name_case& c : cases) {
    settings.case_sensitive = c.case_sens;
    pgs_tn_validator validator(c.existing, {});
    EXPECT_EQ(validator.is_acceptable(c.name), c.acceptable) << "is_acceptable(" << narrow(c.name) << ")";
    EXPECT_EQ(validator.get_safe_name(c.name), c.safe) << "get_safe_name(" << narrow(c.name) << ")";
  }
}

TEST_F(PgsValidator, EveryReservedWordIsRefusedInAnyCaseUnlessCaseSensitive) {
  pgs_tn_validator insensitive({}, {});
  settings.case_sensitive = true;
  pgs_tn_validator sensitive({}, {});
  for (std::size_t i = 0; i < reserved_words_count; ++i) {
    const std::u16string word = reserved_words[i];
    tk_wstring lower(word);
    EXPECT_FALSE(insensitive.is_acceptable(word)) << narrow(word);
    EXPECT_FALSE(insensitive.is_acceptable(lower.to_lower())) << narrow(word);
    const std::u16string safe = insensitive.get_safe_name(word);
    EXPECT_TRUE(insensitive.is_acceptable(safe)) << narrow(word) << " -> " << narrow(safe);
    // With names case-sensitive only the character and length rules apply ("END-EXEC" still breaks them).
    EXPECT_EQ(sensitive.is_acceptable(word), word.find(u'-') == std::u16string::npos && word.size() <= 30)
        << narrow(word);
  }
}

TEST_F(PgsValidator, IndexNamesAlwaysMeetTheReservedWords) {
  settings.case_sensitive = true;
  pgs_tn_validator tables({}, {});
  EXPECT_TRUE(tables.is_acceptable(u"select"));
  EXPECT_FALSE(engine.index_validator().is_acceptable(u"select"));
  EXPECT_FALSE(pgs_in_validator::instance()->is_acceptable(u"Index"));
}

TEST_F(PgsValidator, NamesLongerThan63BytesAreRefusedAndShortened) {
  pgs_tn_validator validator({}, {});
  const std::u16string cjk21(21, u'\u6F22');  // 63 bytes of UTF-8
  const std::u16string cjk22(22, u'\u6F22');  // 66 bytes
  const std::u16string cjk30(30, u'\u6F22');  // 90 bytes
  EXPECT_TRUE(validator.is_acceptable(cjk21));
  EXPECT_FALSE(validator.is_acceptable(cjk22));
  EXPECT_FALSE(validator.is_acceptable(cjk30));
  for (const std::u16string& name : {cjk22, cjk30}) {
    const std::u16string safe = validator.get_safe_name(name);
    EXPECT_TRUE(validator.is_acceptable(safe)) << narrow(safe);
    EXPECT_LE(pgs_validator::utf8_length(safe), 63u) << narrow(safe);
    EXPECT_EQ(safe.substr(0, 10), name.substr(0, 10)) << "the safe name keeps the start of " << narrow(name);
  }
  // A used 21-character name is numbered within the limit too.
  validator.add_existing_name(cjk21);
  validator.restricted_names.push_back(cjk21);
  const std::u16string numbered = validator.get_safe_name(cjk21);
  EXPECT_TRUE(validator.is_acceptable(numbered)) << narrow(numbered);
  EXPECT_FALSE(validator.is_duplicated(numbered)) << narrow(numbered);
  EXPECT_EQ(numbered.substr(numbered.size() - 5), u"00000");
}

TEST_F(PgsValidator, ColumnValidatorKnowsTheNamesOfItsSource) {
  t_ftd a(10, u"Name", VT_BSTR, false, false, ole_variant(), 0, u"");
  t_ftd b(0, u"Qty", VT_I4, false, false, ole_variant(), 0, u"");
  const std::vector<t_ftd*> descriptors{&a, &b};
  pgs_fn_validator from_descriptors(descriptors);
  EXPECT_TRUE(from_descriptors.is_duplicated(u"NAME"));
  EXPECT_TRUE(from_descriptors.is_duplicated(u"qty"));
  EXPECT_FALSE(from_descriptors.is_duplicated(u"other"));

  udb_record record;
  record.add(std::make_unique<udb_field>(u"Price", 0, ole_variant(1.5)));
  pgs_fn_validator from_record(record);
  EXPECT_TRUE(from_record.is_duplicated(u"PRICE"));
  EXPECT_FALSE(from_record.is_duplicated(u"Name"));
}

TEST_F(PgsValidator, TableValidatorTakesBothLists) {
  pgs_tn_validator validator({u"Orders"}, {u"public.items"});
  EXPECT_TRUE(validator.is_duplicated(u"orders"));
  EXPECT_TRUE(validator.is_duplicated(u"PUBLIC.ITEMS"));
  EXPECT_EQ(validator.get_safe_name(u"Orders"), u"Orders00000");
}

TEST_F(PgsValidator, AddIndexNamesMakesThemExisting) {
  pgs_in_validator& validator = engine.index_validator();
  EXPECT_EQ(validator.add_index_names(udb_indexes()), 0);
  udb_indexes indexes;
  indexes.emplace_back(u"IX_A", false, false, std::vector<std::u16string>{u"a"});
  indexes.emplace_back(u"PK_T", true, true, std::vector<std::u16string>{u"id"});
  EXPECT_EQ(validator.add_index_names(indexes), 2);
  EXPECT_TRUE(validator.is_duplicated(u"ix_a"));
  EXPECT_TRUE(validator.is_duplicated(u"pk_t"));
}

TEST(PgsValidatorWithoutSession, IsAnInternalError) {
  EXPECT_THROW(pgs_tn_validator({}, {}), tk_mail_assertion);
}

}  // namespace
