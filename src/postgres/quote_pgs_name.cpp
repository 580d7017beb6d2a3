// Quoting of identifiers, database names and connection-string values for PostgreSQL.
#include "postgres/quote_pgs_name.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "postgres/pgs_engine.h"
#include "postgres/pgs_reserved_words.h"
#include "toolkit/tk_strings.h"

namespace {

void append_quoted_part(std::u16string& out, std::u16string_view part) {
  out += u'"';
  for (char16_t c : part) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
}

bool is_ascii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

std::u16string ascii_upper(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return upper;
}

// The reserved words in upper case, usable when every one is ASCII (they are): an ASCII name is one of them
// exactly when its upper case is, so each name of a statement costs one look-up instead of a pass over the list.
struct ascii_words {
  std::unordered_set<std::u16string> upper;
  bool usable = true;
};

const ascii_words& ascii_reserved_words() {
  static const ascii_words words = [] {
    ascii_words made;
    for (const char16_t* const* word = reserved_words; **word != u'\0'; ++word) {
      made.usable = made.usable && is_ascii(*word);
      made.upper.insert(ascii_upper(*word));
    }
    return made;
  }();
  return words;
}

// Whether the name is a reserved word, ignoring case as every name rule does.
bool is_reserved_word(std::u16string_view part) {
  const ascii_words& words = ascii_reserved_words();
  if (words.usable && is_ascii(part)) return words.upper.count(ascii_upper(part)) > 0;
  const std::u16string whole(part);
  for (const char16_t* const* word = reserved_words; **word != u'\0'; ++word) {
    if (tk_equal_nocase(whole, *word)) return true;
  }
  return false;
}

// A name the server reads unquoted exactly as meant: a letter or '_' first, then letters, digits, '_' or
// '$', and no reserved word.
bool is_plain_identifier(std::u16string_view part) {
  if (part.empty() || !(part[0] == u'_' || tk_is_alpha(part[0]))) return false;
  for (char16_t c : part) {
    if (!(c == u'_' || c == u'$' || tk_is_alnum(c))) return false;
  }
  return !is_reserved_word(part);
}

// Unquoted names fold to lower case on the server (ASCII letters only); a name that needs quotes gets the
// same folding, so it means the same table or column as it would unquoted.
void append_folded_part(std::u16string& out, std::u16string_view part) {
  if (is_plain_identifier(part)) {
    out += part;
  } else {
    append_quoted_part(out, tk_wstring(std::u16string(part)).to_lower());
  }
}

}  // namespace

std::u16string quote_pgs_name(const std::u16string& name, bool case_sens) {
  if (!case_sens) {
    // Validated names pass unchanged; anything else is quoted, so no name can change a statement.
    const std::size_t dot = name.find(u'.');
    const std::u16string_view first = std::u16string_view(name).substr(0, dot);
    const std::u16string_view second =
        dot == std::u16string::npos ? std::u16string_view() : std::u16string_view(name).substr(dot + 1);
    if (is_plain_identifier(first) && (dot == std::u16string::npos || is_plain_identifier(second))) return name;
    std::u16string out;
    append_folded_part(out, first);
    if (dot != std::u16string::npos) {
      out += u'.';
      append_folded_part(out, second);
    }
    return out;
  }
  std::u16string out;
  out.reserve(name.size() + 6);
  const std::size_t dot = name.find(u'.');
  if (dot == std::u16string::npos) {
    append_quoted_part(out, name);
  } else {
    append_quoted_part(out, std::u16string_view(name).substr(0, dot));
    out += u'.';
    append_quoted_part(out, std::u16string_view(name).substr(dot + 1));
  }
  return out;
}

std::u16string quote_pgs_name(const std::u16string& name) {
  return quote_pgs_name(name, pgs_engine::instance()->settings().case_sensitive);
}

std::u16string quote_pgs_identifier(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size() + 2);
  append_quoted_part(out, name);
  return out;
}

std::string quote_pgs_conninfo_value(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

pgs_conninfo make_pgs_conninfo(const std::string& host, const std::string& user, const std::string& password,
                               const std::string& database, int port, int connect_timeout_seconds) {
  std::string common = "user=" + quote_pgs_conninfo_value(user) + " password=" + quote_pgs_conninfo_value(password);
  if (!host.empty()) common += " host=" + quote_pgs_conninfo_value(host);
  pgs_conninfo result;
  result.fallback = common;
  result.main = common + " dbname=" + quote_pgs_conninfo_value(database.empty() ? std::string("postgres") : database);
  if (port != 0) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
    const std::string pair = " port=" + std::string(digits, end);
    result.main += pair;
    result.fallback += pair;
  }
  if (connect_timeout_seconds > 0) {
    const std::string pair = " connect_timeout=" + std::to_string(connect_timeout_seconds);
    result.main += pair;
    result.fallback += pair;
  }
  return result;
}
