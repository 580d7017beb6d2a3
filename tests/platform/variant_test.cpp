// Tests of the OLE Automation value layer: exact decimals and currency, type changes, serial dates, the fixed
// date forms, strings, byte arrays and the locale-free C number readers.
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

std::string to_utf8_ascii(BSTR b) {
  std::string out;
  for (ULONG i = 0; i < SysStringLen(b); ++i) out.push_back(static_cast<char>(b[i]));
  return out;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Parses with VarDecFromStr and prints with VarBstrFromDec; returns the text or "ERR:<hex>".
std::string decimal_round_trip(const std::string& text) {
  DECIMAL d{};
  HRESULT hr = VarDecFromStr(wide(text).c_str(), LCID_ENGLISH_US, 0, &d);
  if (FAILED(hr)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "ERR:%08X", static_cast<unsigned>(hr));
    return buf;
  }
  BSTR b = nullptr;
  EXPECT_EQ(VarBstrFromDec(&d, LOCALE_USER_DEFAULT, 0, &b), S_OK);
  std::string out = to_utf8_ascii(b);
  SysFreeString(b);
  return out;
}

std::string currency_round_trip(const std::string& text) {
  CY cy{};
  HRESULT hr = VarCyFromStr(wide(text).c_str(), LCID_ENGLISH_US, 0, &cy);
  if (FAILED(hr)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "ERR:%08X", static_cast<unsigned>(hr));
    return buf;
  }
  BSTR b = nullptr;
  EXPECT_EQ(VarBstrFromCy(cy, LOCALE_USER_DEFAULT, 0, &b), S_OK);
  std::string out = to_utf8_ascii(b);
  SysFreeString(b);
  return out;
}

const std::string kMismatch = "ERR:80020005";
const std::string kOverflow = "ERR:8002000A";

struct text_case {
  const char* input;
  std::string expected;
};

TEST(VariantDecimal, TextRoundTripKeepsEveryDigit) {
  const text_case cases[] = {
      {"12.345", "12.345"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"5.", "5"},
      {"+7", "7"},
      {" 1.50 ", "1.5"},
      {"-0", "0"},
      {"-0.000", "0"},
      {"0.0009", "0.0009"},
      {"1.5E+10", "15000000000"},
      {"1e-3", "0.001"},
      {"100", "100"},
      // 38 digits in every position of the point
      {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"-1234567890123456789012345678.9012345678", "-1234567890123456789012345678.9012345678"},
      {"0.00000000000000000000000000000000000001", "0.00000000000000000000000000000000000001"},
      {"0.12345678901234567890123456789012345678", "0.12345678901234567890123456789012345678"},
      // Oracle's 40-digit results and its exponent range
      {"0.3333333333333333333333333333333333333333", "0.3333333333333333333333333333333333333333"},
      {"1E+125", "1" + std::string(125, '0')},
      {"-1E-130", "-0." + std::string(129, '0') + "1"},
      // not numbers, or numbers too wide
      {"", kMismatch},
      {"abc", kMismatch},
      {"1.2.3", kMismatch},
      {"1e", kMismatch},
      {"12 34", kMismatch},
      {"--1", kMismatch},
      {".", kMismatch},
      {"1e999", kOverflow},
      {"123456789012345678901234567890123456789012345678901234567890", kOverflow},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_round_trip(c.input), c.expected) << "input '" << c.input << "'";
}

TEST(VariantDecimal, ToDoubleIsCorrectlyRounded) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {{"0.1", 0.1}, {"-123.456", -123.456}, {"1E+125", 1e125}, {"0", 0.0},
               {"12345678901234567890123456789012345678", 12345678901234567890123456789012345678.0}};
  for (const auto& c : cases) {
    DECIMAL d{};
    ASSERT_EQ(VarDecFromStr(wide(c.text).c_str(), 0, 0, &d), S_OK) << c.text;
    double v = -1;
    ASSERT_EQ(VarR8FromDec(&d, &v), S_OK) << c.text;
    EXPECT_EQ(v, c.expected) << c.text;
  }
}

