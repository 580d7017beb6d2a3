// The column objects of an Oracle cursor: buffers, defines and conversion of fetched values.
#include "oracle/ora_type.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/ole_date.h"
#include "model/udb_read_stop.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_query_results.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

ora_engine& engine() { return *ora_engine::instance(); }

constexpr unsigned k_long_size = 1000000;
// A UROWID holds up to 4000 bytes; a logical rowid of an index-organized table is that many bytes in base 64.
constexpr unsigned k_rowid_size = 5400;
// A LOB up to this many bytes arrives in one read; a longer one is read, after its length, straight into its value.
constexpr ub4 k_lob_piece = 0x40000;
// The most bytes of a longer value one read asks for: a stop is looked at between two reads, so a value of any
// size is left within one of them.
constexpr std::size_t k_lob_long_read = std::size_t{1} << 20;

bool is_zoned_type(ub2 type) { return type == SQLT_TIMESTAMP_TZ || type == 181 || type == SQLT_TIMESTAMP_LTZ || type == 231; }
bool is_local_zone_type(ub2 type) { return type == SQLT_TIMESTAMP_LTZ || type == 231; }

// A date-time as PostgreSQL reads it: "YYYY-MM-DD HH:MM:SS[.ffffff][+HH:MM][ BC]". `year` is Oracle's (no year
// 0: -44 is 44 BC); `nanos` are rounded half up to the microsecond, a carry rolling through the calendar but
// never past Oracle's last year (the top of the range rounds down).
std::u16string postgres_date_time_text(int year, int month, int day, int hour, int minute, int second,
                                       std::uint32_t nanos, bool zoned, int zone_minutes) {
  // Counted astronomically (1 BC is year 0) and moved by 4800 years, a whole number of 400-year calendar
  // cycles, so that the carry works on a positive year with the same leap years.
  constexpr int shift = 4800;
  const int astronomical = year < 0 ? year + 1 : year;
  long micro = (static_cast<long>(nanos) + 500) / 1000;
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(astronomical + shift);
  st.wMonth = static_cast<std::uint16_t>(month);
  st.wDay = static_cast<std::uint16_t>(day);
  st.wHour = static_cast<std::uint16_t>(hour);
  st.wMinute = static_cast<std::uint16_t>(minute);
  st.wSecond = static_cast<std::uint16_t>(second);
  if (micro >= 1000000) {
    micro = ole_date::add_rounded_second(st, ole_date::last_year + shift) ? micro - 1000000 : 999999;
  }
  const int result_year = static_cast<int>(st.wYear) - shift;
  const bool bc = result_year < 1;
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", bc ? 1 - result_year : result_year,
                        st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  if (micro != 0) n += std::snprintf(text + n, sizeof text - n, ".%06ld", micro);
  if (zoned) {
    const int offset = std::abs(zone_minutes);
    n += std::snprintf(text + n, sizeof text - n, "%c%02d:%02d", zone_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  }
  if (bc) std::snprintf(text + n, sizeof text - n, " BC");
  std::u16string out;
  for (const char* c = text; *c != '\0'; ++c) out += static_cast<char16_t>(*c);
  return out;
}

}  // namespace

// --- ora_type ---

ora_type::ora_type(OCIParam* item, ub1 kept_type) : type(kept_type) {
  tk_log(1, "ora_type::ctor(%d)", static_cast<int>(kept_type));
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  OraText* name_text = nullptr;
  ub4 name_bytes = 0;
  e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &name_text, &name_bytes, OCI_ATTR_NAME, e.err()));
  tk_log(1, "Step #1");
  if (name_text != nullptr) name.assign(reinterpret_cast<const char16_t*>(name_text), name_bytes / 2);
  ub1 is_null = 1;
  e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &is_null, nullptr, OCI_ATTR_IS_NULL, e.err()));
  nullable = is_null != 0;
  tk_log(1, "Step #3");
}

ora_type::~ora_type() {
  tk_log(1, "ora_type::dtor");
  // Define handles belong to their statement, which frees them with itself.
}

VARTYPE ora_type::get_vartype() const {
  tk_log(1, "ora_type::get_vartype()");
  switch (type) {
    case 2: case 4: case 6: case 7:
      return VT_R8;
    case 3:
      return VT_I4;
    case 12: case 187: case 188: case 231: case 232:
      return VT_DATE;
    case 23: case 24: case 113: case 114:
      return VT_BLOB;
    default:
      return VT_BSTR;
  }
}

