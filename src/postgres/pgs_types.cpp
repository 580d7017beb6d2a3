// Column types, type-name kinds, value literals and DEFAULT expressions for PostgreSQL.
#include "postgres/pgs_types.h"

#include <charconv>
#include <cstdint>

#include "model/number_literal.h"
#include "model/ole_date.h"
#include "model/ole_variant.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"

namespace {

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_hex_digit(char16_t c) {
  return is_digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string quoted(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'\'';
  for (char16_t c : text) {
    if (c == u'\'') out += u'\'';
    out += c;
  }
  out += u'\'';
  return out;
}

// The integer rule of defaults: the text is exactly the decimal print of a 32-bit integer.
bool is_exact_int32(std::u16string_view text) {
  if (text.empty() || text.size() > 11) return false;
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7F) return false;
    narrow += static_cast<char>(c);
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (error != std::errc() || end != narrow.data() + narrow.size()) return false;
  char printed[16];
  const auto printed_end = std::to_chars(printed, printed + sizeof printed, value).ptr;
  return std::string_view(printed, printed_end - printed) == narrow;
}

bool is_binary_kind(VARTYPE kind) {
  return kind == VT_BLOB || kind == VT_BLOB_OBJECT || kind == ole_variant::byte_array;
}

}  // namespace

std::u16string get_pgs_native_type(const t_ftd& descriptor) {
  switch (descriptor.vartype) {
    case VT_I2:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
      return u"SMALLINT";
    case VT_I4:
    case VT_UI2:
    case VT_INT:
      return u"INTEGER";
    case VT_UI4:
    case VT_I8:
    case VT_UINT:
      return u"BIGINT";
    case VT_UI8:
      // Values up to 2^64 - 1 do not fit BIGINT.
      return u"NUMERIC(20)";
    case VT_R4:
      return u"REAL";
    case VT_R8:
      return u"FLOAT";
    case VT_CY:
      return u"DECIMAL(19, 4)";
    case VT_DECIMAL: {
      // Without a declared precision the column takes any number of digits, never a rounded float.
      const int precision = descriptor.decimal_precision();
      if (precision == 0) return u"NUMERIC";
      return tk_wformat(u"DECIMAL(%d,%d)", precision, descriptor.decimal_scale());
    }
    case VT_DATE:
      if (descriptor.reserved == t_ftd::date_column) return u"DATE";
      if (descriptor.reserved == t_ftd::time_column) return u"TIME";
      return u"TIMESTAMP";
    case VT_BSTR:
    case VT_LPWSTR:
      tk_log(1, "process as text");
      if (descriptor.size >= 1 && descriptor.size <= pgs_max_varchar) return tk_wformat(u"VARCHAR(%d) ", descriptor.size);
      return u"TEXT";
    case VT_BLOB:
      tk_log(1, "process as binary");
      return u"BYTEA";
    default:
      TK_ASSERT(false);
  }
  return std::u16string();
}

VARTYPE get_pgs_vartype(const std::string& type_name) {
  struct entry {
    const char* name;
    VARTYPE kind;
  };
  static const entry table[] = {
      {"bool", VT_BOOL},
      {"time_stamp", VT_DATE},
      {"timestamp", VT_DATE},
      {"timestampz", VT_DATE},
      {"abstime", VT_DATE},
      {"date", VT_DATE},
      {"timestamp without time zone", VT_DATE},
      {"timestamp with time zone", VT_DATE},
      {"boolean", VT_BOOL},
      {"bigint", VT_I8},
      {"bigserial", VT_I8},
      {"int8", VT_I8},
      {"integer", VT_I4},
      {"int4", VT_I4},
      {"serial", VT_I4},
      {"smallint", VT_I2},
      {"int2", VT_I2},
      {"float4", VT_R4},
      {"real", VT_R8},
      {"money", VT_R8},
      {"numeric", VT_R8},
      {"double precision", VT_R8},
      {"bytea", VT_BLOB},
  };
  for (const entry& e : table) {
    if (type_name == e.name) return e.kind;
  }
  return VT_BSTR;
}

std::u16string to_pgs_str(const std::u16string& text, VARTYPE kind) {
  tk_wlog(1, u"to_pgs_str(%s,%d)", text, static_cast<int>(kind));
  if (text.empty()) return kind == VT_BSTR ? u"''" : u"NULL";
  if (is_binary_kind(kind)) {
    tk_log(1, "GOT BLOB");
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
      for (std::size_t i = 2; i < text.size(); ++i) {
        if (!is_hex_digit(text[i])) return u"''";
      }
      tk_log(1, "BLOB IS VALID");
      return u"DECODE('" + text.substr(2) + u"','hex')";
    }
    // Decimal digits without the prefix: taken whole as hex digits, none of the data dropped.
    if (text.size() < 2) return u"''";
    for (char16_t c : text) {
      if (!is_digit(c)) return u"''";
    }
    tk_log(1, "BLOB IS VALID");
    return u"DECODE('" + text + u"','hex')";
  }
  if (ole_is_quoted_type(kind) || !is_number_literal(text)) return quoted(text);
  return text;
}

std::u16string to_pgs_str(const udb_field& field) {
  tk_log(1, "to_pgs_str");
  return to_pgs_str(field.to_wstring(), field.get_type());
}

std::u16string make_pgs_def_val(const t_ftd& descriptor) {
  const std::u16string text = descriptor.default_value.to_wstring();
  tk_wlog(1, u"make_pgs_def_val(%s)", text);
  if (text.empty()) {
    tk_log(1, "Got empty def value");
    return std::u16string();
  }
  switch (descriptor.vartype) {
    case VT_BSTR: {
      tk_wlog(1, u"Got BSTR or DATE def value: %s", text);
      std::u16string cut = text;
      const std::size_t size = descriptor.size > 0 ? static_cast<std::size_t>(descriptor.size) : 0;
      if (cut.size() > size) {
        cut.resize(size);
        // Never leave half a surrogate pair behind.
        if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
      }
      return to_pgs_str(cut, VT_BSTR);
    }
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_BOOL:
      return is_exact_int32(text) ? text : std::u16string();
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL: {
      // Only a complete number: a default such as "1; DROP ..." or "1,5" must not reach the statement.
      const std::u16string_view number = trimmed(text);
      return is_number_literal(number) ? std::u16string(number) : std::u16string();
    }
    case VT_DATE: {
      tk_log(1, "Got DATE def value");
      const ole_date date(text);
      if (!date.is_valid()) return std::u16string();
      std::u16string canonical = date.to_wstring(true);
      // A time alone prints behind a zero date that no PostgreSQL type accepts.
      static const std::u16string zero_date = u"0000-00-00 ";
      if (date.kind == ole_date::kind_time && canonical.starts_with(zero_date)) canonical.erase(0, zero_date.size());
      tk_wlog(1, u"After canonization: %s", canonical);
      if (canonical.empty()) return std::u16string();
      return to_pgs_str(canonical, VT_DATE);
    }
    default:
      return std::u16string();
  }
}
