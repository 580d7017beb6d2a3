// Column types, type-name kinds, value literals and DEFAULT expressions for PostgreSQL.
#include "postgres/pgs_types.h"

#include <charconv>
#include <cstdint>

#include "model/column_default.h"
#include "model/literal_rules.h"
#include "model/number_literal.h"
#include "model/ole_date.h"
#include "model/ole_variant.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"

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
      if (descriptor.reserved == t_ftd::timestamptz_column) return u"TIMESTAMPTZ";
      return u"TIMESTAMP";
    case VT_BSTR:
    case VT_LPWSTR:
      if (descriptor.reserved == t_ftd::interval_column) return u"INTERVAL";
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
    const std::optional<std::u16string> digits = binary_text_digits(text);
    if (!digits) return u"''";
    tk_log(1, "BLOB IS VALID");
    return u"DECODE('" + *digits + u"','hex')";
  }
  if (ole_is_quoted_type(kind) || !is_number_literal(text)) return sql_quoted(text);
  return text;
}

std::u16string to_pgs_str(const udb_field& field) {
  tk_log(1, "to_pgs_str");
  return to_pgs_str(field.to_wstring(), field.get_type());
}

std::u16string make_pgs_def_val(const t_ftd& descriptor) {
  tk_wlog(1, u"make_pgs_def_val(%s)", descriptor.default_value.to_wstring());
  const column_default taken = take_column_default(descriptor);
  switch (taken.shape) {
    case column_default::kind::text: {
      // A column without a size keeps no default text, as before. One longer than the column is left out
      // whole: a cut default is another value, which the source never gave.
      if (descriptor.size <= 0) return to_pgs_str(std::u16string(), VT_BSTR);
      if (!fits_column_size(taken.text, descriptor.size, descriptor.size_in_bytes)) {
        tk_log(1, "def value is longer than the column");
        return std::u16string();
      }
      return to_pgs_str(taken.text, VT_BSTR);
    }
    case column_default::kind::integer:
    case column_default::kind::number:
      return taken.text;
    case column_default::kind::date: {
      const ole_date date(taken.text);
      std::u16string canonical = date.to_wstring(true);
      // A time alone prints behind a zero date that no PostgreSQL type accepts.
      static const std::u16string zero_date = u"0000-00-00 ";
      if (date.kind == ole_date::kind_time && canonical.starts_with(zero_date)) canonical.erase(0, zero_date.size());
      tk_wlog(1, u"After canonization: %s", canonical);
      if (canonical.empty()) return std::u16string();
      return to_pgs_str(canonical, VT_DATE);
    }
    case column_default::kind::none:
      break;
  }
  return std::u16string();
}

std::u16string pgs_column_default(const t_ftd& descriptor) {
  if (descriptor.b_auto_increment) return std::u16string();
  const bool unbounded = (descriptor.vartype == VT_BSTR || descriptor.vartype == VT_BLOB) &&
                         (descriptor.size == 0 || descriptor.size > pgs_max_varchar);
  if (unbounded) return std::u16string();
  return make_pgs_def_val(descriptor);
}
