// Our stand-in for the OLE Automation value layer: VARIANT, BSTR, CURRENCY, DECIMAL, DATE and byte
// SAFEARRAYs, with the same VARTYPE numbers and function names, so that callers read as they would on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How this layer differs from Windows, on purpose:
// - DECIMAL has a 192-bit mantissa and a signed scale (value = mantissa * 10^-scale, scale -255..255), so every
//   Oracle NUMBER (up to 40 significant digits, exponents -130..125) is held exactly; Windows has 96 bits and 0..28.
// - Text conversions always use '.' as the decimal point and never depend on the C locale; the LCID arguments are
//   accepted for the callers' sake and ignored.
// - SAFEARRAYs hold unsigned bytes only (VT_UI1), the one element type the system uses.

using VARTYPE = std::uint16_t;
using HRESULT = std::int32_t;
using LCID = std::uint32_t;
using ULONG = std::uint32_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using VARIANT_BOOL = std::int16_t;
using DATE = double;  // days since 1899-12-30; the fraction is the time of day

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_LPWSTR = 31,
  VT_BLOB = 65,
  VT_BLOB_OBJECT = 70,
  VT_ARRAY = 0x2000,
};

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LCID_ENGLISH_US = 1033;

// Eight 16-bit fields as on Windows; the day of week is carried but never computed or read.
struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// Currency: a 64-bit integer of ten-thousandths.
struct CY {
  std::int64_t int64;
};

constexpr std::uint8_t DECIMAL_NEG = 0x80;
constexpr int DECIMAL_MAX_SCALE = 255;

// Exact decimal: (sign ? -1 : 1) * (Hi64:Mid64:Lo64) * 10^-scale. A negative scale means trailing zeros.
struct DECIMAL {
  std::int16_t scale;
  std::uint8_t sign;  // 0 or DECIMAL_NEG
  std::uint64_t Lo64;
  std::uint64_t Mid64;
  std::uint64_t Hi64;
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  std::int32_t lLbound;
};

// A byte array of one or more dimensions. Create and release it only through the SafeArray functions.
struct SAFEARRAY {
  std::vector<SAFEARRAYBOUND> bounds;  // one entry per dimension
  std::vector<unsigned char> data;
  ULONG locks = 0;
};

struct VARIANT {
  VARTYPE vt;
  union {
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    std::int64_t llVal;
    std::uint64_t ullVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    SAFEARRAY* parray;
    DECIMAL decVal;
  };
};

// --- VARIANT lifecycle ---
void VariantInit(VARIANT* v);
// Frees what the value owns (string, array) and leaves VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy; dest is cleared first. On failure dest is left VT_EMPTY.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src to kind vt into dest (dest may be src). Supported: any kind to itself; numbers, currency,
// decimals, booleans and dates to VT_BSTR; VT_BSTR to every number kind, VT_CY, VT_DECIMAL, VT_BOOL and VT_DATE;
// numbers among themselves. Anything else gives DISP_E_TYPEMISMATCH; a value that does not fit DISP_E_OVERFLOW.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt);

// --- BSTR: a length-carrying UTF-16 buffer that may hold NUL characters ---
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, ULONG length);  // text may be null: uninitialised (zeroed) chars
void SysFreeString(BSTR text);
ULONG SysStringLen(BSTR text);

// --- SAFEARRAY of bytes ---
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lower_bound, ULONG count);  // vt must be VT_UI1
SAFEARRAY* SafeArrayCreate(VARTYPE vt, ULONG dims, const SAFEARRAYBOUND* bounds);
// Changes the element count of the last dimension, keeping its lower bound and the leading bytes.
HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* new_bound);
ULONG SafeArrayGetDim(const SAFEARRAY* array);
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, ULONG dim, std::int32_t* lower);  // dim counts from 1
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, ULONG dim, std::int32_t* upper);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy);
HRESULT SafeArrayDestroy(SAFEARRAY* array);

// --- Conversions ---
// Text forms: plain decimal notation, '-' sign, a '0' before the point below 1, no trailing fractional zeros,
// no grouping, no exponent. Negative zero prints "0".
HRESULT VarBstrFromCy(CY value, LCID lcid, ULONG flags, BSTR* out);
HRESULT VarBstrFromDec(const DECIMAL* value, LCID lcid, ULONG flags, BSTR* out);
// Number grammar: blanks, an optional sign, digits with an optional '.' fraction (".5" and "5." too), an optional
// exponent (E or e, sign, digits), blanks. Currency rounds half to even at four decimals.
HRESULT VarCyFromStr(const OLECHAR* text, LCID lcid, ULONG flags, CY* out);
HRESULT VarDecFromStr(const OLECHAR* text, LCID lcid, ULONG flags, DECIMAL* out);
HRESULT VarR8FromCy(CY value, double* out);
HRESULT VarR8FromDec(const DECIMAL* value, double* out);
// Fixed forms, independent of the machine's locale: "YYYY-MM-DD" or "YYYY/MM/DD" or "M/D/YYYY", each optionally
// followed by a blank and "hh:mm" or "hh:mm:ss"; the year has four digits; fractions of a second are refused.
HRESULT VarDateFromStr(const OLECHAR* text, LCID lcid, ULONG flags, DATE* out);
// Return non-zero on success. Years 100..9999, a real calendar day, hours 0..23, minutes and seconds 0..59;
// milliseconds are kept.
int SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out);
int VariantTimeToSystemTime(DATE value, SYSTEMTIME* out);

// --- Number readers of the C library, independent of the locale ---
// Leading blanks, an optional sign, decimal digits up to the first other character; no digits gives 0.
// atoi saturates to the 32-bit range, atoi64 to the 64-bit range (as MSVC's _atoi64 does).
std::int32_t var_atoi(std::string_view text);
std::int64_t var_atoi64(std::string_view text);
// Like atof in the C locale: the longest leading real number ('.' point, exponent, inf, nan); none gives 0.
double var_atof(std::string_view text);
// The leading decimal integer of a text, exactly: its sign and digits without leading zeros ("0" for zero).
// False when the text has no leading integer.
bool var_leading_integer(std::string_view text, bool& negative, std::string& digits);