std::unique_ptr<t_ftd> ora_type::get_ftd() const {
  tk_log(1, "ora_type::get_ftd");
  const VARTYPE vartype = get_vartype();
  tk_wlog(1, u"Got field '%s', type=%d, vartype=%d, lenght=%d, nullable=%d", name, type, vartype, size, nullable);
  auto descriptor = std::make_unique<t_ftd>(static_cast<int>(size), name, vartype, !nullable, false, ole_variant(),
                                            vartype == VT_DATE ? t_ftd::timestamp_column : 0, std::u16string());
  descriptor->size_in_bytes = vartype == VT_BSTR && !char_semantics;
  return descriptor;
}

void ora_type::check_whole() const {
  if (indicator > 0 || indicator < -1) {
    throw ora_exception(1406, u"ORA-01406: fetched column value was truncated (column " + tk_shown_name(name) + u")");
  }
}

void ora_type::define_buffer(OCIStmt* stmt, ub4 position, void* buffer, sb4 buffer_size, ub2 external_type,
                             ub2* rlen) {
  ora_engine& e = engine();
  e.check_err(e.oci().OCIDefineByPos(stmt, &define_handle, e.err(), position, buffer, buffer_size, external_type,
                                     &indicator, rlen, nullptr, OCI_DEFAULT));
}

// --- ora_string ---

ora_string::ora_string(OCIParam* item, ub2 data_size, ub2 char_size) : ora_type(item, SQLT_STR) {
  tk_log(1, "ora_string::ctor");
  // VARCHAR2(10 CHAR) holds 10 characters whatever their bytes: its destination keeps 10, not the
  // 40 bytes an AL32UTF8 server reports. The buffer still takes the longest value in UTF-16 units.
  char_semantics = char_size != 0;
  size = char_semantics ? char_size : data_size;
  const std::size_t units = std::max<std::size_t>(data_size, 2u * char_size);
  buffer_.assign(units + 1, u'\0');
}

void ora_string::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_string::define(%d)", position);
  define_buffer(stmt, position, buffer_.data(), static_cast<sb4>(buffer_.size() * sizeof(char16_t)), SQLT_STR,
                &length_);
}

void ora_string::to_variant(ole_variant& value) {
  TK_ASSERT(!buffer_.empty());
  // The returned length, not the first NUL: a text holding a NUL arrives whole, for the writer to refuse
  // rather than a shorter text landing. The length does not count the terminator, so a NUL at the text's
  // end is the text's own, refused like any other.
  // (A 16-bit length cannot count the longest extended VARCHAR2: there the terminator ends the text.)
  const std::size_t units = std::min<std::size_t>(length_ / sizeof(char16_t), buffer_.size());
  const std::u16string_view text = length_ >= 0xFFFE ? oci_buffer_view(buffer_.data(), buffer_.size())
                                                      : std::u16string_view(buffer_.data(), units);
  tk_wlog(1, u"ora_string::to_variant: %s", text);
  value.attach_wstring(text);  // straight from the fetch buffer into the value
}

// --- ora_number ---

ora_number::ora_number(OCIParam* item, ub2 described_type, int described_precision, int described_scale)
    : ora_type(item, SQLT_NUM), precision(described_precision), scale(described_scale) {
  tk_log(1, "ora_number::ctor");
  tk_log(1, "Prec=%d, scale=%d", precision, scale);
  if (described_type == SQLT_IBFLOAT) {
    vartype = VT_R4;  // binary floats stay binary floats
  } else if (described_type == SQLT_IBDOUBLE) {
    vartype = VT_R8;
  } else {
    vartype = ora_query_results::get_refined_num_type(precision, scale);
  }
}

std::unique_ptr<t_ftd> ora_number::get_ftd() const {
  tk_log(1, "ora_number::get_ftd");
  tk_wlog(1, u"Got field '%s', type=%d, lenght=%d, nullable=%d", name, type, size, nullable);
  int reserved = 0;
  if (vartype == VT_DECIMAL && precision > 0) reserved = t_ftd::decimal_reserved(precision, scale < 0 ? 0 : scale);
  return std::make_unique<t_ftd>(0, name, vartype, !nullable, false, ole_variant(), reserved, std::u16string());
}

bool ora_number::is_integer_kind() const noexcept {
  // The kinds get_refined_num_type gives to declared whole numbers of at most 18 digits: every value fits.
  return vartype == VT_I1 || vartype == VT_I2 || vartype == VT_I4 || vartype == VT_I8;
}