TEST(VariantCurrency, TextRoundTripAndRounding) {
  const text_case cases[] = {
      {"12.50", "12.5"},
      {"-1.5", "-1.5"},
      {"0.0009", "0.0009"},
      {"0", "0"},
      {"922337203685477.5807", "922337203685477.5807"},
      {"-922337203685477.5808", "-922337203685477.5808"},
      {"922337203685477.5808", kOverflow},
      {"0.00005", "0"},      // half to even: down to 0.0000
      {"0.00015", "0.0002"}, // half to even: up to 0.0002
      {"0.00016", "0.0002"},
      {"1e2", "100"},
      {"12,50", kMismatch},  // callers turn ',' into '.' first
      {"abc", kMismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(currency_round_trip(c.input), c.expected) << "input '" << c.input << "'";

  double v = 0;
  ASSERT_EQ(VarR8FromCy(CY{125000}, &v), S_OK);
  EXPECT_EQ(v, 12.5);
}

// VariantChangeType from a string to each kind: the value read, or the failure.
TEST(VariantChangeType, FromStringToEachKind) {
  const struct {
    const char* text;
    VARTYPE vt;
    HRESULT hr;
    long long expected;  // integer reading of the result when hr is S_OK
  } cases[] = {
      {"42", VT_I4, S_OK, 42},
      {" -7 ", VT_INT, S_OK, -7},
      {"1.5", VT_INT, S_OK, 2},
      {"2.5", VT_INT, S_OK, 2},  // half to even
      {"4294967295", VT_UINT, S_OK, 4294967295LL},
      {"-1", VT_UI4, DISP_E_OVERFLOW, 0},
      {"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
      {"-128", VT_I1, S_OK, -128},
      {"128", VT_I1, DISP_E_OVERFLOW, 0},
      {"255", VT_UI1, S_OK, 255},
      {"-9223372036854775808", VT_I8, S_OK, INT64_MIN},
      {"abc", VT_INT, DISP_E_TYPEMISMATCH, 0},
      {"12abc", VT_UINT, DISP_E_TYPEMISMATCH, 0},
      {"x", VT_EMPTY, DISP_E_TYPEMISMATCH, 0},
      {"x", VT_NULL, DISP_E_TYPEMISMATCH, 0},
      {"x", VT_ERROR, DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& c : cases) {
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(wide(c.text).c_str());
    VARIANT dst;
    VariantInit(&dst);
    HRESULT hr = VariantChangeType(&dst, &src, 0, c.vt);
    EXPECT_EQ(hr, c.hr) << "'" << c.text << "' to " << c.vt;
    if (hr == S_OK) {
      EXPECT_EQ(dst.vt, c.vt) << c.text;
      long long got = 0;
      switch (c.vt) {
        case VT_I1: got = dst.cVal; break;
        case VT_UI1: got = dst.bVal; break;
        case VT_I4: case VT_INT: got = dst.lVal; break;
        case VT_UI4: case VT_UINT: got = dst.ulVal; break;
        case VT_I8: got = dst.llVal; break;
        default: ADD_FAILURE() << "unexpected kind"; break;
      }
      EXPECT_EQ(got, c.expected) << "'" << c.text << "' to " << c.vt;
    } else {
      EXPECT_EQ(dst.vt, VT_EMPTY) << "a failed change leaves the destination untouched: " << c.text;
    }
    VariantClear(&src);
    VariantClear(&dst);
  }
}

TEST(VariantChangeType, ValuesToStringAndInPlace) {
  const struct {
    VARIANT v;
    const char* expected;
  } cases[] = {
      {[] { VARIANT v; VariantInit(&v); v.vt = VT_R8; v.dblVal = 1.5; return v; }(), "1.5"},
      {[] { VARIANT v; VariantInit(&v); v.vt = VT_R4; v.fltVal = 0.1f; return v; }(), "0.1"},
      {[] { VARIANT v; VariantInit(&v); v.vt = VT_BOOL; v.boolVal = VARIANT_TRUE; return v; }(), "-1"},
      {[] { VARIANT v; VariantInit(&v); v.vt = VT_I8; v.llVal = INT64_MIN; return v; }(), "-9223372036854775808"},
      {[] { VARIANT v; VariantInit(&v); v.vt = VT_UI8; v.ullVal = UINT64_MAX; return v; }(), "18446744073709551615"},
      {[] { VARIANT v; VariantInit(&v); v.vt = VT_CY; v.cyVal.int64 = -5; return v; }(), "-0.0005"},
      {[] { VARIANT v; VariantInit(&v); v.vt = VT_DATE; v.date = 36526.5; return v; }(), "2000-01-01 12:00:00"},
  };
  for (const auto& c : cases) {
    VARIANT v = c.v;
    // In place: the destination is the source.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK) << c.expected;
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(to_utf8_ascii(v.bstrVal), c.expected);
    VariantClear(&v);
  }
}

TEST(VariantDate, SerialNumbersMatchOleAutomation) {
  const struct {
    SYSTEMTIME st;
    double serial;
  } cases[] = {
      {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 1, 0, 1, 0, 0, 0, 0}, 2.0},
      {{2000, 1, 0, 1, 0, 0, 0, 0}, 36526.0},
      {{2000, 1, 0, 1, 18, 0, 0, 0}, 36526.75},
      {{1899, 12, 0, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the time still counts forward
      {{100, 1, 0, 1, 0, 0, 0, 0}, -657434.0},
  };
  for (const auto& c : cases) {
    DATE d = 1e9;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &d)) << c.serial;
    EXPECT_DOUBLE_EQ(d, c.serial);
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(d, &back)) << c.serial;
    EXPECT_EQ(back.wYear, c.st.wYear) << c.serial;
    EXPECT_EQ(back.wMonth, c.st.wMonth) << c.serial;
    EXPECT_EQ(back.wDay, c.st.wDay) << c.serial;
    EXPECT_EQ(back.wHour, c.st.wHour) << c.serial;
  }
  SYSTEMTIME ms{2019, 12, 0, 31, 23, 59, 58, 250};
  DATE d = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&ms, &d));
  SYSTEMTIME back{};
  ASSERT_TRUE(VariantTimeToSystemTime(d, &back));
  EXPECT_EQ(back.wSecond, 58);
  EXPECT_EQ(back.wMilliseconds, 250);

  const SYSTEMTIME bad[] = {
      {99, 1, 0, 1, 0, 0, 0, 0}, {2019, 13, 0, 1, 0, 0, 0, 0}, {2019, 2, 0, 29, 0, 0, 0, 0},
      {2019, 1, 0, 0, 0, 0, 0, 0}, {2019, 1, 0, 1, 24, 0, 0, 0}, {10000, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const auto& st : bad) {
    EXPECT_FALSE(SystemTimeToVariantTime(&st, &d)) << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour;
  }
}

TEST(VariantDate, FixedTextForms) {
  const struct {
    const char* text;
    bool accepted;
    SYSTEMTIME st;
  } cases[] = {
      {"2020-12-31", true, {2020, 12, 0, 31, 0, 0, 0, 0}},
      {"2020/12/31 10:20", true, {2020, 12, 0, 31, 10, 20, 0, 0}},
      {"2020-12-31 10:20:30", true, {2020, 12, 0, 31, 10, 20, 30, 0}},
      {"12/31/2020", true, {2020, 12, 0, 31, 0, 0, 0, 0}},
      {"  1/2/2020 7:05 ", true, {2020, 1, 0, 2, 7, 5, 0, 0}},
      {"2020-12-31 10:20:30.5", false, {}},  // the fraction would be lost
      {"31-12-2020", false, {}},              // day first is left to the patterns
      {"20-12-31", false, {}},                // two-digit years are left to the patterns
      {"2020-13-01", false, {}},
      {"2021-02-29", false, {}},
      {"2020-12-31T10:20", false, {}},
      {"10:20", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    DATE d = 0;
    HRESULT hr = VarDateFromStr(wide(c.text).c_str(), LCID_ENGLISH_US, 0, &d);
    EXPECT_EQ(SUCCEEDED(hr), c.accepted) << "'" << c.text << "'";
    if (!c.accepted || FAILED(hr)) continue;
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(d, &st));
    EXPECT_EQ(st.wYear, c.st.wYear) << c.text;
    EXPECT_EQ(st.wMonth, c.st.wMonth) << c.text;
    EXPECT_EQ(st.wDay, c.st.wDay) << c.text;
    EXPECT_EQ(st.wHour, c.st.wHour) << c.text;
    EXPECT_EQ(st.wMinute, c.st.wMinute) << c.text;
    EXPECT_EQ(st.wSecond, c.st.wSecond) << c.text;
  }
}

TEST(VariantString, LengthCarriesEmbeddedNulAndCopiesAreDeep) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[3], 0) << "terminated after its length";
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);

  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  ASSERT_NE(copy.bstrVal, v.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal, SysStringLen(copy.bstrVal)), std::u16string(text, 3));
  VariantClear(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(copy.bstrVal[2], u'b') << "the copy outlives the original";
  VariantClear(&copy);
}

