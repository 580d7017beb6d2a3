// Oracle-to-SQLite translation of query and expression text.
#include "sim_translate.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "sim_values.h"

namespace ocisim {

std::string quote_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string quote_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

namespace {

bool plain_word(const std::string& w) {
  for (char c : w)
    if (c == '$' || c == '#' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_interval_unit(const token& t) {
  return t.is("YEAR") || t.is("MONTH") || t.is("DAY") || t.is("HOUR") || t.is("MINUTE") || t.is("SECOND");
}

bool comparison(const token& k) {
  return k.is("=") || k.is("<>") || k.is("!=") || k.is("^=") || k.is("<") || k.is(">") || k.is("<=") || k.is(">=") ||
         k.is("BETWEEN");
}

// Whether the token before `i` makes the value at `i` an operand of a comparison, the upper bound of a
// BETWEEN included.
bool compared_after(const std::vector<token>& t, std::size_t first, std::size_t i) {
  if (i <= first) return false;
  if (comparison(t[i - 1])) return true;
  if (!t[i - 1].is("AND")) return false;
  int depth = 0;
  for (std::size_t k = i - 1; k-- > first;) {
    if (t[k].is(")")) ++depth;
    else if (t[k].is("(")) { if (--depth < 0) return false; }
    else if (depth == 0 && t[k].is("BETWEEN")) return true;
    else if (depth == 0 && (t[k].is("AND") || t[k].is("OR"))) return false;
  }
  return false;
}

// A '-' that starts a value rather than subtracting one.
bool unary_position(const std::vector<token>& t, std::size_t first, std::size_t i) {
  if (i == first) return true;
  const token& p = t[i - 1];
  if (p.kind == token_kind::symbol) return !p.is(")");
  if (p.kind != token_kind::word) return false;
  static const char* words[] = {"SELECT", "VALUES", "WHERE", "AND", "OR", "NOT", "THEN", "ELSE", "WHEN", "IN", "BY", "DEFAULT", "BETWEEN", "SET", "RETURN"};
  for (const char* w : words)
    if (p.text == w) return true;
  return false;
}

// The first token of the primary term that ends at `i` (SQLite's || binds tighter than anything, so its
// operands are exactly such terms).
std::size_t term_start(const std::vector<token>& t, std::size_t first, std::size_t i) {
  std::size_t b = i;
  if (t[i].is(")")) {
    int depth = 0;
    for (std::size_t k = i + 1; k-- > first;) {
      if (t[k].is(")")) ++depth;
      else if (t[k].is("(") && --depth == 0) { b = k; break; }
    }
    if (b > first && (t[b - 1].kind == token_kind::word || t[b - 1].kind == token_kind::quoted)) --b;
  } else if (t[i].kind == token_kind::string && i > first && (t[i - 1].is("DATE") || t[i - 1].is("TIMESTAMP") || t[i - 1].is("N"))) {
    --b;
  }
  while (b >= first + 2 && t[b - 1].is(".") && (t[b - 2].kind == token_kind::word || t[b - 2].kind == token_kind::quoted)) b -= 2;
  if (b > first && (t[b - 1].is("-") || t[b - 1].is("+")) && unary_position(t, first, b - 1)) --b;
  return b;
}

// The last token of the primary term that starts at `i`.
std::size_t term_end(const std::vector<token>& t, std::size_t last, std::size_t i) {
  std::size_t e = i;
  if ((t[e].is("-") || t[e].is("+")) && e + 1 < last) ++e;
  while (e + 2 < last && (t[e].kind == token_kind::word || t[e].kind == token_kind::quoted) && t[e + 1].is(".")) e += 2;
  if (t[e].kind == token_kind::word && e + 1 < last && t[e + 1].kind == token_kind::string) return e + 1;
  if (t[e].kind == token_kind::word && e + 1 < last && t[e + 1].is("(")) ++e;
  if (t[e].is("(")) {
    int depth = 0;
    for (std::size_t k = e; k < last; ++k) {
      if (t[k].is("(")) ++depth;
      else if (t[k].is(")") && --depth == 0) return k;
    }
    return last - 1;
  }
  return e;
}

}  // namespace

std::string translate(const std::string& sql, const std::vector<token>& t, std::size_t first, std::size_t last) {
  // Oracle's || treats NULL as an empty string: each operand is wrapped in OCI_NZ(...).
  std::vector<int> opens(last + 1, 0), closes(last + 1, 0);
  for (std::size_t i = first + 1; i + 1 < last; ++i) {
    if (!t[i].is("||")) continue;
    std::size_t lb = term_start(t, first, i - 1), re = term_end(t, last, i + 1);
    bool left_done = i >= 1 && closes[i - 1] > 0;
    if (!left_done) { ++opens[lb]; ++closes[i - 1]; }
    ++opens[i + 1];
    ++closes[re];
  }
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) {
      std::string gap = sql.substr(t[i - 1].end, t[i].begin - t[i - 1].end);
      if (gap.find("--") != std::string::npos || gap.find("/*") != std::string::npos) gap = " ";
      out += gap;
    }
    for (int n = 0; n < opens[i]; ++n) out += "OCI_NZ(";
    const token& k = t[i];
    auto next_is = [&](std::size_t off, token_kind kind) { return i + off < last && t[i + off].kind == kind; };
    switch (k.kind) {
      case token_kind::word:
      case token_kind::quoted:
        if (i + 2 < last && t[i + 1].is(".") && t[i + 2].is("NEXTVAL")) {
          out += "OCI_NEXTVAL(" + quote_text(k.text) + ")";
          i += 2;
          break;
        }
        if (k.kind == token_kind::quoted) {
          out += quote_name(k.text);
          break;
        }
        if ((k.text == "SYS" || k.text == "PUBLIC") && i + 2 < last && t[i + 1].is(".") &&
            (t[i + 2].kind == token_kind::word || t[i + 2].kind == token_kind::quoted)) {
          ++i;  // the catalogue lives in the same file: SYS.USER_VIEWS is USER_VIEWS
          continue;
        }
        if (k.text == "UTL_RAW" && i + 2 < last && t[i + 1].is(".") && t[i + 2].is("COPIES")) {
          out += "UTL_RAW_COPIES";
          i += 2;
        } else if (k.text == "ROWID" && !(i > first && t[i - 1].is("."))) {
          out += "OCI_ROWID(rowid)";
        } else if (k.text == "SYSDATE") {
          out += "OCI_SYSDATE()";
        } else if (k.text == "USER" && !(i + 1 < last && t[i + 1].is("."))) {
          out += "OCI_USER()";
        } else if (k.text == "SYSTIMESTAMP") {
          out += "OCI_SYSTIMESTAMP()";
        } else if (k.text == "MINUS") {
          out += "EXCEPT";
        } else if ((k.text == "DATE" || k.text == "TIMESTAMP") && next_is(1, token_kind::string)) {
          out += (k.text == "DATE" ? "OCI_DATE(" : "OCI_TIMESTAMP(") + quote_text(t[i + 1].text) + ")";
          ++i;
        } else if (k.text == "INTERVAL" && next_is(1, token_kind::string) && i + 2 < last && is_interval_unit(t[i + 2])) {
          std::string text = t[i + 1].text, qualifier = t[i + 2].text;
          i += 2;
          auto skip_paren = [&]() {
            if (i + 1 < last && t[i + 1].is("(")) {
              while (i + 1 < last && !t[i].is(")")) ++i;
            }
          };
          skip_paren();
          if (i + 2 < last && t[i + 1].is("TO") && is_interval_unit(t[i + 2])) {
            qualifier += " TO " + t[i + 2].text;
            i += 2;
            skip_paren();
          }
          out += "OCI_INTERVAL(" + quote_text(text) + ", '" + qualifier + "')";
        } else {
          out += plain_word(k.text) ? k.text : quote_name(k.text);
        }
        break;
      case token_kind::string:
        out += k.text.empty() ? "NULL" : quote_text(k.text);  // Oracle's '' is NULL
        break;
      case token_kind::nstring:
        out += k.text.empty() ? "NULL" : quote_text(k.text);
        break;
      case token_kind::number: {
        auto c = canonical_decimal(k.text);
        std::string v = c ? *c : k.text;
        bool negative = out.size() >= 1 && out.back() == '-' && i > first && t[i - 1].is("-") && t[i - 1].end == k.begin &&
                        unary_position(t, first, i - 1);
        if (negative && v != "0") {
          out.pop_back();
          v = "-" + v;
        }
        std::int64_t n = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), n);
        // Numbers that do not fit 64 bits, and fractions, travel as exact text rather than SQLite doubles.
        std::string literal = (r.ec == std::errc() && r.ptr == v.data() + v.size()) ? v : quote_text(v);
        // Beside a comparison the literal gets NUMERIC affinity, so that exact decimals stored as text
        // compare as numbers.
        bool compared = compared_after(t, first, i) || (negative && compared_after(t, first, i - 1)) ||
                        (i + 1 < last && comparison(t[i + 1]));
        out += compared ? "CAST(" + literal + " AS NUMERIC)" : literal;
        break;
      }
      case token_kind::symbol:
        out += k.text == "^=" ? "!=" : k.text;
        break;
    }
    for (int n = 0; n < closes[i]; ++n) out += ")";
  }
  return out;
}

