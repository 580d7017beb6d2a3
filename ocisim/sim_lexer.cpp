// Tokenizer for the Oracle SQL subset, and the script splitter used by `ocisim run`.
#include "sim_lexer.h"

#include <cctype>

#include "sim_service.h"

namespace ocisim {

namespace {

bool word_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool word_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Where Oracle's alternative quoting (q'<d>...<d>' or nq'<d>...<d>', any case) starts at i: the offset of its
// opening quote, or npos. The q must begin a word, as it does when the tokenizer reaches it.
std::size_t q_quote_at(const std::string& sql, std::size_t i) {
  if (i > 0 && word_char(static_cast<unsigned char>(sql[i - 1]))) return std::string::npos;
  std::size_t at = i;
  if (at < sql.size() && (sql[at] == 'n' || sql[at] == 'N')) ++at;
  if (at + 1 < sql.size() && (sql[at] == 'q' || sql[at] == 'Q') && sql[at + 1] == '\'') return at + 1;
  return std::string::npos;
}

sim_error unclosed(int line) {
  return sim_error{1756, "ORA-01756: quoted string not properly terminated (line " + std::to_string(line) + ")"};
}

bool sqlplus_command(const std::string& line) {
  std::size_t e = 0;
  while (e < line.size() && (std::isalpha(static_cast<unsigned char>(line[e])) || line[e] == '@')) ++e;
  std::string w = upper(line.substr(0, e));
  if (!line.empty() && line[0] == '@') return true;
  static const char* words[] = {"SET", "PROMPT", "SPOOL", "WHENEVER", "EXIT", "QUIT", "REM", "REMARK", "SHOW", "CONNECT", "DEFINE", "UNDEFINE"};
  for (const char* k : words)
    if (w == k && (e == line.size() || !std::isalnum(static_cast<unsigned char>(line[e])))) return true;
  return false;
}

// Whether a statement that starts with this text is a PL/SQL unit: an anonymous block or a stored unit. SQL*Plus
// reads such a statement up to a line holding only '/', never ending it at a ';' inside its body.
bool starts_plsql(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < 5 && i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t b = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    if (b == i) break;
    words.push_back(upper(text.substr(b, i - b)));
  }
  if (words.empty()) return false;
  if (words[0] == "BEGIN" || words[0] == "DECLARE") return true;
  if (words[0] != "CREATE") return false;
  std::size_t k = 1;
  if (k + 1 < words.size() && words[k] == "OR" && words[k + 1] == "REPLACE") k += 2;
  if (k < words.size() && (words[k] == "EDITIONABLE" || words[k] == "NONEDITIONABLE")) ++k;
  if (k >= words.size()) return false;
  const std::string& w = words[k];
  return w == "TRIGGER" || w == "PROCEDURE" || w == "FUNCTION" || w == "PACKAGE" || w == "TYPE";
}

// The q-quoted text whose opening quote stands at quote: its value and the offset just behind its closing
// quote. The delimiter after the quote closes with its pair for [ { < ( and with itself otherwise, and only
// when a quote follows it, so the text may hold quotes. A blank delimiter or a text never closed is ORA-01756.
std::size_t q_quote_end(const std::string& sql, std::size_t quote, int line, std::string* value) {
  if (quote + 1 >= sql.size() || std::isspace(static_cast<unsigned char>(sql[quote + 1]))) throw unclosed(line);
  const char open = sql[quote + 1];
  const char close = open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open == '(' ? ')' : open;
  const std::size_t end = sql.find(std::string{close, '\''}, quote + 2);
  if (end == std::string::npos) throw unclosed(line);
  if (value != nullptr) *value = sql.substr(quote + 2, end - quote - 2);
  return end + 2;
}

}  // namespace

bool token::is(const char* w) const {
  if (kind == token_kind::word) return text == w;
  if (kind == token_kind::symbol) return text == w;
  return false;
}

