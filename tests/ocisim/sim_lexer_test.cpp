// Script splitting and tokenizing: statement ends, quotes, comments, '/' lines and the line each statement starts on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_lexer.h"
#include "sim_service.h"

namespace {

struct split_case {
  const char* name;
  const char* script;
  std::vector<std::pair<std::string, int>> statements;  // text and first line
};

TEST(split_script, statements_and_their_lines) {
  const split_case cases[] = {
      {"two statements", "SELECT 1 FROM dual;\nSELECT 2 FROM dual;", {{"SELECT 1 FROM dual", 1}, {"SELECT 2 FROM dual", 2}}},
      {"semicolon in a string", "INSERT INTO t VALUES ('a;b');", {{"INSERT INTO t VALUES ('a;b')", 1}}},
      {"doubled quote then semicolon", "INSERT INTO t VALUES ('it''s;');\nX;", {{"INSERT INTO t VALUES ('it''s;')", 1}, {"X", 2}}},
      {"slash line", "CREATE TABLE t (a NUMBER)\n/\nDROP TABLE t\n  /  \n", {{"CREATE TABLE t (a NUMBER)", 1}, {"DROP TABLE t", 3}}},
      {"division is not a slash line", "SELECT 4 / 2 FROM dual;", {{"SELECT 4 / 2 FROM dual", 1}}},
      {"leading comments dropped", "-- a; comment\n/* block ; \n comment */\n\nSELECT 1 FROM dual;", {{"SELECT 1 FROM dual", 5}}},
      {"comment inside kept", "SELECT 1 -- one;\nFROM dual;", {{"SELECT 1 -- one;\nFROM dual", 1}}},
      {"quoted identifier with semicolon", "CREATE TABLE \"a;b\" (x NUMBER);", {{"CREATE TABLE \"a;b\" (x NUMBER)", 1}}},
      {"multi-line string keeps counting lines", "INSERT INTO t VALUES ('x\ny');\nSELECT 1 FROM dual;",
       {{"INSERT INTO t VALUES ('x\ny')", 1}, {"SELECT 1 FROM dual", 3}}},
      {"last statement without end", "SELECT 1 FROM dual", {{"SELECT 1 FROM dual", 1}}},
      {"sql*plus lines between statements", "SET DEFINE OFF\nprompt Loading; data\nSELECT 1 FROM dual;\nEXIT\n",
       {{"SELECT 1 FROM dual", 3}}},
      {"a set clause inside a statement stays", "UPDATE t\nSET a = 1;", {{"UPDATE t\nSET a = 1", 1}}},
      {"only comments and blanks", "-- nothing\n\n/* here */\n;\n", {}},
      {"a q-quoted text holds quotes and semicolons", "INSERT INTO t VALUES (q'[it's; here]');\nX;",
       {{"INSERT INTO t VALUES (q'[it's; here]')", 1}, {"X", 2}}},
      {"an nq-quoted text over two lines", "INSERT INTO t VALUES (Nq'{a'\n;}');\nX;",
       {{"INSERT INTO t VALUES (Nq'{a'\n;}')", 1}, {"X", 3}}},
  };
  for (const split_case& c : cases) {
    std::vector<ocisim::script_statement> got = ocisim::split_script(c.script);
    std::vector<std::pair<std::string, int>> flat;
    for (const auto& s : got) flat.emplace_back(s.text, s.line);
    EXPECT_EQ(flat, c.statements) << c.name;
  }
}

TEST(split_script, unclosed_quote_names_its_line) {
  try {
    ocisim::split_script("SELECT 1 FROM dual;\n\nINSERT INTO t VALUES ('open);\n");
    FAIL() << "no error";
  } catch (const ocisim::sim_error& e) {
    EXPECT_EQ(e.ora_code, 1756);
    EXPECT_NE(e.message.find("line 3"), std::string::npos) << e.message;
  }
}

TEST(tokenize, kinds_and_values) {
  std::vector<ocisim::token> t = ocisim::tokenize("select \"Mixed\", n'é', 'it''s', 1.5e3, a||b, x<>y /* c */ -- d\n from v$version");
  std::vector<std::pair<ocisim::token_kind, std::string>> got;
  for (const auto& k : t) got.emplace_back(k.kind, k.text);
  using K = ocisim::token_kind;
  std::vector<std::pair<K, std::string>> expected = {
      {K::word, "SELECT"}, {K::quoted, "Mixed"}, {K::symbol, ","}, {K::nstring, "é"}, {K::symbol, ","}, {K::string, "it's"},
      {K::symbol, ","},    {K::number, "1.5e3"}, {K::symbol, ","}, {K::word, "A"},    {K::symbol, "||"}, {K::word, "B"},
      {K::symbol, ","},    {K::word, "X"},       {K::symbol, "<>"}, {K::word, "Y"},   {K::word, "FROM"}, {K::word, "V$VERSION"}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(t.back().line, 2);
}

// Oracle's alternative quoting: q'<d>...<d>' and nq'<d>...<d>' in any case, closed by the delimiter's pair for
// [ { < ( and by the delimiter itself otherwise, and only where a quote follows it.
TEST(tokenize, q_quoted_texts_are_strings_that_may_hold_quotes) {
  using K = ocisim::token_kind;
  struct case_t {
    const char* sql;
    std::vector<std::pair<K, std::string>> tokens;
  };
  const case_t cases[] = {
      {"q'[it's]'", {{K::string, "it's"}}},
      {"Q'{a}b}'", {{K::string, "a}b"}}},
      {"q'(x)' || q'<y>'", {{K::string, "x"}, {K::symbol, "||"}, {K::string, "y"}}},
      {"q'!a'b!'", {{K::string, "a'b"}}},
      {"q'[]'", {{K::string, ""}}},
      {"nq'[é's]', NQ'#x#'", {{K::nstring, "é's"}, {K::symbol, ","}, {K::nstring, "x"}}},
      {"q'[two\nlines]' z", {{K::string, "two\nlines"}, {K::word, "Z"}}},
      {"seq'a'", {{K::word, "SEQ"}, {K::string, "a"}}},
      {"q x", {{K::word, "Q"}, {K::word, "X"}}},
  };
  for (const case_t& c : cases) {
    std::vector<std::pair<K, std::string>> got;
    for (const auto& k : ocisim::tokenize(c.sql)) got.emplace_back(k.kind, k.text);
    EXPECT_EQ(got, c.tokens) << c.sql;
  }
  EXPECT_EQ(ocisim::tokenize("q'[two\nlines]' z").back().line, 2);
  for (const char* unclosed : {"q'[never closed", "q'[a]", "q' a '", "q'"}) {
    try {
      ocisim::tokenize(unclosed);
      ADD_FAILURE() << unclosed << ": no error";
    } catch (const ocisim::sim_error& e) {
      EXPECT_EQ(e.ora_code, 1756) << unclosed;
    }
  }
}

}  // namespace
