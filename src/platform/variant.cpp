// The OLE Automation value layer on Linux: VARIANT lifecycle, BSTR, byte SAFEARRAYs, exact decimal and
// currency arithmetic, serial dates and the text conversions, none of them depending on the C locale.
#include "platform/variant.h"
#include "platform/civil_days.h"
#include "platform/variant_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// ---------------------------------------------------------------- 192-bit unsigned mantissa

using u128 = unsigned __int128;

struct mantissa {
  std::uint64_t w[3] = {0, 0, 0};  // little-endian words

  bool is_zero() const { return (w[0] | w[1] | w[2]) == 0; }

  // this = this * 10 + digit; false on overflow (this is then unspecified).
  bool mul10_add(unsigned digit) {
    u128 carry = digit;
    for (auto& word : w) {
      u128 t = static_cast<u128>(word) * 10 + carry;
      word = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    return carry == 0;
  }

  // this = this / 10; returns the remainder.
  unsigned div10() {
    u128 rem = 0;
    for (int i = 2; i >= 0; --i) {
      u128 cur = (rem << 64) | w[i];
      w[i] = static_cast<std::uint64_t>(cur / 10);
      rem = cur % 10;
    }
    return static_cast<unsigned>(rem);
  }

  std::string digits() const {
    if (is_zero()) return "0";
    if (w[1] == 0 && w[2] == 0) return std::to_string(w[0]);  // most values: one word, no wide division
    mantissa m = *this;
    std::string out;
    while (!m.is_zero()) out.push_back(static_cast<char>('0' + m.div10()));
    return std::string(out.rbegin(), out.rend());
  }
};

mantissa mantissa_of(const DECIMAL& d) {
  mantissa m;
  m.w[0] = d.Lo64;
  m.w[1] = d.Mid64;
  m.w[2] = d.Hi64;
  return m;
}

void store_mantissa(DECIMAL& d, const mantissa& m) {
  d.Lo64 = m.w[0];
  d.Mid64 = m.w[1];
  d.Hi64 = m.w[2];
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// ---------------------------------------------------------------- number grammar

// A decimal number read from text: sign, significant digits (no leading zeros) and the power of ten of the
// last digit. "12.50" gives digits "1250", exponent -2.
struct decimal_text {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

// Blanks, sign, digits with an optional point, optional exponent, blanks. False when the text is not a number.
bool parse_decimal_text(std::u16string_view text, decimal_text& out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && is_blank(text[i])) ++i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    out.negative = text[i] == u'-';
    ++i;
  }
  bool any_digit = false;
  long fraction_digits = 0;
  bool in_fraction = false;
  for (; i < n; ++i) {
    char16_t c = text[i];
    if (is_digit(c)) {
      any_digit = true;
      if (!(out.digits.empty() && c == u'0')) out.digits.push_back(static_cast<char>(c));
      if (in_fraction) ++fraction_digits;
    } else if (c == u'.' && !in_fraction) {
      in_fraction = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  long exp = 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
      exp_negative = text[i] == u'-';
      ++i;
    }
    if (i >= n || !is_digit(text[i])) return false;
    for (; i < n && is_digit(text[i]); ++i) {
      if (exp < 1000000) exp = exp * 10 + (text[i] - u'0');
    }
    if (exp_negative) exp = -exp;
  }
  while (i < n && is_blank(text[i])) ++i;
  if (i != n) return false;
  // Fraction digits after the point that were leading zeros still count toward the exponent.
  out.exponent = exp - fraction_digits;
  if (out.digits.empty()) {
    out.exponent = 0;
    return true;
  }
  // Trailing zeros become exponent, so that wide integers with many zeros still fit.
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();
    ++out.exponent;
  }
  return true;
}

HRESULT decimal_from_text(const decimal_text& t, DECIMAL& out) {
  out = DECIMAL{};
  if (t.digits.empty()) return S_OK;  // zero, whatever its sign
  long scale = -t.exponent;
  if (scale > DECIMAL_MAX_SCALE || scale < -DECIMAL_MAX_SCALE) return DISP_E_OVERFLOW;
  mantissa m;
  for (char c : t.digits) {
    if (!m.mul10_add(static_cast<unsigned>(c - '0'))) return DISP_E_OVERFLOW;
  }
  store_mantissa(out, m);
  out.scale = static_cast<std::int16_t>(scale);
  out.sign = t.negative ? DECIMAL_NEG : 0;
  return S_OK;
}

