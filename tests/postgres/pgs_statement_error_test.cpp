// How a message quotes a refused statement: the server's reason first, then the statement, whole when short and
// cut between characters, saying so, when long.
#include <gtest/gtest.h>

#include <string>

#include "postgres/pgs_exception.h"
#include "postgres/pgs_statement_error.h"

namespace {

// `count` characters of `unit` (UTF-8, one character).
std::string repeated(const std::string& unit, std::size_t count) {
  // The count is in characters, not bytes: three of a two-byte unit give a string of 6 bytes.
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

TEST(pgs_statement_error, a_statement_is_quoted_whole_up_to_the_limit_and_cut_between_characters_beyond_it) {
  // The limit counts characters. The case with two-byte characters holds twice as many bytes as
  // the limit and is still quoted whole.
  const std::size_t limit = pgs_quoted_statement_chars;
  const std::string e_acute = "\xC3\xA9";      // 2 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const struct {
    const char* name;
    std::string statement;
    // The note after a cut gives the characters shown and the total. With "x" in front, limit - 1
    // emoji still fit, and a cut counted in bytes could split one. The 29 KB case repeats 20
    // characters 1500 times, 30000 in total, and expects 10 repeats, so it holds for a limit of
    // 200 and must be adapted if that changes.
    std::string quoted;
  } cases[] = {
      {"short", "CREATE TABLE t (a INTEGER)", "CREATE TABLE t (a INTEGER)"},
      {"exactly the limit", repeated("a", limit), repeated("a", limit)},
      {"exactly the limit of two-byte characters", repeated(e_acute, limit), repeated(e_acute, limit)},
      {"one character more", repeated("a", limit + 1),
       repeated("a", limit) + " ... (cut: " + std::to_string(limit) + " of " + std::to_string(limit + 1) +
           " characters shown)"},
      {"four-byte characters across the limit", "x" + repeated(emoji, limit),
       "x" + repeated(emoji, limit - 1) + " ... (cut: " + std::to_string(limit) + " of " + std::to_string(limit + 1) +
           " characters shown)"},
      {"29 KB", repeated("c0001 NUMERIC(9,0), ", 1500),
       repeated("c0001 NUMERIC(9,0), ", 10) + " ... (cut: " + std::to_string(limit) + " of 30000 characters shown)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pgs_quoted_statement(c.statement), c.quoted) << c.name;
}

TEST(pgs_statement_error, the_reason_comes_first_on_one_line_and_the_failure_keeps_its_code) {
  const struct {
    const char* name;
    pgs_exception error;
    // The "ERROR:" prefix is dropped, and line breaks and double blanks become one blank. A full
    // stop is added before "Statement:" unless the reason already ends in one, as the second case
    // does.
    std::string message;
  } cases[] = {
      {"a refusal", pgs_exception("ERROR:  tables can have at most 1600 columns\n", "54011"),
       "Cannot create table: tables can have at most 1600 columns. Statement: CREATE TABLE t (a INTEGER)"},
      {"a reason of two lines ending in a full stop",
       pgs_exception("ERROR:  could not create unique index \"u\"\nDETAIL:  Key (a)=(1) is duplicated.\n", "23505"),
       "Cannot create table: could not create unique index \"u\" DETAIL: Key (a)=(1) is duplicated. Statement: "
       "CREATE TABLE t (a INTEGER)"},
      {"a lost connection", pgs_exception("The connection to the PostgreSQL server was lost", "", true),
       "Cannot create table: The connection to the PostgreSQL server was lost. Statement: CREATE TABLE t (a INTEGER)"},
  };
  for (const auto& c : cases) {
    const pgs_exception failure = pgs_statement_failure("Cannot create table", "CREATE TABLE t (a INTEGER)", c.error);
    EXPECT_EQ(failure.message(), c.message) << c.name;
    // The new exception replaces the old one, so the code and the lost-connection flag must be
    // carried over for callers to tell failures apart. The third case has an empty code and the
    // flag set.
    EXPECT_EQ(failure.sqlstate(), c.error.sqlstate()) << c.name;
    EXPECT_EQ(failure.connection_lost(), c.error.connection_lost()) << c.name;
  }
}

}  // namespace

// A row refused for one of its parameters names the parameter's column and its value, which the server's own
// words leave out ("'...'"); a refusal that names no parameter keeps the server's words.
TEST(pgs_statement_error, a_refused_parameter_is_named_by_its_column_and_value) {
  // Parameters count from one, so $2 belongs to the second name, "v". The line break in the third
  // name checks that names are escaped like values.
  const std::vector<std::u16string> columns = {u"id", u"v", u"line\nbreak"};
  // Five characters over the limit, each two bytes long, so a cut by bytes would show half as many
  // characters.
  const std::string long_value = repeated("\xC3\xA9", pgs_shown_value_chars + 5);
  // Split in two literals because a hex escape takes as many hex digits as follow: "\x07b" would
  // be read as the single number 7b.
  const std::string bell = "a\x07" "b";
  const struct {
    const char* name;
    std::string server;
    // Plain pointers: long_value and bell have to outlive the table, since their c_str() is stored
    // here and not copied.
    std::vector<const char*> parameters;
    // When the parameter is known, the CONTEXT line is replaced by the column and value; a cut
    // value shows its "..." after the closing quote. Otherwise the server's text stays, joined
    // into one line with its CONTEXT. That also covers $4 with three parameters, where there is no
    // column to look up.
    std::string reason;
  } cases[] = {
      {"the second parameter", "ERROR:  interval out of range\nCONTEXT:  unnamed portal parameter $2 = '...'\n",
       {"1", "999999999 years 11 mons", "x"},
       "Column 'v' cannot hold the value '999999999 years 11 mons': interval out of range"},
      {"a long value cut between characters",
       "ERROR:  value too long for type character varying(3)\nCONTEXT:  unnamed portal parameter $2 = '...'",
       {"1", long_value.c_str(), "x"},
       "Column 'v' cannot hold the value '" + repeated("\xC3\xA9", pgs_shown_value_chars) +
           "'...: value too long for type character varying(3)"},
      {"control characters escaped in the column and the value",
       "ERROR:  invalid input syntax for type integer: \"a\"\nCONTEXT:  unnamed portal parameter $3 = '...'",
       {"1", "2", bell.c_str()},
       "Column 'line\\nbreak' cannot hold the value 'a\\x07b': invalid input syntax for type integer: \"a\""},
      {"no parameter named", "ERROR:  duplicate key value violates unique constraint \"pk\"\nDETAIL:  Key (id)=(1).",
       {"1", "2", "3"}, "duplicate key value violates unique constraint \"pk\" DETAIL: Key (id)=(1)."},
      {"a context without a parameter", "ERROR:  boom\nCONTEXT:  PL/pgSQL function f() line 3 at RAISE",
       {"1", "2", "3"}, "boom CONTEXT: PL/pgSQL function f() line 3 at RAISE"},
      {"a parameter beyond those given", "ERROR:  bad\nCONTEXT:  unnamed portal parameter $4 = '...'",
       {"1", "2", "3"}, "bad CONTEXT: unnamed portal parameter $4 = '...'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pgs_refused_row_reason(c.server, columns, c.parameters), c.reason) << c.name;
  }
}