void ora_number::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_number::define(%d)", position);
  if (is_integer_kind()) {
    define_buffer(stmt, position, &integer_, sizeof(integer_), SQLT_INT, nullptr);
  } else {
    define_buffer(stmt, position, buffer_, sizeof(buffer_), SQLT_STR, nullptr);
  }
}

void ora_number::to_variant(ole_variant& value) {
  switch (vartype) {
    // As the text of the same number would give them (see ole_variant::from_string).
    case VT_I1: value = ole_variant(static_cast<signed char>(integer_)); return;
    case VT_I2: value = ole_variant(static_cast<short>(integer_)); return;
    case VT_I4: value = ole_variant(static_cast<int>(integer_)); return;
    case VT_I8: value = ole_variant(static_cast<long long>(integer_)); return;
    default: break;
  }
  if (vartype == VT_DECIMAL && decimal_to_variant(value)) return;
  const std::u16string text = oci_buffer_text(buffer_, sizeof(buffer_) / sizeof(buffer_[0]));
  tk_wlog(1, u"ora_number::to_variant(buf=%s)", text);
  value = ole_variant::from_wstring(text, vartype);
}

bool ora_number::decimal_to_variant(ole_variant& value) const {
  // What from_wstring does with an ASCII number (the decimal character made a point, then read as an exact
  // decimal), straight from the fetch buffer without the texts in between.
  const std::u16string_view text = oci_buffer_view(buffer_, sizeof(buffer_) / sizeof(buffer_[0]));
  OLECHAR digits[sizeof(buffer_) / sizeof(buffer_[0]) + 1];
  if (text.empty() || text.size() >= sizeof(buffer_) / sizeof(buffer_[0])) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0x80) return false;  // not a number Oracle wrote: the general way says what it is
    digits[i] = text[i] == u',' ? u'.' : text[i];
  }
  digits[text.size()] = u'\0';
  DECIMAL decimal{};
  const HRESULT hr = VarDecFromStr(digits, LCID_ENGLISH_US, 0, &decimal);
  if (FAILED(hr)) {
    // A number too wide to hold is reported, never turned into NULL.
    if (hr == DISP_E_OVERFLOW) throw ole_type_exception();
    value = ole_variant();
    return true;
  }
  value = ole_variant(decimal);
  return true;
}

// --- ora_str_repr ---

ora_str_repr::ora_str_repr(OCIParam* item, ub2 described_type) : ora_type(item, static_cast<ub1>(described_type)) {
  tk_log(1, "ora_str_repr::ctor");
  switch (described_type) {
    case SQLT_LNG: case SQLT_LBI:
      size = k_long_size;
      break;
    default:
      size = k_rowid_size;
      break;
  }
  // LONG RAW arrives as hex digits, two per byte, after a "0x" that makes it a binary literal.
  if (described_type == SQLT_LBI) {
    buffer_.assign(size * 2 + 2, u'\0');
    buffer_[0] = u'0';
    buffer_[1] = u'x';
  } else {
    buffer_.assign(size, u'\0');
  }
}

void ora_str_repr::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_str_repr::define(%d)", position);
  if (type == SQLT_LBI) {
    define_buffer(stmt, position, buffer_.data() + 2, static_cast<sb4>((buffer_.size() - 2) * sizeof(char16_t)),
                  SQLT_STR, nullptr);
  } else {
    define_buffer(stmt, position, buffer_.data(), static_cast<sb4>(buffer_.size() * sizeof(char16_t)), SQLT_STR,
                  nullptr);
  }
}

void ora_str_repr::to_variant(ole_variant& value) {
  const std::u16string text = oci_buffer_text(buffer_.data(), buffer_.size());
  tk_wlog(1, u"ora_str_repr::to_variant (buf=%s)", std::u16string_view(text).substr(0, 256));
  if (type == SQLT_LBI) {
    value = ole_variant::from_wstring(text, VT_BLOB);
  } else {
    value = ole_variant(text);
  }
}

// --- ora_date ---

