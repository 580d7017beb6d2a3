// Oracle column types, DEFAULT expressions and value literals for writing into Oracle.
#include "oracle/ora_literals.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "model/column_default.h"
#include "model/literal_rules.h"
#include "model/number_literal.h"
#include "model/ole_date.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr double real_default_limit = 1e126;

bool is_large(int size) { return size <= 0 || size > ora_max_inline_size; }

bool is_hex_digit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The value of a complete number literal, read without the C locale.
std::optional<double> number_value(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) narrow += static_cast<char>(c);
  if (!narrow.empty() && narrow[0] == '+') narrow.erase(0, 1);
  double value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (error == std::errc::result_out_of_range) return narrow[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (error != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
  return value;
}

}  // namespace

std::u16string get_ora_native_type(const t_ftd* descriptor, bool without_size) {
  tk_log(1, "get_ora_native_type [Oracle]");
  TK_ASSERT(descriptor != nullptr);
  const t_ftd& d = *descriptor;
  switch (d.vartype) {
    case VT_BOOL:
    case VT_I1:
      return without_size ? u"NUMBER" : u"NUMBER(3,0)";
    case VT_I2:
    case VT_UI1:
      return without_size ? u"NUMBER" : u"NUMBER(5,0)";
    case VT_I4:
    case VT_UI2:
    case VT_INT:
      return without_size ? u"NUMBER" : u"NUMBER(11,0)";
    case VT_UI4:
    case VT_I8:
    case VT_UINT:
      return without_size ? u"NUMBER" : u"NUMBER(19,0)";
    case VT_UI8:
      // 2^64 - 1 has 20 digits.
      return without_size ? u"NUMBER" : u"NUMBER(20,0)";
    case VT_DECIMAL:
      // No declared precision: NUMBER takes any number (NUMBER(0,0) would be refused).
      if (without_size || d.decimal_precision() == 0) return u"NUMBER";
      return tk_wformat(u"NUMBER(%d,%d)", d.decimal_precision(), d.decimal_scale());
    case VT_R4:
    case VT_R8:
    case VT_CY:
      return u"NUMBER";
    case VT_DATE:
      return d.reserved == t_ftd::timestamp_column ? u"TIMESTAMP" : u"DATE";
    case VT_BSTR:
      tk_log(1, "process as text");
      if (is_large(d.size)) return d.reserved == t_ftd::long_column ? u"LONG" : u"CLOB";
      return without_size ? u"NVARCHAR2" : tk_wformat(u"NVARCHAR2(%d) ", d.size);
    case VT_BLOB:
      tk_log(1, "process as binary");
      if (is_large(d.size)) return u"BLOB";
      return without_size ? u"RAW" : tk_wformat(u"RAW(%d)", d.size);
    default:
      TK_ASSERT(false);
  }
  return std::u16string();
}

std::u16string make_ora_def_val(const t_ftd* descriptor) {
  TK_ASSERT(descriptor != nullptr);
  const t_ftd& d = *descriptor;
  tk_wlog(1, u"make_ora_def_val(%s)", d.default_value.to_wstring());
  const column_default taken = take_column_default(d);
  switch (taken.shape) {
    case column_default::kind::text:
      return to_oracle_str(cut_to_size(taken.text, d.size), VT_BSTR);
    case column_default::kind::integer:
      return taken.text;
    case column_default::kind::number: {
      const std::optional<double> value = number_value(taken.text);
      if (!value) return std::u16string();
      if (*value < -real_default_limit || *value > real_default_limit) {
        tk_log(1, "def value is out of range");
        return u"0";
      }
      return taken.text;
    }
    case column_default::kind::date: {
      const std::u16string canonical = ole_date(taken.text).to_wstring(false);
      tk_wlog(1, u"After canonization: %s", canonical);
      if (canonical.empty()) return std::u16string();
      return to_oracle_str(canonical, VT_DATE);
    }
    case column_default::kind::none:
      break;
  }
  return std::u16string();
}

