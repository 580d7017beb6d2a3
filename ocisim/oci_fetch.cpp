// ocisim's defines and fetch: OCIDefineByPos, OCIStmtFetch, and the conversion of each stored value into
// the external type a define asks for (SQLT_STR, SQLT_INT, SQLT_BIN, the three timestamps, the two intervals,
// SQLT_CLOB, SQLT_BLOB),
// with indicators, returned lengths and codes, and cut values.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "oci_handles.h"
#include "sim_values.h"

namespace ocisim {
namespace {

// What one define made of one value.
enum class outcome { ok, cut, failed };

struct conversion_error {
  int code;
  std::string message;
};

bool is_number_column(int oracle_type) {
  return oracle_type == SQLT_NUM || oracle_type == SQLT_INT || oracle_type == SQLT_FLT || oracle_type == SQLT_VNU ||
         oracle_type == SQLT_PDN;
}

bool is_datetime_column(int oracle_type) {
  switch (oracle_type) {
    case SQLT_DAT: case 180: case 181: case 231: case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
      return true;
    default:
      return false;
  }
}

std::string real_text(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

// A BINARY_FLOAT or BINARY_DOUBLE as an Oracle server writes it into text: the shortest digits that read back
// as the same value, in scientific form with at least one fraction digit and a signed exponent of three
// digits ("1.5E+000", "1.0E+002", "-2.5E-007"); zero as "0", and Inf, -Inf and Nan.
std::string binary_real_text(double value, bool single) {
  if (std::isnan(value)) return "Nan";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  if (value == 0) return "0";
  char buffer[64];
  auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                                       std::chars_format::scientific)
                       : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string text(buffer, result.ptr);  // "1.5e+00", "1e+02"
  const std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  const char sign = text[e + 1];
  std::string exponent = text.substr(e + 2);
  while (exponent.size() < 3) exponent.insert(exponent.begin(), '0');
  return mantissa + "E" + sign + exponent;
}

// Oracle writes a number below one without its leading zero: .5 and -.5.
std::string oracle_number_text(std::string text) {
  if (text.rfind("0.", 0) == 0) return text.substr(1);
  if (text.rfind("-0.", 0) == 0) return "-" + text.substr(2);
  return text;
}

// The value as the text a client receives for a SQLT_STR define: a number with the session's decimal character.
std::string value_text(const cell& v, const column_desc& column, const numeric_chars& nls) {
  if ((column.oracle_type == SQLT_IBFLOAT || column.oracle_type == SQLT_IBDOUBLE) &&
      (v.type == cell::kind::real || v.type == cell::kind::integer)) {
    const double value = v.type == cell::kind::real ? v.real : static_cast<double>(v.integer);
    return with_decimal_char(binary_real_text(value, column.oracle_type == SQLT_IBFLOAT), nls);
  }
  switch (v.type) {
    case cell::kind::integer: return std::to_string(v.integer);
    case cell::kind::real: return with_decimal_char(oracle_number_text(real_text(v.real)), nls);
    case cell::kind::blob: return bytes_to_hex(v.bytes);
    case cell::kind::text:
      return is_number_column(column.oracle_type) ? with_decimal_char(oracle_number_text(v.text), nls) : v.text;
    case cell::kind::null: break;
  }
  return std::string();
}

// Reads the whole-number part of a decimal text; false when it is not a number or leaves 64 bits.
bool decimal_to_int(const std::string& text, std::int64_t& out, bool& overflow) {
  std::string digits = text.substr(0, text.find('.'));
  if (digits.empty() || digits == "-") {
    out = 0;
    return text.find_first_not_of("-.0123456789") == std::string::npos && text.size() > 1;
  }
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  overflow = result.ec == std::errc::result_out_of_range;
  return result.ec == std::errc() && result.ptr == digits.data() + digits.size() &&
         text.find_first_not_of("-.0123456789", digits.size()) == std::string::npos;
}

// The stored interval forms "+02-03" and "-04 05:06:07.500000000" into the descriptor's signed fields.
bool parse_interval(const std::string& text, bool year_to_month, interval_descriptor& out) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  const int sign = text[0] == '-' ? -1 : 1;
  std::size_t i = 1;
  auto number = [&](long& value, std::size_t max_digits) {
    const std::size_t start = i;
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < max_digits) value = value * 10 + (text[i++] - '0');
    return i > start;
  };
  auto expect = [&](char c) { return i < text.size() && text[i++] == c; };
  long a = 0, b = 0;
  if (year_to_month) {
    if (!number(a, 9) || !expect('-') || !number(b, 2) || i != text.size()) return false;
    out.years = static_cast<sb4>(sign * a);
    out.months = static_cast<sb4>(sign * b);
    out.days = out.hours = out.minutes = out.seconds = out.nanos = 0;
    return true;
  }
  long h = 0, m = 0, sec = 0, nanos = 0;
  if (!number(a, 9) || !expect(' ') || !number(h, 2) || !expect(':') || !number(m, 2) || !expect(':') ||
      !number(sec, 2)) {
    return false;
  }
  if (i < text.size()) {
    if (!expect('.')) return false;
    long scale = 100000000;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && scale > 0) {
      nanos += (text[i++] - '0') * scale;
      scale /= 10;
    }
    if (i != text.size()) return false;
  }
  out.years = out.months = 0;
  out.days = static_cast<sb4>(sign * a);
  out.hours = static_cast<sb4>(sign * h);
  out.minutes = static_cast<sb4>(sign * m);
  out.seconds = static_cast<sb4>(sign * sec);
  out.nanos = static_cast<sb4>(sign * nanos);
  return true;
}

