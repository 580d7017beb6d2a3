// Name rules and safe-name generation: lengths in UTF-16 units, illegal characters, restricted names,
// names already used, the numbered suffix, and the failure when every numbered name is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/udb_validator.h"
#include "support/text.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_strings.h"

namespace {

const std::u16string name31 = u"abcdefghijklmnopqrstuvwxyz01234";  // 31 units
const std::u16string name30 = name31.substr(0, 30);
const std::u16string name26 = name31.substr(0, 26);

struct safe_name_case {
  const char* label;
  int max_length;
  std::vector<std::u16string> restricted;
  std::vector<std::u16string> existing;
  std::vector<char16_t> illegal;
  std::u16string input;
  std::u16string expected;
};

TEST(udb_validator, get_safe_name_cases) {
  // A pair whose high half would be the 29th unit of a cut to 29.
  const std::u16string emoji_at_cut = std::u16string(28, u'a') + u"\U0001F600" + u"b";
  const safe_name_case cases[] = {
      {"a 31-unit acceptable name is cut to 29, not 30", 30, {}, {}, {}, name31, name31.substr(0, 29)},
      {"a 30-unit name stays", 30, {}, {}, {}, name30, name30},
      {"a used 26-unit name becomes its first 24 units and 00000", 30, {}, {name26}, {}, name26,
       name26.substr(0, 24) + u"00000"},
      {"used names compare ignoring case", 30, {}, {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {}, name26,
       name26.substr(0, 24) + u"00000"},
      {"when 00000 is used too the next number is taken", 30, {}, {name26, name26.substr(0, 24) + u"00000"}, {},
       name26, name26.substr(0, 24) + u"00001"},
      {"the numbered names are compared ignoring case as well", 0, {}, {u"Order", u"ORDER00000", u"order00001"}, {},
       u"Order", u"Order00002"},
      {"without a maximum a used name keeps its length", 0, {}, {u"Order"}, {}, u"Order", u"Order00000"},
      {"a short used name is not cut", 30, {}, {u"emp"}, {}, u"emp", u"emp00000"},
      {"a 25-unit used name keeps all 25 units before the number", 30, {}, {name31.substr(0, 25)}, {},
       name31.substr(0, 25), name31.substr(0, 25) + u"00000"},
      {"a restricted name in another case is numbered", 30, {u"select"}, {}, {}, u"SELECT", u"SELECT00000"},
      {"illegal characters become underscores", 30, {}, {}, {u' ', u'-'}, u"my col-1", u"my_col_1"},
      {"an illegal character is replaced after the cut", 10, {}, {}, {u'-'}, u"a-b-c-d-e-f", u"a_b_c_d_e"},
      {"a 31-unit name whose 29-unit cut is used gets 24 units and a number", 30, {}, {name31.substr(0, 29)}, {},
       name31, name31.substr(0, 24) + u"00000"},
      {"a cut never splits a surrogate pair", 30, {}, {}, {}, emoji_at_cut, std::u16string(28, u'a')},
      {"a name that is acceptable and unused is returned as it is", 30, {u"user"}, {u"users"}, {}, u"Users2",
       u"Users2"},
  };
  for (const safe_name_case& c : cases) {
    udb_validator validator(c.max_length);
    validator.restricted_names = c.restricted;
    for (const std::u16string& name : c.existing) validator.add_existing_name(name);
    validator.illegal_chars = c.illegal;
    EXPECT_EQ(narrow(validator.get_safe_name(c.input)), narrow(c.expected)) << c.label;
  }
}

struct acceptable_case {
  const char* label;
  std::u16string name;
  bool expected;
};

TEST(udb_validator, is_acceptable_cases) {
  udb_validator validator(8);
  validator.restricted_names = {u"table", u"Straße"};
  validator.illegal_chars = {u'"', u'.'};
  const acceptable_case cases[] = {
      {"eight units is the maximum", u"abcdefgh", true},
      {"nine units is too long", u"abcdefghi", false},
      {"length counts UTF-16 units: four pairs are eight units", u"\U0001F600\U0001F600\U0001F600\U0001F600", true},
      {"five pairs are ten units", u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", false},
      {"a restricted name in upper case", u"TABLE", false},
      {"a restricted non-ASCII name in upper case", u"STRASSE", false},
      {"a name that only starts with a restricted one", u"tables", true},
      {"an illegal quote", u"a\"b", false},
      {"an illegal dot", u"a.b", false},
      {"the empty name breaks no rule of the base", u"", true},
  };
  for (const acceptable_case& c : cases) EXPECT_EQ(validator.is_acceptable(c.name), c.expected) << c.label;
}

TEST(udb_validator, long_lists_answer_the_same_and_see_every_change) {
  udb_validator validator(30);
  for (int i = 0; i < 600; ++i) {
    validator.restricted_names.push_back(u"word" + tk_to_unicode(std::to_string(i)));
    validator.existing_names.push_back(u"Col" + tk_to_unicode(std::to_string(i)));
  }
  EXPECT_FALSE(validator.is_acceptable(u"WORD599"));
  EXPECT_FALSE(validator.is_acceptable(u"word0"));
  EXPECT_TRUE(validator.is_acceptable(u"word600"));
  EXPECT_TRUE(validator.is_duplicated(u"COL17"));
  EXPECT_FALSE(validator.is_duplicated(u"COL600"));
  // Appended after the first questions.
  validator.restricted_names.push_back(u"Straße");
  validator.add_existing_name(u"col600");
  EXPECT_FALSE(validator.is_acceptable(u"STRASSE"));
  EXPECT_TRUE(validator.is_duplicated(u"COL600"));
  // Changed in place, and emptied.
  validator.restricted_names[5] = u"changed";
  EXPECT_TRUE(validator.is_acceptable(u"word5"));
  EXPECT_FALSE(validator.is_acceptable(u"CHANGED"));
  validator.existing_names.clear();
  EXPECT_FALSE(validator.is_duplicated(u"COL17"));
  EXPECT_EQ(narrow(validator.get_safe_name(u"word7")), "word700000");
}

TEST(udb_validator, get_safe_name_records_nothing) {
  udb_validator validator(30);
  validator.add_existing_name(u"emp");
  EXPECT_EQ(narrow(validator.get_safe_name(u"emp")), "emp00000");
  // The caller has not recorded the result, so the same answer comes again.
  EXPECT_EQ(narrow(validator.get_safe_name(u"emp")), "emp00000");
  EXPECT_TRUE(validator.mapped_pairs.empty());
  validator.add_existing_name(u"emp00000");
  EXPECT_EQ(narrow(validator.get_safe_name(u"emp")), "emp00001");
}

// A destination's own rules: names ending in an even digit are refused.
class odd_validator : public udb_validator {
 public:
  odd_validator() : udb_validator(30) {}
  bool is_acceptable(const std::u16string& name) const override {
    if (!name.empty() && name.back() >= u'0' && name.back() <= u'9' && (name.back() - u'0') % 2 == 0) return false;
    return udb_validator::is_acceptable(name);
  }
};

TEST(udb_validator, derived_rules_apply_inside_get_safe_name) {
  odd_validator validator;
  validator.add_existing_name(u"col");
  EXPECT_EQ(narrow(validator.get_safe_name(u"col")), "col00001");
  EXPECT_EQ(narrow(validator.get_safe_name(u"col2")), "col200001");
}

// A side whose names are letters, digits and '_' only, at most 6 units, "select" restricted.
class identifier_validator : public udb_validator {
 public:
  identifier_validator() : udb_validator(6) { restricted_names.push_back(u"select"); }
  static bool is_name_char(char16_t c) { return c == u'_' || tk_is_alnum(c); }
  bool has_form(const std::u16string& name) const { return has_identifier_form(name, is_name_char); }
  std::u16string form(const std::u16string& name) const { return identifier_form(name, is_name_char); }
};

TEST(udb_validator, the_identifier_form_both_sides_share) {
  const identifier_validator validator;
  const struct {
    const char* what;
    std::u16string name;
    bool has_form;
    std::u16string form;
  } cases[] = {
      {"plain", u"emp_1", true, u"emp_1"},
      {"longest", u"abcdef", true, u"abcdef"},
      {"too long: cut to one below the limit", u"abcdefg", false, u"abcde"},
      {"empty", u"", false, u"A"},
      {"digit first", u"1st", false, u"A1st"},
      {"underscore first", u"_x", false, u"A_x"},
      {"other characters", u"a-b c", false, u"a_b_c"},
      {"restricted, any case", u"SeLeCt", false, u"SeLeCt"},
      {"non-ASCII letters", u"äréa", true, u"äréa"},
      {"a surrogate pair is no name character", u"a\U0001F600", false, u"a__"},
      {"too long, with a pair at the cut", u"abcd\U0001F600x", false, u"abcd_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validator.has_form(c.name), c.has_form) << c.what;
    EXPECT_EQ(narrow(validator.form(c.name)), narrow(c.form)) << c.what;
  }
}

class refuse_all : public udb_validator {
 public:
  explicit refuse_all(int max_length) : udb_validator(max_length) {}
  bool is_acceptable(const std::u16string&) const override { return false; }
};

TEST(udb_validator, running_out_of_numbers_is_a_level_1_error_naming_the_name) {
  refuse_all validator(30);
  try {
    validator.get_safe_name(u"ORDERS");
    FAIL() << "every candidate was refused, yet a name came back";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level(), 1);
    EXPECT_NE(e.message().find("ORDERS"), std::string::npos) << e.message();
  }
}

// Only the last numbered name is free.
class last_number_free : public udb_validator {
 public:
  last_number_free() : udb_validator(30) {}
  bool is_duplicated(const std::u16string& name) const override { return name != u"t99999"; }
};

TEST(udb_validator, the_last_number_is_still_tried) {
  last_number_free validator;
  EXPECT_EQ(narrow(validator.get_safe_name(u"t")), "t99999");
}

TEST(udb_validator, a_maximum_too_small_for_a_number_fails_cleanly) {
  udb_validator validator(4);
  validator.add_existing_name(u"abc");
  // Cut to 3 units, used; five digits never fit in four units.
  EXPECT_THROW(validator.get_safe_name(u"abcdef"), tk_exception);
}

TEST(udb_validator, mapped_pairs_keep_the_first_pair) {
  udb_validator validator(30);
  validator.add_mapped_pair(u"Emp", u"emp_1");
  validator.add_mapped_pair(u"Emp", u"emp_2");
  EXPECT_EQ(narrow(validator.mapped_pairs.get_mapped_name(u"Emp", true)), "emp_1");
}

}  // namespace
