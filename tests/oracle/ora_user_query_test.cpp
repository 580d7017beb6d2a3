// Tests of the user-query rule: only a single SELECT statement that only reads is ever handed to the source,
// without its trailing ';'.
#include <gtest/gtest.h>

#include <string>

#include "oracle/ora_user_query.h"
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
    // Oracle's alternative quoting: a quote inside q'<d>...<d>' ends nothing, with each delimiter pair.
    {u"SELECT ID, q'[it's]' AS W FROM TQ", true},
    {u"SELECT q'{it's; }' FROM dual", true},
    {u"SELECT q'(it's)' FROM dual", true},
    {u"SELECT q'<it's>' FROM dual", true},
    {u"SELECT q'!it's!' FROM dual", true},
    {u"SELECT Q'#a;'b#' FROM dual", true},
    {u"SELECT nq'[it's]', NQ'[x]' FROM dual", true},
    {u"SELECT q'[a]b]' FROM dual", true},
    {u"SELECT q'[it's]' FROM dual; DELETE FROM T -- '", false},
    {u"SELECT ID, q'[a']' AS W FROM T; DELETE FROM T -- '", false},
    {u"SELECT q'[never closed' FROM dual", false},
    {u"SELECT q' it's ' FROM dual", false},
    // A q that ends a name does not start a quote.
    {u"SELECT seq'a' FROM dual", true},
    {u"SELECT abq'[it's]' FROM dual", false},
    {u"SELECT 'q'[x]' FROM dual", false},
    // A last line holding only '/' ends the statement, as in SQL*Plus scripts.
    {u"SELECT * FROM EMP\n/", true},
    {u"SELECT * FROM EMP\r\n  /  \r\n", true},
    {u"SELECT * FROM EMP;\n/\n-- done\n", true},
    // Before more text a '/' line divides: the server reads one statement, whatever it makes of it.
    {u"SELECT SAL\n/\n12 FROM EMP", true},
    {u"SELECT * FROM EMP\n/\nDELETE FROM EMP", true},
    {u"SELECT * FROM EMP;\n/\nDELETE FROM EMP", false},
};

TEST(query_check, only_a_single_select_passes) {
  for (const query_case& c : query_cases) {
    EXPECT_EQ(is_single_select(c.text), c.single_select) << "query: " << tk_to_utf8(c.text);
  }
}

// What is sent: the text up to its ';'; and a query that would lock the rows it reads is refused, whatever the
// case or the blanks and comments between FOR and UPDATE, but not for the words inside quotes or comments.
TEST(query_check, the_sent_text_drops_its_semicolon_and_a_locking_query_is_refused) {
  const std::u16string not_single = u"The query is not a single SELECT statement; it was not run.";
  const std::u16string locking = u"The query locks the rows it selects (FOR UPDATE); it was not run.";
  const struct {
    std::u16string typed;
    std::u16string sent;
    std::u16string refusal;
  } cases[] = {
      {u"SELECT * FROM EMP", u"SELECT * FROM EMP", u""},
      {u"SELECT * FROM EMP;", u"SELECT * FROM EMP", u""},
      {u"SELECT * FROM EMP -- all\n ;  /* done */\n", u"SELECT * FROM EMP -- all\n ", u""},
      {u"SELECT ';' AS s FROM dual;", u"SELECT ';' AS s FROM dual", u""},
      {u"WITH x AS (SELECT 1 a FROM dual) SELECT a FROM x;", u"WITH x AS (SELECT 1 a FROM dual) SELECT a FROM x", u""},
      {u"SELECT 'for update' AS f, \"FOR UPDATE\" FROM t /* for update */ -- FOR UPDATE\n", u"", u""},
      {u"SELECT before_update FROM t", u"SELECT before_update FROM t", u""},
      {u"SELECT * FROM EMP FOR UPDATE", u"", locking},
      {u"select * from emp for update of sal nowait;", u"", locking},
      {u"SELECT * FROM EMP FOR\n  /* lock */ UPDATE", u"", locking},
      {u"SELECT * FROM EMP; DROP TABLE EMP", u"", not_single},
      {u"SELECT ID, q'[it's]' AS W FROM TQ", u"SELECT ID, q'[it's]' AS W FROM TQ", u""},
      {u"SELECT q'[for update]', nq'{FOR UPDATE}' FROM T;", u"SELECT q'[for update]', nq'{FOR UPDATE}' FROM T", u""},
      {u"SELECT ID, q'[a']' AS W FROM T FOR UPDATE -- '", u"", locking},
      {u"SELECT ID, q'[a']' AS W FROM T; DELETE FROM T -- '", u"", not_single},
      {u"SELECT * FROM EMP\n/\n", u"SELECT * FROM EMP\n", u""},
      {u"SELECT * FROM EMP\r\n /\r\n", u"SELECT * FROM EMP\r\n ", u""},
      {u"SELECT * FROM EMP;\n/", u"SELECT * FROM EMP", u""},
      {u"SELECT SAL\n/\n12 AS S FROM EMP", u"SELECT SAL\n/\n12 AS S FROM EMP", u""},
      {u"SELECT * FROM EMP FOR UPDATE\n/", u"", locking},
      {u"DROP TABLE EMP", u"", not_single},
      {u"CREATE TABLE X AS SELECT * FROM EMP", u"", not_single},
  };
  for (const auto& c : cases) {
    const ora_user_query checked = ora_check_user_query(c.typed);
    EXPECT_EQ(checked.refusal, c.refusal) << tk_to_utf8(c.typed);
    EXPECT_EQ(checked.accepted(), c.refusal.empty()) << tk_to_utf8(c.typed);
    const std::u16string sent = c.refusal.empty() && c.sent.empty() ? c.typed : c.sent;
    EXPECT_EQ(checked.text, sent) << tk_to_utf8(c.typed);
  }
}

}  // namespace