void set_indicator(define_handle* d, sb2 value) {
  if (d->indp != nullptr) *d->indp = value;
}

void set_lengths(define_handle* d, std::size_t returned, ub2 code) {
  if (d->rlenp != nullptr) *d->rlenp = static_cast<ub2>(std::min<std::size_t>(returned, 0xFFFF));
  if (d->rcodep != nullptr) *d->rcodep = code;
}

// A cut value: the indicator holds the full length, or -2 when it does not fit an sb2.
outcome cut(define_handle* d, std::size_t full_length, std::size_t returned) {
  set_indicator(d, full_length > 32767 ? sb2{-2} : static_cast<sb2>(full_length));
  set_lengths(d, returned, 1406);
  return outcome::cut;
}

outcome put_text(define_handle* d, const std::u16string& text) {
  std::size_t room = d->value_sz >= 2 ? static_cast<std::size_t>(d->value_sz) / 2 - 1 : 0;
  std::size_t units = std::min(room, text.size());
  if (units < text.size() && units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
  auto* out = static_cast<unsigned char*>(d->valuep);
  if (d->value_sz >= 2) {
    std::memcpy(out, text.data(), units * 2);
    std::memset(out + units * 2, 0, 2);
  }
  if (units < text.size()) return cut(d, text.size() * 2, units * 2);
  set_indicator(d, 0);
  set_lengths(d, units * 2, 0);
  return outcome::ok;
}

outcome put_bytes(define_handle* d, const std::vector<unsigned char>& bytes) {
  std::size_t room = d->value_sz > 0 ? static_cast<std::size_t>(d->value_sz) : 0;
  std::size_t n = std::min(room, bytes.size());
  if (n > 0) std::memcpy(d->valuep, bytes.data(), n);
  if (n < bytes.size()) return cut(d, bytes.size(), n);
  set_indicator(d, 0);
  set_lengths(d, n, 0);
  return outcome::ok;
}

outcome put_int(define_handle* d, const cell& v, conversion_error& error) {
  std::int64_t value = 0;
  bool overflow = false;
  if (v.type == cell::kind::integer) {
    value = v.integer;
  } else if (v.type == cell::kind::real) {
    double t = std::trunc(v.real);
    overflow = !(t >= -9.2233720368547758e18 && t < 9.2233720368547758e18);
    value = overflow ? 0 : static_cast<std::int64_t>(t);
  } else if (v.type != cell::kind::text || !decimal_to_int(v.text, value, overflow)) {
    if (!overflow) {
      error = {1722, ora_message(1722, "invalid number")};
      return outcome::failed;
    }
  }
  std::int64_t low = 0, high = 0;
  switch (d->value_sz) {
    case 1: low = std::numeric_limits<std::int8_t>::min(); high = std::numeric_limits<std::int8_t>::max(); break;
    case 2: low = std::numeric_limits<std::int16_t>::min(); high = std::numeric_limits<std::int16_t>::max(); break;
    case 4: low = std::numeric_limits<std::int32_t>::min(); high = std::numeric_limits<std::int32_t>::max(); break;
    case 8: low = std::numeric_limits<std::int64_t>::min(); high = std::numeric_limits<std::int64_t>::max(); break;
    default:
      error = {3115, ora_message(3115, "unsupported network datatype or representation")};
      return outcome::failed;
  }
  if (overflow || value < low || value > high) {
    error = {1455, ora_message(1455, "converting column overflows integer datatype")};
    return outcome::failed;
  }
  switch (d->value_sz) {
    case 1: { auto x = static_cast<std::int8_t>(value); std::memcpy(d->valuep, &x, 1); break; }
    case 2: { auto x = static_cast<std::int16_t>(value); std::memcpy(d->valuep, &x, 2); break; }
    case 4: { auto x = static_cast<std::int32_t>(value); std::memcpy(d->valuep, &x, 4); break; }
    default: std::memcpy(d->valuep, &value, 8); break;
  }
  set_indicator(d, 0);
  set_lengths(d, static_cast<std::size_t>(d->value_sz), 0);
  return outcome::ok;
}

conversion_error inconsistent(const char* expected) {
  return {932, ora_message(932, (std::string("inconsistent datatypes: expected ") + expected).c_str())};
}

outcome convert(define_handle* d, const cell& v, const column_desc& column, conversion_error& error) {
  if (v.type == cell::kind::null) {
    if (d->indp == nullptr) {
      error = {1405, ora_message(1405, "fetched column value is NULL")};
      return outcome::failed;
    }
    *d->indp = -1;
    set_lengths(d, 0, 1405);
    return outcome::ok;
  }
  switch (d->dty) {
    case SQLT_STR: {
      // Converted into one buffer kept by the fetching thread, straight from a text cell when it is one.
      thread_local std::u16string converted;
      if (v.type == cell::kind::text && !is_number_column(column.oracle_type)) {
        utf8_to_utf16(v.text, converted);
      } else {
        utf8_to_utf16(value_text(v, column, d->stmt->nls), converted);
      }
      return put_text(d, converted);
    }
    case SQLT_INT: return put_int(d, v, error);
    case SQLT_BIN:
      if (v.type == cell::kind::blob) return put_bytes(d, v.bytes);
      error = inconsistent("BINARY");
      return outcome::failed;
    case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ: case SQLT_TIMESTAMP_LTZ: {
      auto* target = lookup_datetime(*static_cast<void**>(d->valuep));
      const ub4 wanted = d->dty == SQLT_TIMESTAMP      ? OCI_DTYPE_TIMESTAMP
                         : d->dty == SQLT_TIMESTAMP_TZ ? OCI_DTYPE_TIMESTAMP_TZ
                                                       : OCI_DTYPE_TIMESTAMP_LTZ;
      if (target == nullptr || target->kind != wanted) {
        error = {22275, ora_message(22275, "invalid descriptor specified")};
        return outcome::failed;
      }
      std::optional<date_time> t;
      if (is_datetime_column(column.oracle_type) && v.type == cell::kind::text) t = parse_iso_date_time(v.text);
      if (!t) {
        error = inconsistent("TIMESTAMP");
        return outcome::failed;
      }
      // The value's own offset: its zone when stored with one; LOCAL TIME ZONE values are kept in the database's
      // zone; a value without zone is in the session's.
      const bool local = column.oracle_type == SQLT_TIMESTAMP_LTZ || column.oracle_type == 231;
      const int session = d->stmt->session_zone;
      const int own = t->has_zone ? t->zone_minutes : (local ? 0 : session);
      // Read as LOCAL TIME ZONE, and LOCAL TIME ZONE values read at all, show the session's zone.
      const int shown = d->dty == SQLT_TIMESTAMP_LTZ || local ? session : own;
      if (shown != own) shift_minutes(*t, shown - own);
      target->filled = true;
      target->year = t->year;
      target->month = t->month;
      target->day = t->day;
      target->hour = t->hour;
      target->minute = t->minute;
      target->second = t->second;
      target->nanos = static_cast<std::uint32_t>(t->nanos);
      target->zone_minutes = shown;
      set_indicator(d, 0);
      set_lengths(d, sizeof(void*), 0);
      return outcome::ok;
    }
    case SQLT_INTERVAL_YM: case SQLT_INTERVAL_DS: {
      const bool ym = d->dty == SQLT_INTERVAL_YM;
      auto* target = lookup<interval_descriptor>(*static_cast<void**>(d->valuep),
                                                 ym ? OCI_DTYPE_INTERVAL_YM : OCI_DTYPE_INTERVAL_DS);
      if (target == nullptr) {
        error = {22275, ora_message(22275, "invalid descriptor specified")};
        return outcome::failed;
      }
      const bool column_ym = column.oracle_type == SQLT_INTERVAL_YM || column.oracle_type == 182;
      const bool column_ds = column.oracle_type == SQLT_INTERVAL_DS || column.oracle_type == 183;
      if ((ym ? !column_ym : !column_ds) || v.type != cell::kind::text || !parse_interval(v.text, ym, *target)) {
        error = inconsistent(ym ? "INTERVAL YEAR TO MONTH" : "INTERVAL DAY TO SECOND");
        return outcome::failed;
      }
      target->filled = true;
      set_indicator(d, 0);
      set_lengths(d, sizeof(void*), 0);
      return outcome::ok;
    }
    case SQLT_CLOB: case SQLT_BLOB: {
      auto* target = lookup<lob_locator>(*static_cast<void**>(d->valuep), OCI_DTYPE_LOB);
      if (target == nullptr) {
        error = {22275, ora_message(22275, "invalid LOB locator specified")};
        return outcome::failed;
      }
      bool clob = d->dty == SQLT_CLOB;
      if (column.oracle_type != d->dty) {
        error = inconsistent(clob ? "CLOB" : "BLOB");
        return outcome::failed;
      }
      // A value left in its table costs nothing here: the locator reads it in pieces.
      fill_locator(*target, v, clob, clob ? static_cast<ub1>(column.charset_form) : ub1{0});
      set_indicator(d, 0);
      set_lengths(d, sizeof(void*), 0);
      return outcome::ok;
    }
    default:
      error = {3001, ora_message(3001, "unimplemented feature")};
      return outcome::failed;
  }
}

bool supported_define_type(ub2 dty) {
  switch (dty) {
    case SQLT_STR: case SQLT_INT: case SQLT_BIN: case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: case SQLT_INTERVAL_YM: case SQLT_INTERVAL_DS: case SQLT_CLOB: case SQLT_BLOB:
      return true;
    default:
      return false;
  }
}

}  // namespace

