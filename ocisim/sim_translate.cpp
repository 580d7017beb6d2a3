// Oracle-to-SQLite translation of query and expression text.
#include "sim_translate.h"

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

namespace {

std::string quote_text(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

bool plain_word(const std::string& w) {
  for (char c : w)
    if (c == '$' || c == '#' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool is_interval_unit(const token& t) {
  return t.is("YEAR") || t.is("MONTH") || t.is("DAY") || t.is("HOUR") || t.is("MINUTE") || t.is("SECOND");
}

}  // namespace

std::string translate(const std::string& sql, const std::vector<token>& t, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) {
      std::string gap = sql.substr(t[i - 1].end, t[i].begin - t[i - 1].end);
      if (gap.find("--") != std::string::npos || gap.find("/*") != std::string::npos) gap = " ";
      out += gap;
    }
    const token& k = t[i];
    auto next_is = [&](std::size_t off, token_kind kind) { return i + off < last && t[i + off].kind == kind; };
    switch (k.kind) {
      case token_kind::word:
        if ((k.text == "SYS" || k.text == "PUBLIC") && i + 2 < last && t[i + 1].is(".") &&
            (t[i + 2].kind == token_kind::word || t[i + 2].kind == token_kind::quoted)) {
          ++i;  // the catalogue lives in the same file: SYS.USER_VIEWS is USER_VIEWS
          continue;
        }
        if (k.text == "UTL_RAW" && i + 2 < last && t[i + 1].is(".") && t[i + 2].is("COPIES")) {
          out += "UTL_RAW_COPIES";
          i += 2;
        } else if (k.text == "SYSDATE") {
          out += "OCI_SYSDATE()";
        } else if (k.text == "SYSTIMESTAMP") {
          out += "OCI_SYSTIMESTAMP()";
        } else if (k.text == "MINUS") {
          out += "EXCEPT";
        } else if ((k.text == "DATE" || k.text == "TIMESTAMP") && next_is(1, token_kind::string)) {
          out += (k.text == "DATE" ? "OCI_DATE(" : "OCI_TIMESTAMP(") + quote_text(t[i + 1].text) + ")";
          ++i;
        } else if (k.text == "INTERVAL" && next_is(1, token_kind::string) && i + 2 < last && is_interval_unit(t[i + 2])) {
          std::string text = t[i + 1].text, spec = t[i + 2].text;
          i += 2;
          auto skip_paren = [&]() {
            if (i + 1 < last && t[i + 1].is("(")) {
              while (i + 1 < last && !t[i].is(")")) ++i;
            }
          };
          skip_paren();
          if (i + 2 < last && t[i + 1].is("TO") && is_interval_unit(t[i + 2])) {
            spec += " TO " + t[i + 2].text;
            i += 2;
            skip_paren();
          }
          out += "OCI_INTERVAL(" + quote_text(text) + ", '" + spec + "')";
        } else {
          out += plain_word(k.text) ? k.text : quote_name(k.text);
        }
        break;
      case token_kind::quoted:
        out += quote_name(k.text);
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
        std::int64_t n = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), n);
        // Numbers that do not fit 64 bits, and fractions, travel as exact text rather than SQLite doubles.
        if (r.ec == std::errc() && r.ptr == v.data() + v.size()) out += v;
        else out += quote_text(v);
        break;
      }
      case token_kind::symbol:
        out += k.text == "^=" ? "!=" : k.text;
        break;
    }
  }
  return out;
}

}  // namespace ocisim