ora_date::ora_date(OCIParam* item, ub2 described_type)
    : ora_type(item, static_cast<ub1>(described_type)), zoned_(is_zoned_type(described_type)) {
  tk_log(1, "ora_date::ctor");
  // The descriptor of the column's own kind: read as a plain TIMESTAMP, a zoned value would lose its offset.
  if (zoned_) {
    descriptor_type_ = is_local_zone_type(described_type) ? OCI_DTYPE_TIMESTAMP_LTZ : OCI_DTYPE_TIMESTAMP_TZ;
    define_type_ = is_local_zone_type(described_type) ? SQLT_TIMESTAMP_LTZ : SQLT_TIMESTAMP_TZ;
  }
  ora_engine& e = engine();
  e.check_err(e.oci().OCIDescriptorAlloc(e.env(), reinterpret_cast<void**>(&descriptor_), descriptor_type_, 0,
                                         nullptr));
}

ora_date::~ora_date() {
  if (descriptor_ != nullptr && ora_engine::exists()) {
    ora_engine::instance()->oci().OCIDescriptorFree(descriptor_, descriptor_type_);
  }
}

std::unique_ptr<t_ftd> ora_date::get_ftd() const {
  return std::make_unique<t_ftd>(static_cast<int>(size), name, VT_DATE, !nullable, false, ole_variant(),
                                 zoned_ ? t_ftd::timestamptz_column : t_ftd::timestamp_column, std::u16string());
}

void ora_date::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_date::define(%d)", position);
  define_buffer(stmt, position, &descriptor_, sizeof(descriptor_), define_type_, nullptr);
}

void ora_date::to_variant(ole_variant& value) {
  TK_ASSERT(descriptor_ != nullptr);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  sb2 year = 0;
  ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 fraction = 0;
  e.check_err(f.OCIDateTimeGetDate(e.env(), e.err(), descriptor_, &year, &month, &day));
  e.check_err(f.OCIDateTimeGetTime(e.env(), e.err(), descriptor_, &hour, &minute, &second, &fraction));
  if (zoned_ || year < 1) {
    // The offset keeps the instant: PostgreSQL stores the same moment, whatever its own time zone.
    sb1 zone_hours = 0, zone_minutes = 0;
    if (zoned_) e.check_err(f.OCIDateTimeGetTimeZoneOffset(e.env(), e.err(), descriptor_, &zone_hours, &zone_minutes));
    value = ole_variant(postgres_date_time_text(year, month, day, hour, minute, second, fraction, zoned_,
                                                zone_hours * 60 + zone_minutes));
    return;
  }
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(year);
  st.wMonth = month;
  st.wDayOfWeek = 0;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  // Nanoseconds rounded half up to the microsecond, PostgreSQL's precision, as the server itself rounds; at the
  // top of Oracle's range, where the carry would leave year 9999, rounded down instead.
  long long micro = (static_cast<long long>(fraction) + 500) / 1000;
  if (micro >= 1000000) micro = ole_date::add_rounded_second(st) ? micro - 1000000 : 999999;
  tk_log(1, "Got time: %02d:%02d:%02d.%06d", hour, minute, second, static_cast<int>(micro));
  st.wMilliseconds = static_cast<std::uint16_t>(micro / 1000);
  value = ole_variant(st, static_cast<int>(micro % 1000));
}

// --- ora_interval ---

std::string ora_day_to_second_text(sb4 days, sb4 hours, sb4 minutes, sb4 seconds, sb4 nanos) {
  constexpr long long day = 86400000000LL;
  long long micro = ((static_cast<long long>(hours) * 60 + minutes) * 60 + seconds) * 1000000LL +
                    (nanos >= 0 ? (nanos + 500) / 1000 : -((-static_cast<long long>(nanos) + 500) / 1000));
  long long whole_days = days;
  // Only a rounding can reach a whole day: Oracle's hours stop at 23.
  if (micro >= day || micro <= -day) {
    whole_days += micro / day;
    micro %= day;
  }
  const bool negative = micro < 0;
  if (negative) micro = -micro;
  char text[96];
  std::snprintf(text, sizeof text, "%lld days %s%02lld:%02lld:%02lld.%06lld", whole_days, negative ? "-" : "",
                micro / 3600000000LL, micro / 60000000LL % 60, micro / 1000000LL % 60, micro % 1000000LL);
  return text;
}

ora_interval::ora_interval(OCIParam* item, ub2 described_type)
    : ora_type(item, static_cast<ub1>(described_type)),
      year_to_month_(described_type == SQLT_INTERVAL_YM || described_type == 182) {
  tk_log(1, "ora_interval::ctor");
  ora_engine& e = engine();
  e.check_err(e.oci().OCIDescriptorAlloc(e.env(), reinterpret_cast<void**>(&descriptor_),
                                         year_to_month_ ? OCI_DTYPE_INTERVAL_YM : OCI_DTYPE_INTERVAL_DS, 0, nullptr));
}

