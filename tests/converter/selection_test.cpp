// The user's selection: adding entries keeps every name once and a held name's text, and the run's entries
// let a query's text win over a table of the same name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/selection.h"

namespace {

struct entry {
  std::u16string name, text;
};

struct add_case {
  const char* name;
  selection held;
  std::vector<entry> added;
  std::vector<std::u16string> tables;
  udb_query_map queries;
};

TEST(selection_test, adding_keeps_each_name_once_and_a_held_name_keeps_its_text) {
  const std::u16string q1 = u"SELECT 1 FROM dual";
  const std::u16string q2 = u"SELECT 2 FROM dual";
  const add_case cases[] = {
      {"tables in order", {}, {{u"B", u""}, {u"A", u""}}, {u"B", u"A"}, {{u"A", u""}, {u"B", u""}}},
      {"a query is no table", {}, {{u"Q", q1}}, {}, {{u"Q", q1}}},
      {"a table added twice", {}, {{u"A", u""}, {u"A", u""}}, {u"A"}, {{u"A", u""}}},
      {"a held query keeps its text", {{}, {{u"Q", q1}}}, {{u"Q", q2}, {u"Q", u""}}, {}, {{u"Q", q1}}},
      {"a held table stays a table", {{u"A"}, {{u"A", u""}}}, {{u"A", q1}}, {u"A"}, {{u"A", u""}}},
      // As the agent's table list leaves it: the table is not listed among the queries.
      {"a table only in the list", {{u"A"}, {}}, {{u"A", u""}}, {u"A"}, {{u"A", u""}}},
      {"a query over a listed table", {{u"A"}, {}}, {{u"A", q1}}, {u"A"}, {{u"A", q1}}},
  };
  for (const add_case& c : cases) {
    selection s = c.held;
    for (const entry& e : c.added) s.add(e.name, e.text);
    EXPECT_EQ(s.tables, c.tables) << c.name;
    EXPECT_EQ(s.queries, c.queries) << c.name;
    // Adding the same entries again changes nothing.
    const selection once = s;
    for (const entry& e : c.added) s.add(e.name, e.text);
    EXPECT_EQ(s.tables, once.tables) << c.name << ", added again";
    EXPECT_EQ(s.queries, once.queries) << c.name << ", added again";
  }
}

TEST(selection_test, the_entries_hold_every_name_once_and_a_query_wins_over_a_table) {
  selection s;
  s.tables = {u"NOTES", u"ITEMS", u"NOTES"};
  s.queries = {{u"ITEMS", u"SELECT ID FROM ITEMS"}, {u"A_RICH", u"SELECT 1 FROM dual"}};
  EXPECT_EQ(s.entries(), (udb_query_map{{u"A_RICH", u"SELECT 1 FROM dual"},
                                        {u"ITEMS", u"SELECT ID FROM ITEMS"},
                                        {u"NOTES", u""}}));
  EXPECT_FALSE(s.empty());
  EXPECT_TRUE(selection{}.empty());
  EXPECT_TRUE(selection{}.entries().empty());
}

}  // namespace
