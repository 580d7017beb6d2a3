// The NLS territory's numeric characters and ALTER SESSION SET NLS_NUMERIC_CHARACTERS.
#include "oci_nls.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ocisim {
namespace {

// Reads locale settings from the environment and from session statements, and applies them to the
// text of numbers. NLS_LANG is matched against a constant table to give a session's starting
// characters, which alter_session replaces once it has split the statement into words and checked
// them. with_decimal_char then uses whatever pair the caller passes. The time zone is read
// separately from ORA_SDTZ. Nothing is cached here: results are returned or written to the
// caller's numeric_chars.
struct territory {
  const char* name;
  const char* language;  // the language whose default territory this is, or null
  numeric_chars chars;
};

// A few territories as Oracle defines them; France groups with a blank.
constexpr territory k_territories[] = {
    {"AMERICA", "AMERICAN", {'.', ','}}, {"UNITED KINGDOM", "ENGLISH", {'.', ','}},
    {"GERMANY", "GERMAN", {',', '.'}},   {"AUSTRIA", nullptr, {',', '.'}},
    {"FRANCE", "FRENCH", {',', ' '}},    {"ITALY", "ITALIAN", {',', '.'}},
    {"SPAIN", "SPANISH", {',', '.'}},    {"SWITZERLAND", nullptr, {'.', '\''}},
};

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for the
// negative values a plain char can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The words of a statement: names upper-cased, 'quoted' texts kept with their quotes, '=' alone.
std::vector<std::string> words(const std::string& sql) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < sql.size()) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c) || sql[i] == ';') {
      ++i;
    } else if (sql[i] == '\'') {
      std::string text = "'";
      ++i;
      while (i < sql.size()) {
        if (sql[i] == '\'') {
          // A doubled quote stands for one quote inside the text and does not end it: 'a''b' is
          // stored as an opening quote followed by a'b. The closing quote is dropped.
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += sql[i++];
      }
      out.push_back(text);
    } else if (sql[i] == '=') {
      out.emplace_back("=");
      ++i;
    } else {
      std::string word;
      // Stopping at '=' and at a quote makes X='ab' split into the same three words as X = 'ab'.
      while (i < sql.size() && !std::isspace(static_cast<unsigned char>(sql[i])) && sql[i] != '=' && sql[i] != '\'' &&
             sql[i] != ';') {
        word += sql[i++];
      }
      out.push_back(upper(word));
    }
  }
  return out;
}

}  // namespace

numeric_chars territory_numeric_chars() {
  const char* value = std::getenv("NLS_LANG");
  if (value == nullptr) return {};
  std::string text = upper(value);
  // Cuts off the character set: GERMAN_GERMANY.UTF8 leaves GERMAN_GERMANY. Without a '.', find
  // gives npos and the whole text stays.
  text = text.substr(0, text.find('.'));
  const std::size_t underscore = text.find('_');
  const std::string language = text.substr(0, underscore);
  const std::string name = underscore == std::string::npos ? std::string() : text.substr(underscore + 1);
  for (const territory& t : k_territories) {
    // A territory that is given decides alone, so an unknown one ends in the default pair even if
    // the language is listed. The language counts only when no territory follows it: FRENCH alone
    // gives ',' and a blank.
    if (!name.empty() ? name == t.name : (t.language != nullptr && language == t.language)) return t.chars;
  }
  return {};
}

std::optional<int> alter_session(const std::string& sql, numeric_chars& chars) {
  const std::vector<std::string> w = words(sql);
  if (w.size() < 2 || w[0] != "ALTER" || w[1] != "SESSION") return std::nullopt;
  // ALTER SESSION SET NLS_NUMERIC_CHARACTERS = 'dg'
  if (w.size() != 6 || w[2] != "SET" || w[4] != "=") return 922;  // missing or invalid option
  if (w[3] != "NLS_NUMERIC_CHARACTERS") return 922;
  const std::string& value = w[5];
  // The stored text is the opening quote plus its content, so two one-byte characters make a size
  // of 3.
  if (value.size() != 3 || value[0] != '\'') return 12705;
  const char decimal = value[1], group = value[2];
  // The two must differ and be neither a digit, a sign nor '<' '>', as the server checks.
  for (char c : {decimal, group}) {
    // strchr also finds the terminating zero of its list, so a zero byte is refused here too.
    if (std::isdigit(static_cast<unsigned char>(c)) || std::strchr("+-<>", c) != nullptr) return 12705;
  }
  if (decimal == group) return 12705;
  // Written only after every check has passed, so a refused statement leaves the session's
  // characters as they were.
  chars = numeric_chars{decimal, group};
  return 0;
}

int session_zone_minutes() {
  const char* value = std::getenv("ORA_SDTZ");
  if (value == nullptr) return 0;
  const std::string text(value);
  // The length is tested first, which keeps the fixed positions read below within the text.
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return 0;
  for (std::size_t i : {1u, 2u, 4u, 5u}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
  }
  // "+05:30" gives (0 * 10 + 5) * 60 + 3 * 10 + 0 = 330, and "-05:30" gives -330.
  const int minutes = ((text[1] - '0') * 10 + (text[2] - '0')) * 60 + (text[4] - '0') * 10 + (text[5] - '0');
  return text[0] == '-' ? -minutes : minutes;
}

// Only the decimal point changes and no group characters are inserted: 1234.5 with a decimal ','
// becomes 1234,5.
std::string with_decimal_char(std::string text, const numeric_chars& chars) {
  if (chars.decimal == '.') return text;
  for (char& c : text) {
    if (c == '.') c = chars.decimal;
  }
  return text;
}

}  // namespace ocisim