sword fetch_row(stmt_handle* stmt, error_record& error) {
  // Once the end has been answered (or the cursor cancelled or failed), the client refuses any further fetch.
  if (stmt->failed || stmt->at_end) return fail(error, 1002, ora_message(1002, "fetch out of sequence"));
  // The client fetches a row only into defines: a query none of whose columns is defined cannot be fetched
  // (columns left undefined beside defined ones are not fetched).
  if (!stmt->columns.empty() && stmt->defines.empty())
    return fail(error, 24374, ora_message(24374, "define not done before fetch or execute and fetch"));
  try {
    if (!stmt->cur->next()) {
      stmt->at_end = true;
      return OCI_NO_DATA;
    }
  } catch (const sim_error& e) {
    stmt->failed = true;
    return fail(error, e);
  }
  ++stmt->row_count;
  row_fetched();
  bool any_cut = false;
  for (auto& [position, define] : stmt->defines) {
    if (position > stmt->columns.size()) return fail(error, 1007, ora_message(1007, "variable not in select list"));
    conversion_error problem{0, std::string()};
    const cell& value = stmt->cur->value(position - 1);
    outcome result = outcome::ok;
    if (value.place && define->dty != SQLT_CLOB && define->dty != SQLT_BLOB) {
      // A large object defined as anything but a locator is fetched whole.
      cell whole;
      try {
        whole = stmt->svc->lob_value(*value.place);
      } catch (const sim_error& e) {
        return fail(error, e);
      }
      result = convert(define, whole, stmt->columns[position - 1], problem);
    } else {
      result = convert(define, value, stmt->columns[position - 1], problem);
    }
    if (result == outcome::failed) return fail(error, problem.code, problem.message);
    any_cut = any_cut || result == outcome::cut;
  }
  if (any_cut) return warn(error, 1406, ora_message(1406, "fetched column value was truncated"));
  return OCI_SUCCESS;
}

}  // namespace ocisim