TEST(VariantArray, RedimKeepsLowerBoundAndLeadingBytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 5, 3);
  ASSERT_NE(a, nullptr);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  static_cast<unsigned char*>(data)[0] = 0xAB;
  static_cast<unsigned char*>(data)[2] = 0xCD;
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED) << "a locked array must not be freed";
  EXPECT_EQ(SafeArrayRedim(a, nullptr), E_INVALIDARG);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);

  std::int32_t lower = -1, upper = -1;
  SAFEARRAYBOUND keep{10, 5};
  ASSERT_EQ(SafeArrayRedim(a, &keep), S_OK);
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(upper, 14);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lower), DISP_E_BADINDEX);
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(static_cast<unsigned char*>(data)[0], 0xAB);
  EXPECT_EQ(static_cast<unsigned char*>(data)[2], 0xCD);
  EXPECT_EQ(static_cast<unsigned char*>(data)[9], 0) << "new bytes are zero";
  SafeArrayUnaccessData(a);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  ASSERT_EQ(SafeArrayAccessData(copy, &data), S_OK);
  static_cast<unsigned char*>(data)[0] = 0x11;
  SafeArrayUnaccessData(copy);
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(static_cast<unsigned char*>(data)[0], 0xAB) << "copies are deep";
  SafeArrayUnaccessData(a);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);

  SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
  EXPECT_EQ(upper, -1);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 1), nullptr) << "bytes only";
}