std::vector<std::string> expression_names(const std::vector<token>& t) {
  std::size_t i = 0;
  while (i < t.size() && t[i].is("(")) ++i;
  if (i >= t.size() || !t[i].is("SELECT")) return {};
  ++i;
  if (i < t.size() && (t[i].is("DISTINCT") || t[i].is("ALL") || t[i].is("UNIQUE"))) ++i;
  std::vector<std::pair<std::size_t, std::size_t>> items;
  int depth = 0;
  std::size_t start = i;
  for (; i < t.size(); ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")")) --depth;
    else if (depth == 0 && t[i].is(",")) { items.emplace_back(start, i); start = i + 1; }
    else if (depth == 0 && t[i].is("FROM")) break;
  }
  items.emplace_back(start, i);
  std::vector<std::string> out;
  for (auto [b, e] : items) {
    if (b >= e) return {};
    if (t[e - 1].is("*")) return {};
    const token& last = t[e - 1];
    bool named = last.kind == token_kind::word || last.kind == token_kind::quoted;
    bool alias = named && e - 1 > b &&
                 (t[e - 2].is("AS") || t[e - 2].kind != token_kind::symbol || t[e - 2].is(")"));
    bool column = named && (e - 1 == b || (t[e - 2].is(".") && e - 3 == b));
    if (alias || column) {
      out.emplace_back();
      continue;
    }
    std::string name;
    for (std::size_t k = b; k < e; ++k) {
      const token& x = t[k];
      if (x.kind == token_kind::string || x.kind == token_kind::nstring) {
        std::string v;
        for (char c : x.text) v += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        name += (x.kind == token_kind::nstring ? "N'" : "'") + v + "'";
      } else if (x.kind == token_kind::quoted) {
        name += "\"" + x.text + "\"";
      } else {
        name += x.text;
      }
    }
    out.push_back(name);
  }
  return out;
}

}  // namespace ocisim