std::string decimal_to_text(const DECIMAL& d) {
  mantissa m = mantissa_of(d);
  if (m.is_zero()) return "0";
  std::string digits = m.digits();
  std::string out = (d.sign & DECIMAL_NEG) ? "-" : "";
  if (d.scale <= 0) {
    out += digits;
    out.append(static_cast<std::size_t>(-d.scale), '0');
    return out;
  }
  std::size_t scale = static_cast<std::size_t>(d.scale);
  if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  std::string int_part = digits.substr(0, digits.size() - scale);
  std::string frac_part = digits.substr(digits.size() - scale);
  while (!frac_part.empty() && frac_part.back() == '0') frac_part.pop_back();
  out += int_part;
  if (!frac_part.empty()) out += "." + frac_part;
  return out;
}

double decimal_to_double(const DECIMAL& d) {
  mantissa m = mantissa_of(d);
  if (m.is_zero()) return 0.0;
  std::string text = m.digits() + "e" + std::to_string(-static_cast<long>(d.scale));
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) v = d.scale < 0 ? HUGE_VAL : 0.0;
  return (d.sign & DECIMAL_NEG) ? -v : v;
}

// Rounds a decimal to an integer (half to even); false when the magnitude does not fit 64 unsigned bits.
bool decimal_to_integer(const DECIMAL& d, bool& negative, std::uint64_t& magnitude) {
  mantissa m = mantissa_of(d);
  negative = (d.sign & DECIMAL_NEG) != 0;
  if (d.scale < 0) {
    for (int i = 0; i < -d.scale; ++i) {
      if (!m.mul10_add(0)) return false;
    }
  } else if (d.scale > 0) {
    unsigned last = 0;
    bool rest_nonzero = false;
    for (int i = 0; i < d.scale; ++i) {
      if (last != 0) rest_nonzero = true;
      last = m.div10();
    }
    bool round_up = last > 5 || (last == 5 && (rest_nonzero || (m.w[0] & 1) != 0));
    if (round_up) {
      for (auto& word : m.w) {
        if (++word != 0) break;  // carry into the next word only when this one wrapped
      }
    }
  }
  if (m.w[1] != 0 || m.w[2] != 0) return false;
  magnitude = m.w[0];
  if (magnitude == 0) negative = false;
  return true;
}

HRESULT integer_to_decimal(bool negative, std::uint64_t magnitude, DECIMAL& out) {
  out = DECIMAL{};
  out.Lo64 = magnitude;
  out.sign = (negative && magnitude != 0) ? DECIMAL_NEG : 0;
  return S_OK;
}

std::string double_to_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The shortest text of the float itself: through double it would print 0.1f as 0.10000000149011612.
std::string float_to_text(float v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// ---------------------------------------------------------------- dates

constexpr long kDaysTo1899_12_30 = days_from_civil(1899, 12, 30);
static_assert(kDaysTo1899_12_30 == -25569);
constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958465.99999999;  // 9999-12-31 23:59:59.999


std::string date_to_text(DATE value) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(value, &st)) return {};
  char buf[48];
  int year = st.wYear, month = st.wMonth, day = st.wDay;
  std::string out;
  auto two = [&](int v) {
    buf[0] = static_cast<char>('0' + v / 10 % 10);
    buf[1] = static_cast<char>('0' + v % 10);
    out.append(buf, 2);
  };
  out += std::to_string(year / 1000 % 10) + std::to_string(year / 100 % 10);
  two(year % 100);
  out += '-';
  two(month);
  out += '-';
  two(day);
  if (st.wHour || st.wMinute || st.wSecond) {
    out += ' ';
    two(st.wHour);
    out += ':';
    two(st.wMinute);
    out += ':';
    two(st.wSecond);
  }
  return out;
}

