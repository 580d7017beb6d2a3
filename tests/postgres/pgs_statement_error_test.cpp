// How a message quotes a refused statement: the server's reason first, then the statement, whole when short and
// cut between characters, saying so, when long.
#include <gtest/gtest.h>

#include <string>

#include "postgres/pgs_exception.h"
#include "postgres/pgs_statement_error.h"

namespace {

// `count` characters of `unit` (UTF-8, one character).
std::string repeated(const std::string& unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

TEST(pgs_statement_error, a_statement_is_quoted_whole_up_to_the_limit_and_cut_between_characters_beyond_it) {
  const std::size_t limit = pgs_quoted_statement_chars;
  const std::string e_acute = "\xC3\xA9";      // 2 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const struct {
    const char* name;
    std::string statement;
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
    EXPECT_EQ(failure.sqlstate(), c.error.sqlstate()) << c.name;
    EXPECT_EQ(failure.connection_lost(), c.error.connection_lost()) << c.name;
  }
}

}  // namespace