using namespace ocisim;

extern "C" {

sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnpp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz,
                     ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 mode) {
  auto* stmt = lookup<stmt_handle>(stmtp, OCI_HTYPE_STMT);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (stmt == nullptr || err == nullptr || defnpp == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)mode;
  if (position == 0) return fail(err->record, 1007, ora_message(1007, "variable not in select list"));
  if (valuep == nullptr) return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI define"));
  if (!supported_define_type(dty)) return fail(err->record, 3001, ora_message(3001, "unimplemented feature"));
  if (stmt->executed && stmt->is_query && position > stmt->columns.size())
    return fail(err->record, 1007, ora_message(1007, "variable not in select list"));
  // A second define of the same position replaces the first, as the client does.
  define_handle* define = nullptr;
  auto found = stmt->defines.find(position);
  if (found != stmt->defines.end()) {
    define = found->second;
  } else {
    define = new define_handle(OCI_HTYPE_DEFINE, stmt->env);
    define->stmt = stmt;
    define->position = position;
    register_object(define);
    stmt->defines[position] = define;
  }
  define->valuep = valuep;
  define->value_sz = value_sz;
  define->dty = dty;
  define->indp = static_cast<sb2*>(indp);
  define->rlenp = rlenp;
  define->rcodep = rcodep;
  *defnpp = reinterpret_cast<OCIDefine*>(define);
  return OCI_SUCCESS;
}

sword OCIStmtFetch(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation, ub4 mode) {
  auto* stmt = lookup<stmt_handle>(stmtp, OCI_HTYPE_STMT);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (stmt == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)mode;
  if (!stmt->executed || !stmt->is_query)
    return fail(err->record, 24338, ora_message(24338, "statement handle not executed"));
  if (nrows == 0) {
    stmt->at_end = true;  // a fetch of no rows cancels the cursor
    return OCI_SUCCESS;
  }
  // Array fetches and scrolling are not emulated: refuse them plainly rather than fill one row of many.
  if (nrows != 1 || (orientation != OCI_FETCH_NEXT && orientation != OCI_DEFAULT))
    return fail(err->record, 3001, ora_message(3001, "unimplemented feature"));
  // A row (or the end) that an earlier round trip brought costs nothing; otherwise the client asks the
  // server for this row and the prefetch count more.
  if (stmt->prefetched > 0) {
    --stmt->prefetched;
  } else if (!stmt->at_end && !stmt->failed) {
    round_trip();
    stmt->prefetched = prefetch_count(stmt);
  }
  return fetch_row(stmt, err->record);
}

}  // extern "C"