std::vector<token> tokenize(const std::string& sql) {
  std::vector<token> out;
  std::size_t i = 0, n = sql.size();
  int line = 1;
  auto count_lines = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (sql[k] == '\n') ++line;
  };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    if (c == '\n') { ++line; ++i; continue; }
    if (std::isspace(c)) { ++i; continue; }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      std::size_t e = sql.find("*/", i + 2);
      e = (e == std::string::npos) ? n : e + 2;
      count_lines(i, e);
      i = e;
      continue;
    }
    token t{token_kind::symbol, "", i, i, line};
    if (const std::size_t quote = q_quote_at(sql, i); quote != std::string::npos) {
      // q'[it's]': the text between the delimiters, taken as it stands (no quote is doubled inside).
      t.kind = quote > i + 1 ? token_kind::nstring : token_kind::string;
      t.end = q_quote_end(sql, quote, line, &t.text);
      count_lines(i, t.end);
      i = t.end;
      out.push_back(std::move(t));
      continue;
    }
    if ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'') {
      t.kind = token_kind::nstring;
      ++i;
      c = '\'';
    }
    if (c == '\'') {
      if (t.kind != token_kind::nstring) t.kind = token_kind::string;
      int start_line = line;
      std::size_t k = i + 1;
      std::string v;
      for (;;) {
        if (k >= n) throw unclosed(start_line);
        if (sql[k] == '\'') {
          if (k + 1 < n && sql[k + 1] == '\'') { v += '\''; k += 2; continue; }
          break;
        }
        if (sql[k] == '\n') ++line;
        v += sql[k++];
      }
      t.text = std::move(v);
      t.end = k + 1;
      i = k + 1;
    } else if (c == '"') {
      int start_line = line;
      std::size_t e = sql.find('"', i + 1);
      if (e == std::string::npos) throw sim_error{1740, "ORA-01740: missing double quote in identifier (line " + std::to_string(start_line) + ")"};
      t.kind = token_kind::quoted;
      t.text = sql.substr(i + 1, e - i - 1);
      if (t.text.empty()) throw sim_error{1741, "ORA-01741: illegal zero-length identifier"};
      count_lines(i, e);
      t.end = e + 1;
      i = e + 1;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      std::size_t k = i;
      while (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) ++k;
      if (k < n && sql[k] == '.' && !(k + 1 < n && sql[k + 1] == '.')) {
        ++k;
        while (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) ++k;
      }
      if (k < n && (sql[k] == 'e' || sql[k] == 'E')) {
        std::size_t m = k + 1;
        if (m < n && (sql[m] == '+' || sql[m] == '-')) ++m;
        if (m < n && std::isdigit(static_cast<unsigned char>(sql[m]))) {
          k = m;
          while (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) ++k;
        }
      }
      t.kind = token_kind::number;
      t.text = sql.substr(i, k - i);
      t.end = k;
      i = k;
    } else if (word_start(c)) {
      std::size_t k = i;
      while (k < n && word_char(static_cast<unsigned char>(sql[k]))) ++k;
      t.kind = token_kind::word;
      t.text = upper(sql.substr(i, k - i));
      t.end = k;
      i = k;
    } else {
      static const char* two[] = {"||", "<=", ">=", "<>", "!=", "^=", ":="};
      t.text = std::string(1, static_cast<char>(c));
      for (const char* s : two)
        if (i + 1 < n && sql[i] == s[0] && sql[i + 1] == s[1]) t.text = s;
      t.end = i + t.text.size();
      i = t.end;
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<script_statement> split_script(const std::string& script) {
  std::vector<script_statement> out;
  std::string current;
  int line = 1, start_line = 0;
  std::size_t i = 0, n = script.size();
  bool at_line_start = true;
  bool plsql = false;  // the statement is a PL/SQL unit: only a '/' line or the end of the script ends it
  auto finish = [&]() {
    plsql = false;
    std::size_t b = current.find_first_not_of(" \t\r\n");
    if (b != std::string::npos && start_line != 0) {
      std::size_t e = current.find_last_not_of(" \t\r\n");
      out.push_back({current.substr(b, e - b + 1), start_line});
    }
    current.clear();
    start_line = 0;
  };
  while (i < n) {
    char c = script[i];
    if (at_line_start) {
      // A line holding only '/' ends the statement before it.
      std::size_t e = script.find('\n', i);
      std::string ln = script.substr(i, (e == std::string::npos ? n : e) - i);
      std::size_t b = ln.find_first_not_of(" \t\r");
      if (b != std::string::npos && ln[b] == '/' && ln.find_first_not_of(" \t\r", b + 1) == std::string::npos) {
        finish();
        i = (e == std::string::npos) ? n : e + 1;
        ++line;
        continue;
      }
      // SQL*Plus commands between statements (SET DEFINE OFF, PROMPT, SPOOL, EXIT ...) are not SQL: skipped.
      if (start_line == 0 && b != std::string::npos && sqlplus_command(ln.substr(b))) {
        i = (e == std::string::npos) ? n : e + 1;
        ++line;
        continue;
      }
      at_line_start = false;
    }
    if (c == '\n') {
      if (start_line != 0) current += c;
      ++line;
      ++i;
      at_line_start = true;
      continue;
    }
    // Comments before a statement are dropped; those inside it stay (the tokenizer skips them).
    if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      while (i < n && script[i] != '\n') {
        if (start_line != 0) current += script[i];
        ++i;
      }
      continue;
    }
    if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      std::size_t e = script.find("*/", i + 2);
      e = (e == std::string::npos) ? n : e + 2;
      for (std::size_t k = i; k < e; ++k)
        if (script[k] == '\n') ++line;
      if (start_line != 0) current.append(script, i, e - i);
      i = e;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c)) && start_line == 0) {
      start_line = line;
      plsql = starts_plsql(script.substr(i, 200));
    }
    if (const std::size_t quote = q_quote_at(script, i); quote != std::string::npos) {
      const std::size_t end = q_quote_end(script, quote, line, nullptr);
      for (std::size_t k = i; k < end; ++k)
        if (script[k] == '\n') ++line;
      current.append(script, i, end - i);
      i = end;
      continue;
    }
    if (c == '\'' || c == '"') {
      int quote_line = line;
      std::size_t k = i + 1;
      for (;;) {
        if (k >= n) throw sim_error{1756, "ORA-01756: quoted string not properly terminated (line " + std::to_string(quote_line) + ")"};
        if (script[k] == c) {
          if (c == '\'' && k + 1 < n && script[k + 1] == '\'') { k += 2; continue; }
          break;
        }
        if (script[k] == '\n') ++line;
        ++k;
      }
      current.append(script, i, k + 1 - i);
      i = k + 1;
      continue;
    }
    if (c == ';' && !plsql) { finish(); ++i; continue; }
    current += c;
    ++i;
  }
  finish();
  return out;
}

}  // namespace ocisim
