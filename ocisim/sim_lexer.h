// Tokens of Oracle SQL text and the splitting of a script into statements, with the line each starts on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ocisim {

enum class token_kind { word, quoted, string, nstring, number, symbol };

struct token {
  token_kind kind;
  std::string text;    // word: upper-cased; quoted: the name inside the quotes; string: the value with '' undone
  std::size_t begin;   // byte offsets of the token in the statement text
  std::size_t end;
  int line;            // 1-based line within the text

  bool is(const char* word_or_symbol) const;  // a word (case-blind) or a symbol equal to the argument
};

// Splits one statement into tokens; comments are skipped. Throws sim_error 1756 on an unclosed quote.
std::vector<token> tokenize(const std::string& sql);

struct script_statement {
  std::string text;  // without the ending ';' or '/' line
  int line;          // the line its first token stands on
};

// Splits a script: statements end with ';' outside quotes and comments, or with a line holding only '/'.
// A PL/SQL unit (BEGIN, DECLARE, CREATE TRIGGER/PROCEDURE/FUNCTION/PACKAGE/TYPE) is one statement up to a line
// holding only '/' or the end of the script, as SQL*Plus reads it: it is never cut at a ';' of its body.
std::vector<script_statement> split_script(const std::string& script);

}  // namespace ocisim