ora_interval::~ora_interval() {
  if (descriptor_ != nullptr && ora_engine::exists()) {
    ora_engine::instance()->oci().OCIDescriptorFree(descriptor_,
                                                   year_to_month_ ? OCI_DTYPE_INTERVAL_YM : OCI_DTYPE_INTERVAL_DS);
  }
}

std::unique_ptr<t_ftd> ora_interval::get_ftd() const {
  return std::make_unique<t_ftd>(0, name, VT_BSTR, !nullable, false, ole_variant(), t_ftd::interval_column,
                                 std::u16string());
}

void ora_interval::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_interval::define(%d)", position);
  define_buffer(stmt, position, &descriptor_, sizeof(descriptor_),
                year_to_month_ ? SQLT_INTERVAL_YM : SQLT_INTERVAL_DS, nullptr);
}

void ora_interval::to_variant(ole_variant& value) {
  TK_ASSERT(descriptor_ != nullptr);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  std::string text;
  if (year_to_month_) {
    sb4 years = 0, months = 0;
    e.check_err(f.OCIIntervalGetYearMonth(e.env(), e.err(), &years, &months, descriptor_));
    text = std::to_string(years) + " years " + std::to_string(months) + " mons";
  } else {
    sb4 days = 0, hours = 0, minutes = 0, seconds = 0, nanos = 0;
    e.check_err(f.OCIIntervalGetDaySecond(e.env(), e.err(), &days, &hours, &minutes, &seconds, &nanos, descriptor_));
    text = ora_day_to_second_text(days, hours, minutes, seconds, nanos);
  }
  value = ole_variant(std::u16string(text.begin(), text.end()));
}

// --- ora_binary ---

ora_binary::ora_binary(OCIParam* item, ub2 data_size) : ora_type(item, SQLT_BIN) {
  tk_log(1, "ora_binary::ctor");
  size = data_size;
  buffer_.assign(size == 0 ? 1 : size, 0);
}

void ora_binary::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_binary::define(%d)", position);
  define_buffer(stmt, position, buffer_.data(), static_cast<sb4>(buffer_.size()), SQLT_BIN, &length_);
}

void ora_binary::to_variant(ole_variant& value) {
  TK_ASSERT(!buffer_.empty());
  const std::size_t length = length_ < buffer_.size() ? length_ : buffer_.size();
  // Into the value's own array when it has one: a refilled record keeps its bytes' allocation.
  value.attach_binary(length, length == 0 ? nullptr : buffer_.data());
}

// --- ora_lob ---

ora_lob::ora_lob(OCIParam* item, ub2 described_type) : ora_type(item, static_cast<ub1>(described_type)) {
  tk_log(1, "ora_lob::ctor");
  ora_engine& e = engine();
  e.check_err(
      e.oci().OCIDescriptorAlloc(e.env(), reinterpret_cast<void**>(&locator_), OCI_DTYPE_LOB, 0, nullptr));
}

ora_lob::~ora_lob() {
  if (locator_ != nullptr && ora_engine::exists()) ora_engine::instance()->oci().OCIDescriptorFree(locator_, OCI_DTYPE_LOB);
}

void ora_lob::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_lob::defind(%d)", position);
  define_buffer(stmt, position, &locator_, sizeof(locator_), type == SQLT_CLOB ? SQLT_CLOB : SQLT_BLOB, nullptr);
}

ub4 ora_lob::read_lob(ub4 offset, void* buffer, ub4 amount, ub4 buffer_length) {
  tk_log(1, "ora_lob::read_lob(%d,%d)", offset, buffer_length);
  ora_engine& e = engine();
  // A CLOB's text is asked for in UTF-16 by name, so the amounts count UTF-16 units whatever NLS_LANG says.
  const ub2 csid = type == SQLT_CLOB ? OCI_UTF16ID : 0;
  const sword status = e.oci().OCILobRead(e.svc(), e.err(), locator_, &amount, offset, buffer, buffer_length, nullptr,
                                          nullptr, csid, form_);
  e.check_err(status);
  // Asked for no more than the buffer holds, the client answers in one piece; past the end it gives nothing.
  return status == OCI_NO_DATA ? 0 : amount;
}