std::u16string to_oracle_str(const std::u16string& text, VARTYPE kind) {
  tk_wlog(1, u"to_oracle_str(%s,%d)", text, static_cast<int>(kind));
  if (text.empty()) return u"''";
  if (kind == VT_DATE) {
    const ole_date date(text);
    if (!date.is_valid()) return std::u16string();
    if (date.kind == ole_date::kind_time) {
      // DATE holds whole seconds: a fraction would not fit the format and Oracle would refuse the literal.
      std::u16string time = date.to_wstring(false);
      static const std::u16string zero_date = u"0000-00-00 ";
      if (time.starts_with(zero_date)) {
        tk_log(2, "Null date has been found");
        time.erase(0, zero_date.size());
      }
      // A time prints its fraction whatever it is asked.
      const std::size_t point = time.find(u'.');
      if (point != std::u16string::npos) time.erase(point);
      return u"to_date('" + time + u"', 'HH24-MI-SS')";
    }
    if (date.kind == ole_date::kind_date) return u"to_date('" + date.to_wstring(false) + u"', 'YYYY-MM-DD')";
    return u"to_date('" + date.to_wstring(false) + u"', 'YYYY-MM-DD HH24:MI:SS')";
  }
  if (is_binary_kind(kind)) {
    tk_log(1, "GOT BLOB");
    const std::optional<std::u16string> digits = binary_text_digits(text);
    if (!digits) return u"''";
    tk_log(1, "BLOB IS VALID");
    return u"'" + *digits + u"'";
  }
  // A number kind whose text is not a plain number is quoted too, so no value text becomes SQL of its own.
  if (kind == VT_BSTR || !is_number_literal(text)) return sql_quoted(text);
  return text;
}

std::u16string to_oracle_str(const udb_field* field) {
  tk_log(1, "to_oracle_str( const udb_field *  )");
  TK_ASSERT(field != nullptr);
  const VARTYPE kind = field->get_type();
  // A binary value prints as 0x and hex digits, which never hold the word guid: only texts are looked at,
  // and only those long enough to hold the word and a GUID are copied for it.
  if (kind == VT_BSTR) {
    if (field->to_wstring().size() >= 45) {
      const ole_guid_extractor guid(field->to_string());
      if (guid.found) {
        tk_log(1, "FIELD IS A GUID!");
        const std::u16string d = guid.extract();
        std::u16string ora;
        ora.reserve(32);
        for (int i : {6, 7, 4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 14, 15, 12, 13}) ora += d[static_cast<std::size_t>(i)];
        ora += d.substr(16);
        tk_wlog(1, u"ora_guid=%s", ora);
        return u"HEXTORAW('" + ora + u"')";
      }
    }
  }
  return to_oracle_str(field->to_wstring(), kind);
}

ole_guid_extractor::ole_guid_extractor(const std::string& narrow) : text(tk_a2w(narrow)) {
  tk_log(1, "ole_guid_extractor::ctor(%s)", narrow.size() > 256 ? narrow.substr(0, 256) : narrow);
  if (text.size() < 45) return;
  const std::size_t lower = text.find(u"guid");
  const std::size_t upper = lower == std::u16string::npos ? text.find(u"GUID") : std::u16string::npos;
  tk_log(1, "Locating 'guid' (%d : %d)", lower == std::u16string::npos ? -1 : static_cast<int>(lower),
         upper == std::u16string::npos ? -1 : static_cast<int>(upper));
  const std::size_t word = lower != std::u16string::npos ? lower : upper;
  if (word == std::u16string::npos) return;
  const std::size_t brace = text.find(u'{', word + 4);
  if (brace == std::u16string::npos || text.size() - brace - 1 < 36) return;
  // Only the exact shape {8-4-4-4-12} with hexadecimal digits is a GUID; anything else stays plain text.
  if (text.size() - brace - 1 < 37 || text[brace + 37] != u'}') return;
  for (std::size_t i = 1; i <= 36; ++i) {
    const char16_t c = text[brace + i];
    const bool dash_place = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash_place ? c != u'-' : !is_hex_digit(c)) return;
  }
  brace_position = static_cast<int>(brace);
  found = true;
}

std::u16string ole_guid_extractor::extract() const {
  if (!found) return std::u16string();
  const std::size_t b = static_cast<std::size_t>(brace_position);
  return text.substr(b + 1, 8) + text.substr(b + 10, 4) + text.substr(b + 15, 4) + text.substr(b + 20, 4) +
         text.substr(b + 25, 12);
}
