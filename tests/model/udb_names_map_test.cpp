// The names map: first pair wins, exact and case-ignoring lookups, and rewriting SQL texts to
// generated names without touching longer words.
#include <gtest/gtest.h>

#include <string>

#include "model/udb_names_map.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

t_names_map pairs_of(std::initializer_list<std::pair<const std::u16string, std::u16string>> pairs) {
  t_names_map map;
  for (const auto& [source, generated] : pairs) map.add(source, generated);
  return map;
}

struct replace_case {
  const char* label;
  std::u16string text;
  t_names_map pairs;
  std::u16string prefix;
  std::u16string suffix;
  std::u16string expected;
};

TEST(udb_names_map, do_global_replace2_cases) {
  const replace_case cases[] = {
      {"standalone names change, longer words stay",
       u"select * from emp, employees e, emp2 where emp.id = 1", pairs_of({{u"emp", u"EMP_1"}}), u"", u"",
       u"select * from EMP_1, employees e, emp2 where EMP_1.id = 1"},
      {"an underscore is neither letter nor digit", u"emp_id", pairs_of({{u"emp", u"EMP_1"}}), u"", u"",
       u"EMP_1_id"},
      {"hits ignore case", u"SELECT * FROM Emp JOIN EMP", pairs_of({{u"emp", u"t1"}}), u"", u"",
       u"SELECT * FROM t1 JOIN t1"},
      {"prefix and suffix wrap the generated name", u"from emp", pairs_of({{u"emp", u"EMP_1"}}), u"\"", u"\"",
       u"from \"EMP_1\""},
      {"a replacement holding the source name does not loop", u"emp emp", pairs_of({{u"emp", u"emp_emp"}}), u"",
       u"", u"emp_emp emp_emp"},
      {"a pair with an empty source is skipped", u"a b", pairs_of({{u"", u"x"}}), u"", u"", u"a b"},
      {"a non-ASCII letter before the hit makes it part of a word", u"éemp emp",
       pairs_of({{u"emp", u"X"}}), u"", u"", u"éemp X"},
      {"a digit after the hit makes it part of a word", u"emp1 emp", pairs_of({{u"emp", u"X"}}), u"", u"",
       u"emp1 X"},
      {"non-ASCII names match in another case", u"from ÄRGER", pairs_of({{u"ärger", u"aerger"}}), u"", u"",
       u"from aerger"},
      {"pairs run in key order, each on the result of the one before", u"a b",
       pairs_of({{u"a", u"b"}, {u"b", u"c"}}), u"", u"", u"c c"},
      {"a hit at the very end of the text", u"x=emp", pairs_of({{u"emp", u"E"}}), u"", u"", u"x=E"},
      {"a text shorter than the name", u"em", pairs_of({{u"emp", u"E"}}), u"", u"", u"em"},
  };
  for (const replace_case& c : cases) {
    EXPECT_EQ(narrow(udb_names_map::do_global_replace2(c.text, c.pairs, c.prefix, c.suffix)), narrow(c.expected))
        << c.label;
  }
}

TEST(udb_names_map, do_global_replace1_runs_tables_then_each_tables_columns) {
  udb_names_map map;
  map.add_tn_mapping(u"order", u"order_1");
  map.add_fn_map(u"order", pairs_of({{u"date", u"date_1"}}));
  map.add_fn_map(u"line", pairs_of({{u"order_1", u"wrong"}, {u"qty", u"quantity"}}));
  // The column pass of "line" sees the table pass's result, so order_1 is rewritten again.
  EXPECT_EQ(narrow(map.do_global_replace1(u"select date, qty from order", u"", u"")),
            "select date_1, quantity from wrong");
}

TEST(udb_names_map, table_lookups_exact_and_ignoring_case) {
  udb_names_map map;
  map.add_tn_mapping(u"Orders", u"orders_1");
  map.add_tn_mapping(u"Orders", u"orders_2");  // the first mapping stays
  EXPECT_EQ(narrow(map.get_tn_mapped_name(u"Orders", true)), "orders_1");
  EXPECT_EQ(narrow(map.get_tn_mapped_name(u"ORDERS", true)), "ORDERS") << "exact lookup must not ignore case";
  EXPECT_EQ(narrow(map.get_tn_mapped_name(u"ORDERS", false)), "orders_1");
  EXPECT_EQ(narrow(map.get_tn_mapped_name(u"Lines", false)), "Lines") << "a table without a pair keeps its name";
}

TEST(udb_names_map, column_lookups_find_the_table_by_exact_key) {
  udb_names_map map;
  map.add_fn_map(u"Orders", pairs_of({{u"Date", u"date_1"}}));
  map.add_fn_map(u"Orders", pairs_of({{u"Date", u"other"}}));  // the first map stays
  EXPECT_EQ(narrow(map.get_fn_mapped_name(u"Orders", u"Date", true)), "date_1");
  EXPECT_EQ(narrow(map.get_fn_mapped_name(u"Orders", u"DATE", false)), "date_1");
  EXPECT_EQ(narrow(map.get_fn_mapped_name(u"Orders", u"DATE", true)), "DATE");
  EXPECT_EQ(narrow(map.get_fn_mapped_name(u"ORDERS", u"Date", false)), "Date") << "the table key is exact";
}

TEST(t_names_map, order_is_by_code_unit_and_the_first_match_in_that_order_wins) {
  t_names_map map;
  map.add(u"b", u"from_lower");
  map.add(u"B", u"from_upper");
  ASSERT_EQ(narrow(map.begin()->first), "B") << "upper case sorts before lower case";
  EXPECT_EQ(narrow(map.get_mapped_name(u"b", false)), "from_upper");
  EXPECT_EQ(narrow(map.get_mapped_name(u"b", true)), "from_lower");
}

TEST(udb_names_map, replacement_is_logged_with_the_position) {
  temp_dir dir;
  {
    scoped_logger logger(dir.file("model.log"), true, 1);
    udb_names_map::do_global_replace2(u"from emp", pairs_of({{u"emp", u"E"}}), u"", u"");
  }
  const std::string log = read_file_bytes(dir.file("model.log"));
  EXPECT_NE(log.find("Testing pair ('emp','E')"), std::string::npos) << log;
  EXPECT_NE(log.find("'emp' was found at pos=5"), std::string::npos) << log;
}

}  // namespace
