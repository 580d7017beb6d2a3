// Turns Oracle SQL text (a query or an expression) into the SQLite text that runs it: names folded,
// Oracle literals and pseudo-columns mapped onto the functions the engine registers.
#pragma once

#include <string>
#include <vector>

#include "sim_lexer.h"

namespace ocisim {

// Translates tokens [first, last) of `sql`. The spacing between tokens is kept, so that unnamed expression
// columns are named as written ("COUNT(*)").
std::string translate(const std::string& sql, const std::vector<token>& tokens, std::size_t first, std::size_t last);

// For each item of the outer select list: the name Oracle gives an unaliased expression (its text upper-cased,
// blanks dropped), or "" for an aliased item or a plain column. Empty when the list holds a '*'.
std::vector<std::string> expression_names(const std::vector<token>& tokens);

// A name as SQLite must see it: always double-quoted, quotes doubled.
std::string quote_name(const std::string& name);
// A text as an SQL string literal: single-quoted, quotes doubled.
std::string quote_text(const std::string& text);

}  // namespace ocisim
