// The user-query rule: one SELECT statement that only reads, its trailing ';' dropped.
#include "oracle/ora_user_query.h"

#include <cstddef>

#include "oracle/ora_literal_readers.h"

namespace {

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

// Skips blanks and comments from pos; false when a block comment is not closed.
bool skip_blanks(const std::u16string& q, std::size_t& pos) {
  while (pos < q.size()) {
    if (is_space(q[pos])) {
      ++pos;
    } else if (q.compare(pos, 2, u"--") == 0) {
      std::size_t end = q.find(u'\n', pos);
      pos = end == std::u16string::npos ? q.size() : end + 1;
    } else if (q.compare(pos, 2, u"/*") == 0) {
      std::size_t end = q.find(u"*/", pos + 2);
      if (end == std::u16string::npos) return false;
      pos = end + 2;
    } else {
      break;
    }
  }
  return true;
}

// Whether the keyword (upper case) stands at pos as a whole word, in any case.
bool word_at(const std::u16string& q, std::size_t pos, const char16_t* word) {
  if (pos > 0 && ora_is_word_char(q[pos - 1])) return false;
  std::size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (pos + i >= q.size()) return false;
    char16_t c = q[pos + i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != word[i]) return false;
  }
  return pos + i >= q.size() || !ora_is_word_char(q[pos + i]);
}

// Whether the '/' at pos stands alone on its line (blanks around it), as SQL*Plus scripts end a statement.
bool slash_line_at(const std::u16string& q, std::size_t pos) {
  if (q[pos] != u'/') return false;
  for (std::size_t i = pos; i > 0 && q[i - 1] != u'\n'; --i) {
    if (!is_space(q[i - 1])) return false;
  }
  for (std::size_t i = pos + 1; i < q.size() && q[i] != u'\n'; ++i) {
    if (!is_space(q[i])) return false;
  }
  return true;
}

// What scanning a query found: whether it is one SELECT, where the text to send ends (at its ';' or at its
// last line holding only '/'; npos: the whole text) and whether it holds FOR UPDATE outside quotes and
// comments.
struct scan_result {
  bool single_select = false;
  std::size_t end = std::u16string::npos;
  bool for_update = false;
};

scan_result scan(const std::u16string& query) {
  scan_result r;
  std::size_t pos = 0;
  if (!skip_blanks(query, pos)) return r;
  while (pos < query.size() && query[pos] == u'(') {
    ++pos;
    if (!skip_blanks(query, pos)) return r;
  }
  if (!word_at(query, pos, u"SELECT") && !word_at(query, pos, u"WITH")) return r;
  // The rest may hold quoted texts and comments; a semicolon outside them may only end the text, and so
  // may a last line holding only '/' (after the ';' or in its place).
  while (pos < query.size()) {
    const char16_t c = query[pos];
    if (const std::size_t quote = ora_q_quote_at(query, pos); quote != std::u16string::npos) {
      pos = ora_q_quote_end(query, quote);
      if (pos == std::u16string::npos) return r;
    } else if (c == u'\'' || c == u'"') {
      std::size_t end = query.find(c, pos + 1);
      if (end == std::u16string::npos) return r;
      pos = end + 1;  // a doubled quote inside is two quoted pieces next to each other
    } else if (query.compare(pos, 2, u"--") == 0 || query.compare(pos, 2, u"/*") == 0) {
      if (!skip_blanks(query, pos)) return r;
    } else if (c == u';' || slash_line_at(query, pos)) {
      std::size_t rest = pos + 1;
      if (!skip_blanks(query, rest)) return r;
      if (c == u';' && rest < query.size() && slash_line_at(query, rest)) {
        ++rest;
        if (!skip_blanks(query, rest)) return r;
      }
      if (rest == query.size()) {
        r.end = pos;
        r.single_select = true;
        return r;
      }
      // A ';' before more text is a second statement; a '/' line before more text divides.
      if (c == u';') return r;
      ++pos;
    } else if (word_at(query, pos, u"FOR")) {
      std::size_t next = pos + 3;
      if (!skip_blanks(query, next)) return r;
      if (word_at(query, next, u"UPDATE")) r.for_update = true;
      pos += 3;
    } else {
      ++pos;
    }
  }
  r.single_select = true;
  return r;
}

}  // namespace

bool is_single_select(const std::u16string& query) { return scan(query).single_select; }

ora_user_query ora_check_user_query(const std::u16string& typed) {
  const scan_result r = scan(typed);
  if (!r.single_select) return {std::u16string(), u"The query is not a single SELECT statement; it was not run."};
  // A conversion reads: locking the rows it reads would hold other sessions up for the whole run.
  if (r.for_update) return {std::u16string(), u"The query locks the rows it selects (FOR UPDATE); it was not run."};
  // The server refuses a statement that ends in ';' (ORA-00911) or in a '/' line, and the row count wraps
  // the query in parentheses, where neither can stand.
  return {r.end == std::u16string::npos ? typed : typed.substr(0, r.end), std::u16string()};
}