TEST(VariantReaders, CLibraryRulesWithoutLocale) {
  const struct {
    const char* text;
    std::int32_t atoi;
    std::int64_t atoi64;
  } ints[] = {
      {" -12abc", -12, -12},   {"+5", 5, 5},     {"abc", 0, 0},   {"", 0, 0},  {"- 5", 0, 0},
      {"99999999999", INT32_MAX, 99999999999LL}, {"-99999999999", INT32_MIN, -99999999999LL},
      {"99999999999999999999", INT32_MAX, INT64_MAX}, {"-9223372036854775808", INT32_MIN, INT64_MIN},
      {"-9223372036854775809", INT32_MIN, INT64_MIN},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(var_atoi(c.text), c.atoi) << "atoi '" << c.text << "'";
    EXPECT_EQ(var_atoi64(c.text), c.atoi64) << "atoi64 '" << c.text << "'";
  }

  const struct {
    const char* text;
    double expected;
  } reals[] = {
      {"1.5e3x", 1500.0}, {"  -.5", -0.5}, {"1.5", 1.5}, {"+2", 2.0},  {"abc", 0.0},
      {"+-5", 0.0},       {"0x1A", 26.0},  {"0xg", 0.0}, {"1e-999", 0.0}, {"7,5", 7.0},
  };
  for (const auto& c : reals) EXPECT_EQ(var_atof(c.text), c.expected) << "atof '" << c.text << "'";
  EXPECT_EQ(var_atof("1e999"), HUGE_VAL);
  EXPECT_EQ(var_atof("-1e999"), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(var_atof("nan")));
  EXPECT_EQ(var_atof("inf"), HUGE_VAL);

  const struct {
    const char* text;
    bool found;
    bool negative;
    const char* digits;
  } exact[] = {
      {"  -00123x", true, true, "123"},
      {"18446744073709551616", true, false, "18446744073709551616"},
      {"-0", true, false, "0"},
      {"x1", false, false, ""},
  };
  for (const auto& c : exact) {
    bool negative = false;
    std::string digits;
    EXPECT_EQ(var_leading_integer(c.text, negative, digits), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(negative, c.negative) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
  }
}

}  // namespace