// Reads up to max_digits digits at text[i]; false when there are none.
bool read_number(std::u16string_view text, std::size_t& i, int max_digits, int& value, int& count) {
  value = 0;
  count = 0;
  while (i < text.size() && is_digit(text[i]) && count < max_digits) {
    value = value * 10 + (text[i] - u'0');
    ++i;
    ++count;
  }
  return count > 0;
}

// ---------------------------------------------------------------- VARIANT helpers

BSTR alloc_bstr(std::string_view ascii) {
  BSTR b = SysAllocStringLen(nullptr, static_cast<ULONG>(ascii.size()));
  if (b == nullptr) return nullptr;
  for (std::size_t i = 0; i < ascii.size(); ++i) b[i] = static_cast<char16_t>(static_cast<unsigned char>(ascii[i]));
  return b;
}

bool is_integer_kind(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8:
      return true;
    default:
      return false;
  }
}

// The exact decimal of a number-like value (integers, booleans, currency, decimals, reals by their shortest text,
// strings by the number grammar).
HRESULT value_to_decimal(const VARIANT& v, DECIMAL& out) {
  switch (v.vt) {
    case VT_I1: return integer_to_decimal(v.cVal < 0, static_cast<std::uint64_t>(v.cVal < 0 ? -v.cVal : v.cVal), out);
    case VT_I2: return integer_to_decimal(v.iVal < 0, static_cast<std::uint64_t>(v.iVal < 0 ? -v.iVal : v.iVal), out);
    case VT_BOOL: return integer_to_decimal(v.boolVal < 0, static_cast<std::uint64_t>(v.boolVal < 0 ? -v.boolVal : v.boolVal), out);
    case VT_I4:
    case VT_INT: {
      std::int64_t x = v.lVal;
      return integer_to_decimal(x < 0, static_cast<std::uint64_t>(x < 0 ? -x : x), out);
    }
    case VT_I8: {
      std::int64_t x = v.llVal;
      std::uint64_t mag = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
      return integer_to_decimal(x < 0, mag, out);
    }
    case VT_UI1: return integer_to_decimal(false, v.bVal, out);
    case VT_UI2: return integer_to_decimal(false, v.uiVal, out);
    case VT_UI4:
    case VT_UINT: return integer_to_decimal(false, v.ulVal, out);
    case VT_UI8: return integer_to_decimal(false, v.ullVal, out);
    case VT_CY: {
      std::int64_t x = v.cyVal.int64;
      std::uint64_t mag = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
      integer_to_decimal(x < 0, mag, out);
      out.scale = 4;
      return S_OK;
    }
    case VT_DECIMAL: out = v.decVal; return S_OK;
    case VT_R4:
    case VT_R8: {
      double d = v.vt == VT_R4 ? static_cast<double>(v.fltVal) : v.dblVal;
      if (!std::isfinite(d)) return DISP_E_OVERFLOW;
      std::string text = v.vt == VT_R4 ? float_to_text(v.fltVal) : double_to_text(d);
      std::u16string wide(text.begin(), text.end());
      return VarDecFromStr(wide.c_str(), LCID_ENGLISH_US, 0, &out);
    }
    case VT_BSTR:
      if (v.bstrVal == nullptr) return DISP_E_TYPEMISMATCH;
      return VarDecFromStr(v.bstrVal, LCID_ENGLISH_US, 0, &out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT integer_into(const DECIMAL& d, VARTYPE vt, VARIANT& out) {
  bool negative = false;
  std::uint64_t mag = 0;
  if (!decimal_to_integer(d, negative, mag)) return DISP_E_OVERFLOW;
  // Signed range check through a 128-bit value.
  __int128 x = negative ? -static_cast<__int128>(mag) : static_cast<__int128>(mag);
  auto fits = [&](__int128 lo, __int128 hi) { return x >= lo && x <= hi; };
  out.vt = vt;
  switch (vt) {
    case VT_I1: if (!fits(INT8_MIN, INT8_MAX)) return DISP_E_OVERFLOW; out.cVal = static_cast<std::int8_t>(x); break;
    case VT_UI1: if (!fits(0, UINT8_MAX)) return DISP_E_OVERFLOW; out.bVal = static_cast<std::uint8_t>(x); break;
    case VT_I2: if (!fits(INT16_MIN, INT16_MAX)) return DISP_E_OVERFLOW; out.iVal = static_cast<std::int16_t>(x); break;
    case VT_UI2: if (!fits(0, UINT16_MAX)) return DISP_E_OVERFLOW; out.uiVal = static_cast<std::uint16_t>(x); break;
    case VT_I4:
    case VT_INT: if (!fits(INT32_MIN, INT32_MAX)) return DISP_E_OVERFLOW; out.lVal = static_cast<std::int32_t>(x); break;
    case VT_UI4:
    case VT_UINT: if (!fits(0, UINT32_MAX)) return DISP_E_OVERFLOW; out.ulVal = static_cast<std::uint32_t>(x); break;
    case VT_I8: if (!fits(INT64_MIN, INT64_MAX)) return DISP_E_OVERFLOW; out.llVal = static_cast<std::int64_t>(x); break;
    case VT_UI8: if (!fits(0, UINT64_MAX)) return DISP_E_OVERFLOW; out.ullVal = static_cast<std::uint64_t>(x); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Strict real reading of a whole text by the number grammar.
HRESULT real_from_text(const OLECHAR* text, double& out) {
  std::u16string_view view(text);
  decimal_text t;
  if (!parse_decimal_text(view, t)) return DISP_E_TYPEMISMATCH;
  if (t.digits.empty()) {
    out = t.negative ? -0.0 : 0.0;
    return S_OK;
  }
  std::string s = t.digits + "e" + std::to_string(t.exponent);
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    long magnitude = static_cast<long>(t.digits.size()) - 1 + t.exponent;
    if (magnitude > 0) return DISP_E_OVERFLOW;
    v = 0.0;
  }
  out = t.negative ? -v : v;
  return S_OK;
}

HRESULT to_bstr(const VARIANT& src, VARIANT& out) {
  std::string text;
  switch (src.vt) {
    case VT_R4: text = float_to_text(src.fltVal); break;
    case VT_R8: text = double_to_text(src.dblVal); break;
    case VT_DATE:
      text = date_to_text(src.date);
      if (text.empty()) return DISP_E_OVERFLOW;
      break;
    case VT_BOOL: text = src.boolVal ? "-1" : "0"; break;
    default: {
      DECIMAL d{};
      HRESULT hr = value_to_decimal(src, d);
      if (FAILED(hr)) return hr;
      text = decimal_to_text(d);
    }
  }
  BSTR b = alloc_bstr(text);
  if (b == nullptr) return E_OUTOFMEMORY;
  out.vt = VT_BSTR;
  out.bstrVal = b;
  return S_OK;
}

bool ascii_iequal(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(b[i])) return false;
  }
  return true;
}

// The conversion itself into a fresh VARIANT; the caller replaces dest only on success.
HRESULT change_type(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  VariantInit(&out);
  if (src.vt == vt) return VariantCopy(&out, &src);
  if (vt == VT_BSTR) return to_bstr(src, out);
  if (src.vt == VT_EMPTY || src.vt == VT_NULL || src.vt == VT_ERROR || (src.vt & VT_ARRAY) != 0) {
    return DISP_E_TYPEMISMATCH;
  }
  if (src.vt == VT_DATE) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_R4:
    case VT_R8: {
      double d = 0;
      if (src.vt == VT_BSTR) {
        if (src.bstrVal == nullptr) return DISP_E_TYPEMISMATCH;
        HRESULT hr = real_from_text(src.bstrVal, d);
        if (FAILED(hr)) return hr;
      } else if (src.vt == VT_R4) {
        d = static_cast<double>(src.fltVal);
      } else {
        DECIMAL dec{};
        HRESULT hr = value_to_decimal(src, dec);
        if (FAILED(hr)) return hr;
        d = decimal_to_double(dec);
      }
      if (vt == VT_R4) {
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
          return DISP_E_OVERFLOW;
        }
        out.fltVal = static_cast<float>(d);
      } else {
        out.dblVal = d;
      }
      out.vt = vt;
      return S_OK;
    }
    case VT_BOOL: {
      if (src.vt == VT_BSTR && src.bstrVal != nullptr) {
        std::u16string_view text(src.bstrVal);
        while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
        while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
        if (ascii_iequal(text, "true")) {
          out.vt = VT_BOOL;
          out.boolVal = VARIANT_TRUE;
          return S_OK;
        }
        if (ascii_iequal(text, "false")) {
          out.vt = VT_BOOL;
          out.boolVal = VARIANT_FALSE;
          return S_OK;
        }
      }
      double d = 0;
      if (src.vt == VT_R4 || src.vt == VT_R8) {
        d = src.vt == VT_R4 ? static_cast<double>(src.fltVal) : src.dblVal;
      } else if (src.vt == VT_BSTR) {
        if (src.bstrVal == nullptr) return DISP_E_TYPEMISMATCH;
        HRESULT hr = real_from_text(src.bstrVal, d);
        if (FAILED(hr)) return hr;
      } else {
        DECIMAL dec{};
        HRESULT hr = value_to_decimal(src, dec);
        if (FAILED(hr)) return hr;
        d = mantissa_of(dec).is_zero() ? 0.0 : 1.0;
      }
      out.vt = VT_BOOL;
      out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_DATE: {
      if (src.vt != VT_BSTR || src.bstrVal == nullptr) return DISP_E_TYPEMISMATCH;
      DATE d = 0;
      HRESULT hr = VarDateFromStr(src.bstrVal, LCID_ENGLISH_US, 0, &d);
      if (FAILED(hr)) return hr;
      out.vt = VT_DATE;
      out.date = d;
      return S_OK;
    }
    default:
      break;
  }
  if (vt != VT_CY && vt != VT_DECIMAL && !is_integer_kind(vt)) return DISP_E_TYPEMISMATCH;
  DECIMAL dec{};
  HRESULT hr = value_to_decimal(src, dec);
  if (FAILED(hr)) return hr;
  if (vt == VT_DECIMAL) {
    out.vt = VT_DECIMAL;
    out.decVal = dec;
    return S_OK;
  }
  if (vt == VT_CY) {
    // Ten-thousandths, rounded half to even.
    DECIMAL scaled = dec;
    scaled.scale = static_cast<std::int16_t>(dec.scale - 4);
    VARIANT tmp;
    VariantInit(&tmp);
    hr = integer_into(scaled, VT_I8, tmp);
    if (FAILED(hr)) return hr;
    out.vt = VT_CY;
    out.cyVal.int64 = tmp.llVal;
    return S_OK;
  }
  return integer_into(dec, vt, out);
}

constexpr ULONG kBstrMax = 0x3FFFFFFFu;

}  // namespace

