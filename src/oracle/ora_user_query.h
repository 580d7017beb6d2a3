// The rule for a user query (a SELECT the user typed, in the wizard or a profile): what may reach the source.
#pragma once

#include <string>

// A user query as it may be sent, or why it may not. Every path that takes a user query (testing it, reading
// it in a run) goes through ora_check_user_query, so a text that is not a query never reaches the server: a
// server runs DDL even when asked only to parse it.
struct ora_user_query {
  std::u16string text;     // the query to send: the text without its trailing ';' or '/' line (and what follows)
  std::u16string refusal;  // why it is refused, as a sentence for the user; empty when accepted
  bool accepted() const noexcept { return refusal.empty(); }
};

// Accepts one SELECT (or WITH ... SELECT) statement that only reads: leading blanks and comments skipped, at
// most one trailing ';' and a last line holding only '/' (both dropped), no FOR UPDATE clause. Quoted texts,
// q'...' and nq'...' among them, and comments hide what they hold.
ora_user_query ora_check_user_query(const std::u16string& typed);

// Whether the text is a single SELECT (or WITH) statement: leading blanks and comments skipped, at most one
// trailing semicolon or '/' line, no other statement separator outside quotes and comments.
bool is_single_select(const std::u16string& query);