template <class Unit>
void ora_lob::read_whole(ole_variant& value, Unit* (*allocate)(ole_variant&, std::size_t)) {
  ora_engine& e = engine();
  // One read of a piece: most values end in it and are copied once, at their size, into the value.
  const ub4 piece_units = k_lob_piece / sizeof(Unit);
  if (piece_.empty()) piece_.resize(k_lob_piece);
  const ub4 first = read_lob(1, piece_.data(), piece_units, k_lob_piece);
  tk_log(1, "bytes_read=%d", first);
  if (first < piece_units) {
    Unit* out = allocate(value, first);
    if (first > 0) std::memcpy(out, piece_.data(), first * sizeof(Unit));
    return;
  }
  // A large value: made once at its full length and read into its place, never joined from pieces.
  ub4 length = 0;
  e.check_err(e.oci().OCILobGetLength(e.svc(), e.err(), locator_, &length));
  std::size_t size = std::max<std::size_t>(length, first);
  Unit* out = allocate(value, size);
  std::memcpy(out, piece_.data(), first * sizeof(Unit));
  std::size_t done = first;
  while (true) {
    if (done == size) {
      // Nothing may be left behind: a value longer than its stated length grows (its copy is the rare case).
      const ub4 more = read_lob(static_cast<ub4>(done + 1), piece_.data(), piece_units, k_lob_piece);
      if (more == 0) break;
      size = done + std::max<std::size_t>(more, done / 2);
      const std::vector<Unit> kept(out, out + done);
      out = allocate(value, size);
      std::memcpy(out, kept.data(), done * sizeof(Unit));
      std::memcpy(out + done, piece_.data(), more * sizeof(Unit));
      done += more;
      continue;
    }
    if (udb_read_stop::requested()) {
      throw tk_exception("The read of a large value was stopped after " + std::to_string(done) + " of its " +
                             std::to_string(size) + " units",
                         0);
    }
    const std::size_t wanted = std::min<std::size_t>(size - done, k_lob_long_read / sizeof(Unit));
    const ub4 got = read_lob(static_cast<ub4>(done + 1), out + done, static_cast<ub4>(wanted),
                             static_cast<ub4>(wanted * sizeof(Unit)));
    tk_log(1, "bytes_read=%d", got);
    if (got == 0) break;
    done += got;
  }
  if (done < size) {
    // Shorter than its stated length: the value keeps only what arrived.
    const std::vector<Unit> kept(out, out + done);
    out = allocate(value, done);
    if (done > 0) std::memcpy(out, kept.data(), done * sizeof(Unit));
  }
}

void ora_lob::to_variant(ole_variant& value) {
  tk_log(1, "ora_lob::to_variant");
  ora_engine& e = engine();
  // The form is asked once, before the read starts.
  form_ = SQLCS_IMPLICIT;  // what a BLOB read passes, as in Oracle's own examples
  if (type == SQLT_CLOB) {
    tk_log(1, "Got SQLT_CLOB!");
    e.check_err(e.oci().OCILobCharSetForm(e.env(), e.err(), locator_, &form_));
    tk_log(1, "Got charset form: %d", form_);
    read_whole<char16_t>(value, [](ole_variant& v, std::size_t n) { return v.allocate_wstring(n); });
  } else if (type == SQLT_BLOB) {
    read_whole<unsigned char>(value, [](ole_variant& v, std::size_t n) { return v.allocate_safe_array(n); });
  } else {
    TK_ASSERT(false);
  }
}

// --- ora_dummy ---

ora_dummy::ora_dummy(OCIParam* item) : ora_type(item, SQLT_STR) {
  tk_log(1, "ora_dummy::ctor");
  size = 18;  // the length of "<unsupported type>"
}

void ora_dummy::define(OCIStmt* stmt, ub4 position) {
  tk_log(1, "ora_dummy::define(%d)", position);
  // Defined as text and thrown away: the client refuses to fetch a row with a column left undefined. A value
  // that does not fit is only cut (ORA-01406 is a warning), and the indicator is our own, so every row keeps
  // the placeholder, NULL or not.
  ora_engine& e = engine();
  e.check_err(e.oci().OCIDefineByPos(stmt, &define_handle, e.err(), position, discarded_, sizeof discarded_, SQLT_STR,
                                     &discarded_indicator_, nullptr, nullptr, OCI_DEFAULT));
}

void ora_dummy::to_variant(ole_variant& value) { value = ole_variant(u"<unsupported type>"); }
