// Tests of the rule that only a single SELECT statement is ever handed to the source as a user query.
#include <gtest/gtest.h>

#include <string>

#include "converter/oracle_converter_impl.h"
#include "toolkit/tk_strings.h"

namespace {

struct query_case {
  std::u16string text;
  bool single_select;
};

const query_case query_cases[] = {
    {u"SELECT * FROM EMP", true},
    {u"select ename from emp", true},
    {u"\n\t  SELECT 1 FROM dual", true},
    {u"-- the staff\nSELECT * FROM EMP", true},
    {u"/* staff */ SELECT * FROM EMP", true},
    {u"(SELECT a FROM t) UNION (SELECT a FROM u)", true},
    {u"WITH x AS (SELECT 1 a FROM dual) SELECT a FROM x", true},
    {u"SELECT * FROM EMP;", true},
    {u"SELECT * FROM EMP ;  -- done\n", true},
    {u"SELECT ';' AS s FROM dual", true},
    {u"SELECT \"A;B\" FROM t", true},
    {u"SELECT 'it''s; fine' FROM dual", true},
    {u"SELECT a -- ; not a separator\nFROM t", true},
    {u"SELECT a /* ; */ FROM t", true},
    {u"", false},
    {u"   ", false},
    {u"-- only a comment", false},
    {u"SELECTED FROM t", false},
    {u"SELECT_ALL FROM t", false},
    {u"DELETE FROM EMP", false},
    {u"UPDATE EMP SET SAL = 0", false},
    {u"DROP TABLE EMP", false},
    {u"INSERT INTO EMP SELECT * FROM EMP", false},
    {u"BEGIN NULL; END;", false},
    {u"SELECT * FROM EMP; DELETE FROM EMP", false},
    {u"SELECT * FROM EMP;;", false},
    {u"SELECT 'open FROM dual", false},
    {u"SELECT a FROM t /* never closed", false},
    {u"/* never closed SELECT 1 FROM dual", false},
};

TEST(query_check, only_a_single_select_passes) {
  for (const query_case& c : query_cases) {
    EXPECT_EQ(is_single_select(c.text), c.single_select) << "query: " << tk_to_utf8(c.text);
  }
}

}  // namespace