// ---------------------------------------------------------------- VARIANT lifecycle

void VariantInit(VARIANT* v) {
  std::memset(static_cast<void*>(v), 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_POINTER;
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if ((v->vt & VT_ARRAY) != 0) {
    if (v->parray != nullptr) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_POINTER;
  if (dest == src) return S_OK;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  if (src->vt == VT_BSTR) {
    BSTR copy = nullptr;
    if (src->bstrVal != nullptr) {
      copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    dest->vt = VT_BSTR;
    dest->bstrVal = copy;
    return S_OK;
  }
  if ((src->vt & VT_ARRAY) != 0) {
    SAFEARRAY* copy = nullptr;
    if (src->parray != nullptr) {
      hr = SafeArrayCopy(src->parray, &copy);
      if (FAILED(hr)) return hr;
    }
    dest->vt = src->vt;
    dest->parray = copy;
    return S_OK;
  }
  std::memcpy(static_cast<void*>(dest), static_cast<const void*>(src), sizeof *dest);
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t /*flags*/, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_POINTER;
  VARIANT out;
  HRESULT hr = change_type(*src, vt, out);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  HRESULT clear = VariantClear(dest);  // dest may be src: src is no longer needed
  if (FAILED(clear)) {
    VariantClear(&out);
    return clear;
  }
  std::memcpy(static_cast<void*>(dest), static_cast<const void*>(&out), sizeof out);
  return S_OK;
}

// ---------------------------------------------------------------- BSTR

// Layout: a ULONG byte length, then the characters and a terminating NUL, as on Windows.
BSTR SysAllocStringLen(const OLECHAR* text, ULONG length) {
  if (length > kBstrMax) return nullptr;
  const std::size_t bytes = sizeof(ULONG) + (static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR);
  void* block = ::operator new(bytes, std::nothrow);
  if (block == nullptr) return nullptr;
  auto* header = static_cast<ULONG*>(block);
  *header = length * static_cast<ULONG>(sizeof(OLECHAR));
  BSTR chars = reinterpret_cast<BSTR>(header + 1);
  if (text != nullptr) {
    std::memcpy(chars, text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
  } else {
    std::memset(chars, 0, static_cast<std::size_t>(length) * sizeof(OLECHAR));
  }
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<ULONG>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  ::operator delete(reinterpret_cast<ULONG*>(text) - 1);
}

ULONG SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  return *(reinterpret_cast<const ULONG*>(text) - 1) / static_cast<ULONG>(sizeof(OLECHAR));
}

// ---------------------------------------------------------------- SAFEARRAY

SAFEARRAY* SafeArrayCreate(VARTYPE vt, ULONG dims, const SAFEARRAYBOUND* bounds) {
  if (vt != VT_UI1 || dims == 0 || bounds == nullptr) return nullptr;
  std::size_t total = 1;
  for (ULONG i = 0; i < dims; ++i) {
    if (bounds[i].cElements != 0 && total > SIZE_MAX / bounds[i].cElements) return nullptr;
    total *= bounds[i].cElements;
  }
  auto* array = new (std::nothrow) SAFEARRAY;
  if (array == nullptr) return nullptr;
  try {
    array->bounds.assign(bounds, bounds + dims);
    array->data.assign(total, 0);
  } catch (const std::bad_alloc&) {
    delete array;
    return nullptr;
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lower_bound, ULONG count) {
  SAFEARRAYBOUND bound{count, lower_bound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* new_bound) {
  if (array == nullptr || new_bound == nullptr) return E_INVALIDARG;
  if (array->locks != 0) return DISP_E_ARRAYISLOCKED;
  std::size_t others = 1;
  for (std::size_t i = 0; i + 1 < array->bounds.size(); ++i) others *= array->bounds[i].cElements;
  try {
    array->data.resize(others * new_bound->cElements, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  array->bounds.back() = *new_bound;
  return S_OK;
}

ULONG SafeArrayGetDim(const SAFEARRAY* array) {
  return array == nullptr ? 0 : static_cast<ULONG>(array->bounds.size());
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, ULONG dim, std::int32_t* lower) {
  if (array == nullptr || lower == nullptr) return E_INVALIDARG;
  if (dim == 0 || dim > array->bounds.size()) return DISP_E_BADINDEX;
  *lower = array->bounds[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, ULONG dim, std::int32_t* upper) {
  if (array == nullptr || upper == nullptr) return E_INVALIDARG;
  if (dim == 0 || dim > array->bounds.size()) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = array->bounds[dim - 1];
  *upper = static_cast<std::int32_t>(static_cast<std::int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) return E_INVALIDARG;
  ++array->locks;
  *data = array->data.data();
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  if (array->locks == 0) return E_INVALIDARG;
  --array->locks;
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy) {
  if (array == nullptr || copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  auto* out = new (std::nothrow) SAFEARRAY;
  if (out == nullptr) return E_OUTOFMEMORY;
  try {
    out->bounds = array->bounds;
    out->data = array->data;
  } catch (const std::bad_alloc&) {
    delete out;
    return E_OUTOFMEMORY;
  }
  *copy = out;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  if (array->locks != 0) return DISP_E_ARRAYISLOCKED;
  delete array;
  return S_OK;
}

// ---------------------------------------------------------------- conversions

std::string VarDecText(const DECIMAL& value) { return decimal_to_text(value); }

HRESULT VarBstrFromDec(const DECIMAL* value, LCID, ULONG, BSTR* out) {
  if (value == nullptr || out == nullptr) return E_INVALIDARG;
  *out = alloc_bstr(decimal_to_text(*value));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT VarBstrFromCy(CY value, LCID lcid, ULONG flags, BSTR* out) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_CY;
  v.cyVal = value;
  DECIMAL d{};
  value_to_decimal(v, d);
  return VarBstrFromDec(&d, lcid, flags, out);
}

HRESULT VarDecFromStr(const OLECHAR* text, LCID, ULONG, DECIMAL* out) {
  if (text == nullptr || out == nullptr) return E_INVALIDARG;
  decimal_text t;
  if (!parse_decimal_text(text, t)) return DISP_E_TYPEMISMATCH;
  DECIMAL d{};
  HRESULT hr = decimal_from_text(t, d);
  if (FAILED(hr)) return hr;
  *out = d;
  return S_OK;
}

HRESULT VarCyFromStr(const OLECHAR* text, LCID, ULONG, CY* out) {
  if (text == nullptr || out == nullptr) return E_INVALIDARG;
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = const_cast<BSTR>(text);  // read only; not freed
  VARIANT result;
  HRESULT hr = change_type(src, VT_CY, result);
  if (FAILED(hr)) return hr;
  *out = result.cyVal;
  return S_OK;
}

HRESULT VarR8FromCy(CY value, double* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<double>(value.int64) / 10000.0;
  return S_OK;
}

HRESULT VarR8FromDec(const DECIMAL* value, double* out) {
  if (value == nullptr || out == nullptr) return E_INVALIDARG;
  *out = decimal_to_double(*value);
  return S_OK;
}

int SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out) {
  if (time == nullptr || out == nullptr) return 0;
  const SYSTEMTIME& t = *time;
  if (t.wYear < 100 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > days_in_month(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999) {
    return 0;
  }
  long days = days_from_civil(t.wYear, t.wMonth, t.wDay) - kDaysTo1899_12_30;
  double fraction = (t.wHour * 3600000.0 + t.wMinute * 60000.0 + t.wSecond * 1000.0 + t.wMilliseconds) / 86400000.0;
  // Before the epoch the whole part counts down while the time of day still counts up.
  *out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return 1;
}

int VariantTimeToSystemTime(DATE value, SYSTEMTIME* out) {
  if (out == nullptr || !(value >= kMinDate && value <= kMaxDate)) return 0;
  double whole = std::trunc(value);
  long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
  long days = static_cast<long>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += value >= 0 ? 1 : -1;
  }
  long y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days + kDaysTo1899_12_30, y, m, d);
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(m);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wDayOfWeek = static_cast<std::uint16_t>(((days + kDaysTo1899_12_30) % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<std::uint16_t>(ms / 3600000);
  st.wMinute = static_cast<std::uint16_t>(ms / 60000 % 60);
  st.wSecond = static_cast<std::uint16_t>(ms / 1000 % 60);
  st.wMilliseconds = static_cast<std::uint16_t>(ms % 1000);
  *out = st;
  return 1;
}

HRESULT VarDateFromStr(const OLECHAR* text, LCID, ULONG, DATE* out) {
  if (text == nullptr || out == nullptr) return E_INVALIDARG;
  std::u16string_view s(text);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  std::size_t i = 0;
  int a = 0, b = 0, c = 0, na = 0, nb = 0, nc = 0;
  if (!read_number(s, i, 4, a, na) || i >= s.size() || (s[i] != u'-' && s[i] != u'/')) return DISP_E_TYPEMISMATCH;
  const char16_t sep = s[i++];
  if (!read_number(s, i, 2, b, nb) || i >= s.size() || s[i] != sep) return DISP_E_TYPEMISMATCH;
  ++i;
  if (!read_number(s, i, 4, c, nc)) return DISP_E_TYPEMISMATCH;
  SYSTEMTIME st{};
  if (na == 4 && nc <= 2) {  // year first
    st.wYear = static_cast<std::uint16_t>(a);
    st.wMonth = static_cast<std::uint16_t>(b);
    st.wDay = static_cast<std::uint16_t>(c);
  } else if (sep == u'/' && na <= 2 && nc == 4) {  // United States month/day/year
    st.wYear = static_cast<std::uint16_t>(c);
    st.wMonth = static_cast<std::uint16_t>(a);
    st.wDay = static_cast<std::uint16_t>(b);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  if (i < s.size()) {
    if (s[i] != u' ') return DISP_E_TYPEMISMATCH;
    while (i < s.size() && s[i] == u' ') ++i;
    int h = 0, m = 0, sec = 0, nh = 0, nm = 0, ns = 0;
    if (!read_number(s, i, 2, h, nh) || i >= s.size() || s[i] != u':') return DISP_E_TYPEMISMATCH;
    ++i;
    if (!read_number(s, i, 2, m, nm) || nm != 2) return DISP_E_TYPEMISMATCH;
    if (i < s.size()) {
      if (s[i] != u':') return DISP_E_TYPEMISMATCH;
      ++i;
      if (!read_number(s, i, 2, sec, ns) || ns != 2) return DISP_E_TYPEMISMATCH;
    }
    if (i != s.size()) return DISP_E_TYPEMISMATCH;  // fractions of a second and anything else
    st.wHour = static_cast<std::uint16_t>(h);
    st.wMinute = static_cast<std::uint16_t>(m);
    st.wSecond = static_cast<std::uint16_t>(sec);
  }
  DATE d = 0;
  if (!SystemTimeToVariantTime(&st, &d)) return DISP_E_TYPEMISMATCH;
  *out = d;
  return S_OK;
}

// ---------------------------------------------------------------- C library number readers

namespace {

bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Sign and magnitude of the leading integer, saturated at 2^64 - 1; false when there are no digits.
bool leading_magnitude(std::string_view text, bool& negative, std::uint64_t& magnitude, bool& overflow) {
  std::size_t i = 0;
  while (i < text.size() && c_space(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  magnitude = 0;
  overflow = false;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) {
      overflow = true;
    } else if (!overflow) {
      magnitude = magnitude * 10 + digit;
    }
  }
  return any;
}

}  // namespace

std::int32_t var_atoi(std::string_view text) {
  std::int64_t v = var_atoi64(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::int64_t var_atoi64(std::string_view text) {
  bool negative = false, overflow = false;
  std::uint64_t mag = 0;
  if (!leading_magnitude(text, negative, mag, overflow)) return 0;
  if (negative) {
    if (overflow || mag > static_cast<std::uint64_t>(INT64_MAX) + 1) return INT64_MIN;
    return static_cast<std::int64_t>(0 - mag);
  }
  if (overflow || mag > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(mag);
}

bool var_leading_integer(std::string_view text, bool& negative, std::string& digits) {
  std::size_t i = 0;
  while (i < text.size() && c_space(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  digits.clear();
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    if (digits.empty() && text[i] == '0') continue;
    digits.push_back(text[i]);
  }
  if (!any) return false;
  if (digits.empty()) {
    digits.push_back('0');
    negative = false;
  }
  return true;
}

double var_atof(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return 0.0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  double v = 0;
  std::from_chars_result res{};
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    res = std::from_chars(first + 2, last, v, std::chars_format::hex);
    if (res.ec == std::errc::invalid_argument) return negative ? -0.0 : 0.0;  // atof reads the "0"
  } else {
    res = std::from_chars(first, last, v, std::chars_format::general);
  }
  if (res.ec == std::errc::invalid_argument) return 0.0;
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the power of ten of the leading digit.
    std::string_view num(first, static_cast<std::size_t>(res.ptr - first));
    long int_digits = 0, leading_frac_zeros = 0;
    bool seen_nonzero = false, in_frac = false;
    std::size_t k = 0;
    for (; k < num.size(); ++k) {
      char ch = num[k];
      if (ch == '.') {
        in_frac = true;
      } else if (ch >= '0' && ch <= '9') {
        if (!in_frac) {
          if (ch != '0' || seen_nonzero) ++int_digits;
        } else if (!seen_nonzero && ch == '0' && int_digits == 0) {
          ++leading_frac_zeros;
        }
        if (ch != '0') seen_nonzero = true;
      } else {
        break;
      }
    }
    long exp = 0;
    if (k < num.size() && (num[k] == 'e' || num[k] == 'E')) exp = static_cast<long>(var_atoi64(num.substr(k + 1)));
    long magnitude = (int_digits > 0 ? int_digits - 1 : -(leading_frac_zeros + 1)) + exp;
    v = magnitude > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -v : v;
}
