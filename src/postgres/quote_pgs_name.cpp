// Quoting of identifiers, database names and connection-string values for PostgreSQL.
#include "postgres/quote_pgs_name.h"

#include <charconv>

#include "postgres/pgs_engine.h"

namespace {

void append_quoted_part(std::u16string& out, std::u16string_view part) {
  out += u'"';
  for (char16_t c : part) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
}

}  // namespace

std::u16string quote_pgs_name(const std::u16string& name, bool case_sens) {
  if (!case_sens) return name;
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
  return quote_pgs_name(name, pgs_engine::instance()->b_case_sens);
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
                               const std::string& database, int port) {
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
  return result;
}
