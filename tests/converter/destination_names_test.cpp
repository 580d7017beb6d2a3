// Destination table names as the README promises them: underscores for what the identifier rules refuse (two
// for an emoji), names cut to 29 characters, and a five-digit number for a name still refused or already taken;
// index and key names clear of what the destination holds, the same in every run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/destination_names.h"
#include "postgres/pgs_engine.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

// Whether `name` is `stem` followed by five digits.
bool is_numbered(const std::u16string& name, const std::u16string& stem) {
  if (name.size() != stem.size() + 5 || name.compare(0, stem.size(), stem) != 0) return false;
  for (std::size_t i = stem.size(); i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return false;
  }
  return true;
}

TEST(destination_names, table_names_change_form_by_the_identifier_rules) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine{settings};
  const std::u16string long_a = u"CUSTOMER_ORDER_HISTORY_ARCHIVE_2019";  // 35 characters
  const std::u16string long_b = u"CUSTOMER_ORDER_HISTORY_ARCHIVE_2020";
  struct name_case {
    std::u16string source;
    std::u16string destination;
  };
  const std::vector<name_case> cases = {
      {u"CUSTOMERS", u"CUSTOMERS"},
      {u"ORDER DETAILS", u"ORDER_DETAILS"},
      {u"2019_SALES", u"A2019_SALES"},
      {u"PRICE-LIST", u"PRICE_LIST"},
      {u"emoji\U0001F600", u"emoji__"},
      {u"ORDER", u"ORDER00000"},
      {long_a, long_a.substr(0, 29)},
      {long_b, long_b.substr(0, 24) + u"00000"},
      {u"ORDERS", u"ORDERS"},
      {u"Orders", u"Orders00000"},
  };
  std::vector<std::u16string> sources;
  for (const name_case& c : cases) sources.push_back(c.source);
  destination_names names(sources, false);
  for (const name_case& c : cases) EXPECT_EQ(narrow(names.of(c.source).name), narrow(c.destination)) << narrow(c.source);
}

// A key keeps its source name unless a relation of the destination holds it (any kind, in the spelling the
// server compares: folded when names are not case-sensitive); an index of the entry's own table holds nothing,
// since that table is dropped before it is made again.
TEST(destination_names, a_key_named_like_a_relation_the_destination_holds_gets_a_generated_name) {
  const struct {
    const char* name;
    bool case_sensitive;
    std::vector<pgs_relation> relations;
    bool kept;
  } cases[] = {
      {"nothing there", false, {}, true},
      {"an index of another table", false, {{u"cust", u""}, {u"sys_c0000002", u"cust"}}, false},
      {"a sequence", false, {{u"sys_c0000002", u""}}, false},
      {"an index of the table itself", false, {{u"ord", u""}, {u"sys_c0000002", u"ord"}}, true},
      {"case-sensitive: another spelling", true, {{u"sys_c0000002", u"cust"}}, true},
      {"case-sensitive: the same spelling", true, {{u"SYS_C0000002", u"cust"}}, false},
      {"case-sensitive: an index of the table itself", true, {{u"SYS_C0000002", u"ORD"}}, true},
      {"case-sensitive: an index of a table spelt otherwise", true, {{u"SYS_C0000002", u"ord"}}, false},
  };
  udb_indexes source;
  source.push_back(udb_index(u"SYS_C0000002", true, true, {u"ID"}));
  for (const auto& c : cases) {
    run_settings settings{.case_sensitive = c.case_sensitive};
    pgs_engine engine{settings};
    destination_names names({u"ORD"}, c.case_sensitive, {}, c.relations);
    names.of(u"ORD");
    const std::u16string key = names.indexes_of(u"ORD", source).at(0).name;
    if (c.kept) {
      EXPECT_EQ(narrow(key), "SYS_C0000002") << c.name;
    } else {
      EXPECT_TRUE(is_numbered(key, u"SYS_C0000002")) << c.name << ": " << narrow(key);
    }
  }
}

// A run over the destination that an earlier run left finds the names that run gave, also when it converts more
// tables, one of them named before and wanting the same key name.
TEST(destination_names, a_generated_key_name_is_the_same_in_a_later_run_over_what_the_first_one_left) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine{settings};
  udb_indexes ord;
  ord.push_back(udb_index(u"SYS_C0000002", true, true, {u"ID"}));
  ord.push_back(udb_index(u"SYS_C0000003", true, false, {u"NOTE"}));
  ord.push_back(udb_index(u"IX_ORD_NOTE", false, false, {u"NOTE", u"ID"}));
  // Two schemas merged into one database: another table's key and a sequence hold two of ORD's names.
  const std::vector<pgs_relation> merged = {{u"cust", u""}, {u"sys_c0000002", u"cust"}, {u"sys_c0000003", u""}};

  destination_names first({u"ORD"}, false, {}, merged);
  first.of(u"ORD");
  const udb_indexes named = first.indexes_of(u"ORD", ord);
  ASSERT_EQ(named.size(), 3u);
  EXPECT_TRUE(is_numbered(named[0].name, u"SYS_C0000002")) << narrow(named[0].name);
  EXPECT_TRUE(is_numbered(named[1].name, u"SYS_C0000003")) << narrow(named[1].name);
  EXPECT_EQ(narrow(named[2].name), "IX_ORD_NOTE");

  // What the first run left: ORD and its indexes, named as the server folds them.
  std::vector<pgs_relation> after = merged;
  after.push_back({u"ord", u""});
  for (const udb_index& index : named) after.push_back({tk_wstring(index.name).to_lower(), u"ord"});
  udb_indexes aaa;
  aaa.push_back(udb_index(u"SYS_C0000002", true, true, {u"ID"}));
  const struct {
    const char* name;
    std::vector<std::u16string> sources;
  } runs[] = {
      {"the same table", {u"ORD"}},
      {"a table named before it wants the same key name", {u"AAA", u"ORD"}},
  };
  for (const auto& run : runs) {
    destination_names later(run.sources, false, {}, after);
    for (const std::u16string& table : run.sources) later.of(table);
    if (run.sources.size() > 1) {
      const std::u16string other = later.indexes_of(u"AAA", aaa).at(0).name;
      EXPECT_TRUE(is_numbered(other, u"SYS_C0000002")) << run.name << ": " << narrow(other);
    }
    const udb_indexes again = later.indexes_of(u"ORD", ord);
    ASSERT_EQ(again.size(), named.size()) << run.name;
    for (std::size_t i = 0; i < named.size(); ++i) EXPECT_EQ(narrow(again[i].name), narrow(named[i].name)) << run.name;
  }
}

}  // namespace
