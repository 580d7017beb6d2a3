// Which of a column's default texts becomes its DEFAULT expression, by the column's kind: the rule both
// destination sides share. Each side writes what is taken in its own dialect (pgs_types, ora_literals).
#pragma once

#include <string>

#include "model/t_ftd.h"

// A column's default text as taken for its DEFAULT expression. Only a complete literal of the column's kind is
// taken, so no default text can become SQL of its own.
struct column_default {
  enum class kind {
    none,     // none given, not a complete literal of the column's kind, or a kind that takes no default
    integer,  // a 32-bit integer column's (or boolean's) text, exactly the print of a 32-bit integer
    number,   // a real, currency or decimal column's complete number literal, without the blanks around it
    text,     // a text column's text, not yet cut to the column's size
    date,     // a date column's text that reads as a valid date
  };
  kind shape = kind::none;
  std::u16string text;
};

column_default take_column_default(const t_ftd& column);
