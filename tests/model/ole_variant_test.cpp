// Tests of ole_variant: values from text by kind and their text forms, construction, deep copies and moves,
// byte arrays, numeric values, the failure paths, and independence from the C locale.
#include "model/ole_variant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/number_literal.h"
#include "support/test_env.h"
#include "toolkit/tk_exception.h"

namespace {

constexpr VARTYPE kBytes = ole_variant::byte_array;

struct from_text_case {
  const char* text;
  VARTYPE asked;
  VARTYPE kind;
  std::string printed;
};

const from_text_case kFromText[] = {
    // empty texts
    {"", VT_I4, VT_EMPTY, ""},
    {"", VT_DECIMAL, VT_EMPTY, ""},
    {"", VT_BSTR, VT_BSTR, ""},
    // small integers: the leading integer, stored in the kind's width
    {"abc", VT_I4, VT_I4, "0"},
    {" 42xyz", VT_I4, VT_I4, "42"},
    {"-2147483648", VT_I4, VT_I4, "-2147483648"},
    {"300", VT_I1, VT_I1, "44"},
    {"200", VT_UI1, VT_UI1, "200"},
    {"70000", VT_I2, VT_I2, "4464"},
    {"65535", VT_UI2, VT_UI2, "65535"},
    {"-1", VT_UI4, VT_UI4, "4294967295"},
    {"4294967295", VT_UI4, VT_UI4, "4294967295"},
    // 64-bit integers, and wider ones keeping every digit
    {"9223372036854775807", VT_I8, VT_I8, "9223372036854775807"},
    {"-9223372036854775808", VT_I8, VT_I8, "-9223372036854775808"},
    {"12abc", VT_I8, VT_I8, "12"},
    {"abc", VT_I8, VT_I8, "0"},
    {"9223372036854775808", VT_I8, VT_DECIMAL, "9223372036854775808"},
    {"-9223372036854775809", VT_I8, VT_DECIMAL, "-9223372036854775809"},
    {"99999999999999999999", VT_I8, VT_DECIMAL, "99999999999999999999"},
    {"18446744073709551615", VT_UI8, VT_UI8, "18446744073709551615"},
    {"18446744073709551616", VT_UI8, VT_DECIMAL, "18446744073709551616"},
    {"-1", VT_UI8, VT_DECIMAL, "-1"},
    // reals
    {"1,5", VT_R8, VT_R8, "1.5000000000000000e+00"},
    {"1.5", VT_R4, VT_R4, "1.500000e+00"},
    {"0.1", VT_R4, VT_R4, "1.000000e-01"},
    {"-0", VT_R8, VT_R8, "-0.0000000000000000e+00"},
    {"1e308", VT_R8, VT_R8, "1.0000000000000000e+308"},
    {"x", VT_R8, VT_R8, "0.0000000000000000e+00"},
    {"-inf", VT_R8, VT_R8, "-inf"},
    {"-nan", VT_R8, VT_R8, "nan"},
    // currency and decimals
    {"12.50", VT_CY, VT_CY, "12.5"},
    {"12,50", VT_CY, VT_CY, "12.5"},
    {"-0.0001", VT_CY, VT_CY, "-0.0001"},
    {"abc", VT_CY, VT_EMPTY, ""},
    {"1e20", VT_CY, VT_EMPTY, ""},
    {".5", VT_DECIMAL, VT_DECIMAL, "0.5"},
    {"-.5", VT_DECIMAL, VT_DECIMAL, "-0.5"},
    {"1,5", VT_DECIMAL, VT_DECIMAL, "1.5"},
    {"-0", VT_DECIMAL, VT_DECIMAL, "0"},
    {"-1234567890123456789012345678.9012345678", VT_DECIMAL, VT_DECIMAL, "-1234567890123456789012345678.9012345678"},
    {"0.00000000000000000000000000000000000001", VT_DECIMAL, VT_DECIMAL, "0.00000000000000000000000000000000000001"},
    {"99999999999999999999999999999999999999", VT_DECIMAL, VT_DECIMAL, "99999999999999999999999999999999999999"},
    {"1.0E+30", VT_DECIMAL, VT_DECIMAL, "1000000000000000000000000000000"},
    {"abc", VT_DECIMAL, VT_EMPTY, ""},
    // dates
    {"2019-12-31 23:59:58.250", VT_DATE, VT_DATE, "2019-12-31 23:59:58.250"},
    {"20191231", VT_DATE, VT_DATE, "2019-12-31"},
    {"99-12-01", VT_DATE, VT_DATE, "1999-12-01"},
    {"10:20:30.5", VT_DATE, VT_DATE, "0000-00-00 10:20:30.500"},
    {"2020-01-01 00:00:00.500", VT_DATE, VT_DATE, "2020-01-01 00:00:00.500"},
    {"2024-03-01 10:20:30.123456", VT_DATE, VT_DATE, "2024-03-01 10:20:30.123456"},
    {"2024-03-01 10:20:30.000001", VT_DATE, VT_DATE, "2024-03-01 10:20:30.000001"},
    {"2024-03-01 10:20:30.999999", VT_DATE, VT_DATE, "2024-03-01 10:20:30.999999"},
    {"2024-03-01 10:20:30.123456789", VT_DATE, VT_DATE, "2024-03-01 10:20:30.123457"},
    {"2023-12-31 23:59:59.999999500", VT_DATE, VT_DATE, "2024-01-01"},
    {"not a date", VT_DATE, VT_EMPTY, ""},
    // booleans
    {"TRUE", VT_BOOL, VT_BOOL, "1"},
    {"Yes", VT_BOOL, VT_BOOL, "1"},
    {"No", VT_BOOL, VT_BOOL, "0"},
    {"false", VT_BOOL, VT_BOOL, "0"},
    {"7", VT_BOOL, VT_BOOL, "1"},
    {"0", VT_BOOL, VT_BOOL, "0"},
    {"maybe", VT_BOOL, VT_BOOL, "0"},
    // hexadecimal bytes
    {"0x0A1B", kBytes, kBytes, "0x0A1B"},
    {"0A1B", kBytes, kBytes, "0x0A1B"},
    {"0XffEe", VT_BLOB, kBytes, "0xFFEE"},
    {"0xA", kBytes, VT_EMPTY, ""},
    {"0x", kBytes, kBytes, ""},
    {"zz", kBytes, kBytes, "0x00"},
    {"A?", kBytes, kBytes, "0x0A"},
    // the platform's type change
    {"hello", VT_BSTR, VT_BSTR, "hello"},
    {"42", VT_INT, VT_INT, "42"},
    {"-42", VT_INT, VT_INT, "-42"},
    {"4000000000", VT_UINT, VT_UINT, "4000000000"},
};

TEST(OleVariantFromString, KindAndTextForm) {
  for (const auto& c : kFromText) {
    ole_variant v = ole_variant::from_string(c.text, c.asked);
    EXPECT_EQ(v.vartype(), c.kind) << "'" << c.text << "' as " << c.asked;
    EXPECT_EQ(v.to_string(), c.printed) << "'" << c.text << "' as " << c.asked;
    EXPECT_EQ(v.to_wstring(), std::u16string(c.printed.begin(), c.printed.end())) << "'" << c.text << "' as " << c.asked;
    // The wide entry point reads the same text the same way.
    std::string t = c.text;
    ole_variant w = ole_variant::from_wstring(std::u16string(t.begin(), t.end()), c.asked);
    EXPECT_EQ(w.vartype(), c.kind) << "wide '" << c.text << "' as " << c.asked;
    EXPECT_EQ(w.to_string(), c.printed) << "wide '" << c.text << "' as " << c.asked;
  }
}

// Oracle NUMBER values at the ends of its range, as the reader receives their text: each becomes an exact
// decimal whose text is a plain number literal that reads back to itself. 1E+125 is a value, not an error.
TEST(OleVariantDecimal, OracleNumberEdgesTravelExactly) {
  const struct {
    std::u16string oracle_text;
    std::string printed;
    double approx;
  } cases[] = {
      {u"1.0E+125", "1" + std::string(125, '0'), 1e125},
      {u"-1.0E+125", "-1" + std::string(125, '0'), -1e125},
      {u"9.999999999999999999999999999999999999999E+125", std::string(40, '9') + std::string(86, '0'), 9.999999999999999e125},
      {u"1.0E-130", "0." + std::string(129, '0') + "1", 1e-130},
      {u"-1.5E-130", "-0." + std::string(129, '0') + "15", -1.5e-130},
      {u"1.234567890123456789012345678901234567E-120", "0." + std::string(119, '0') + "1234567890123456789012345678901234567",
       1.234567890123456789e-120},
      {u"12345678901234567890123456789012.345678", "12345678901234567890123456789012.345678", 1.2345678901234568e31},
      {u"-99999999999999999999999999999999999999", "-" + std::string(38, '9'), -1e38},
      {u"-.00000000000000000000000000000000000001", "-0." + std::string(37, '0') + "1", -1e-38},
  };
  for (const auto& c : cases) {
    const std::string name(c.oracle_text.begin(), c.oracle_text.end());
    ole_variant v = ole_variant::from_wstring(c.oracle_text, VT_DECIMAL);
    ASSERT_EQ(v.vartype(), VT_DECIMAL) << name;
    EXPECT_EQ(v.to_string(), c.printed) << name;
    EXPECT_TRUE(is_number_literal(v.to_wstring())) << name;
    EXPECT_EQ(ole_variant::from_string(v.to_string(), VT_DECIMAL).to_string(), c.printed) << name;
    EXPECT_NEAR(v.to_double() / c.approx, 1.0, 1e-12) << name;
    ole_variant copy = v;
    EXPECT_EQ(copy.to_string(), c.printed) << name;
  }

  // A negative scale counts tens: 12 with scale -3 is 12000, and its text reads back to the same value.
  DECIMAL thousands{};
  thousands.Lo64 = 12;
  thousands.scale = -3;
  thousands.sign = DECIMAL_NEG;
  EXPECT_EQ(ole_variant(thousands).to_string(), "-12000");
  EXPECT_EQ(ole_variant(thousands).to_double(), -12000.0);
  EXPECT_EQ(ole_variant::from_string("-12E+3", VT_DECIMAL).to_string(), "-12000");
}

TEST(OleVariantFromString, TextsThatCannotBecomeTheKindThrow) {
  const struct {
    const char* text;
    VARTYPE kind;
  } cases[] = {
      {"abc", VT_INT},  {"99999999999", VT_INT}, {"-1", VT_UINT}, {"x", VT_EMPTY}, {"x", VT_NULL},
      {"x", VT_ERROR},  {"x", 99},               {"1e999", VT_DECIMAL},
      {"123456789012345678901234567890123456789012345678901234567890", VT_DECIMAL},
  };
  for (const auto& c : cases) {
    try {
      ole_variant::from_string(c.text, c.kind);
      ADD_FAILURE() << "no exception for '" << c.text << "' as " << c.kind;
    } catch (const ole_type_exception& e) {
      EXPECT_EQ(e.level(), 1) << c.text;
      EXPECT_EQ(e.message(), "The operating type is not supported yet") << c.text;
    }
  }
}

TEST(OleVariantFromString, WideStringsKeepTheirText) {
  const std::u16string with_nul(u"a\0b", 3);
  ole_variant v = ole_variant::from_wstring(with_nul, VT_BSTR);
  ASSERT_EQ(v.vartype(), VT_BSTR);
  EXPECT_EQ(SysStringLen(v.variant().bstrVal), 3u) << "the full length is kept";
  EXPECT_EQ(v.to_wstring(), u"a") << "text up to the first NUL";

  ole_variant g = ole_variant::from_wstring(u"Grüße ☃", VT_BSTR);
  EXPECT_EQ(g.to_wstring(), u"Grüße ☃");
  EXPECT_EQ(g.to_string(), "Grüße ☃") << "narrow text in the UTF-8 code set";
  EXPECT_EQ(ole_variant(std::string("Grüße")).to_wstring(), u"Grüße");
}

TEST(OleVariantConstruct, EachCTypeGivesItsKind) {
  SYSTEMTIME st{2019, 12, 0, 31, 23, 59, 58, 250};
  const struct {
    ole_variant v;
    VARTYPE kind;
    const char* printed;
  } cases[] = {
      {ole_variant(), VT_EMPTY, ""},
      {ole_variant('a'), VT_I1, "97"},
      {ole_variant(static_cast<unsigned char>(200)), VT_UI1, "200"},
      {ole_variant(static_cast<short>(-5)), VT_I2, "-5"},
      {ole_variant(static_cast<unsigned short>(65535)), VT_UI2, "65535"},
      {ole_variant(-7), VT_I4, "-7"},
      {ole_variant(4000000000u), VT_UI4, "4000000000"},
      {ole_variant(1.5f), VT_R4, "1.500000e+00"},
      {ole_variant(2.5), VT_R8, "2.5000000000000000e+00"},
      {ole_variant(9223372036854775807LL), VT_I8, "9223372036854775807"},
      {ole_variant(static_cast<std::int64_t>(-1)), VT_I8, "-1"},
      {ole_variant(18446744073709551615ULL), VT_UI8, "18446744073709551615"},
      {ole_variant(true), VT_BOOL, "1"},
      {ole_variant(false), VT_BOOL, "0"},
      {ole_variant("abc"), VT_BSTR, "abc"},
      {ole_variant(std::string("s")), VT_BSTR, "s"},
      {ole_variant(u"w"), VT_BSTR, "w"},
      {ole_variant(static_cast<const char16_t*>(nullptr)), VT_BSTR, ""},
      {ole_variant(CY{125000}), VT_CY, "12.5"},
      {ole_variant(st), VT_DATE, "2019-12-31 23:59:58.250"},
      {ole_variant(SYSTEMTIME{49, 1, 0, 1, 0, 0, 0, 0}), VT_DATE, "0049-01-01"},
      {ole_variant(std::size_t{0}, nullptr), kBytes, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.vartype(), c.kind) << c.printed;
    EXPECT_EQ(c.v.to_string(), c.printed) << "kind " << c.kind;
  }
  EXPECT_EQ(ole_variant(9223372036854775807LL).int64_value(), 9223372036854775807LL);
}

TEST(OleVariantCopy, DeepCopiesAndReplacements) {
  const unsigned char bytes[] = {0x01, 0xFE};
  ole_variant array(sizeof bytes, bytes);
  ole_variant array_copy(array);
  array.attach_binary(std::vector<unsigned char>{0x33});
  EXPECT_EQ(array_copy.to_string(), "0x01FE") << "a copy of an array is its own";
  EXPECT_EQ(array.to_string(), "0x33");

  ole_variant text(u"first");
  ole_variant text_copy;
  text_copy = text;
  text = std::u16string(u"second");
  EXPECT_EQ(text_copy.to_wstring(), u"first") << "a copy of a string is its own";

  text_copy = text_copy;  // self-assignment keeps the value
  EXPECT_EQ(text_copy.to_wstring(), u"first");

  // A date over a string, a 64-bit integer over an array, an array over a date: each releases the old value.
  ole_variant target(u"to be replaced");
  target = ole_variant(SYSTEMTIME{2020, 5, 0, 6, 7, 8, 9, 0});
  EXPECT_EQ(target.vartype(), VT_DATE);
  EXPECT_EQ(target.to_string(), "2020-05-06 07:08:09");
  ole_variant big(static_cast<long long>(-42));
  array = big;
  EXPECT_EQ(array.vartype(), VT_I8);
  EXPECT_EQ(array.to_string(), "-42");
  target = array_copy;
  EXPECT_EQ(target.vartype(), kBytes);
  EXPECT_EQ(target.to_string(), "0x01FE");
  ole_variant date_copy(ole_variant(SYSTEMTIME{2020, 5, 0, 6, 0, 0, 0, 1}));
  EXPECT_EQ(date_copy.to_string(), "2020-05-06 00:00:00.001");

  ole_variant moved(std::move(target));
  EXPECT_EQ(moved.to_string(), "0x01FE");
  EXPECT_EQ(target.vartype(), VT_EMPTY) << "a moved-from value is empty";  // NOLINT(bugprone-use-after-move)
  ole_variant assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.to_string(), "0x01FE");

  ole_variant from_string_value;
  from_string_value = std::string("narrow");
  EXPECT_EQ(from_string_value.to_wstring(), u"narrow");
  from_string_value = std::vector<unsigned char>{0xAB};
  EXPECT_EQ(from_string_value.to_string(), "0xAB");
}

// The microseconds below the millisecond belong to the date value: every copy, move and text keeps them, and a
// value that replaces a date never inherits them.
TEST(OleVariantDate, MicrosecondsTravelWithTheValue) {
  const char* const whole = "2024-03-01 10:20:30.123456";
  const ole_variant original(SYSTEMTIME{2024, 3, 0, 1, 10, 20, 30, 123}, 456);
  EXPECT_EQ(original.microseconds(), 456);
  EXPECT_EQ(original.system_time().wMilliseconds, 123);
  EXPECT_EQ(original.to_string(), whole);
  EXPECT_EQ(original.to_wstring(), u"2024-03-01 10:20:30.123456");

  ole_variant copied(original);
  EXPECT_EQ(copied.to_string(), whole) << "copy";
  ole_variant assigned(u"a string first");
  assigned = original;
  EXPECT_EQ(assigned.to_string(), whole) << "copy assignment";
  ole_variant moved(std::move(copied));
  EXPECT_EQ(moved.to_string(), whole) << "move";
  EXPECT_EQ(copied.microseconds(), 0) << "moved-from";  // NOLINT(bugprone-use-after-move)
  ole_variant move_assigned;
  move_assigned = std::move(moved);
  EXPECT_EQ(move_assigned.to_string(), whole) << "move assignment";
  EXPECT_EQ(moved.microseconds(), 0) << "moved-from";  // NOLINT(bugprone-use-after-move)

  const ole_variant read_back = ole_variant::from_string(original.to_string(), VT_DATE);
  EXPECT_EQ(read_back.to_string(), whole) << "text round trip";
  EXPECT_EQ(read_back.microseconds(), 456);

  // A date of whole milliseconds over one with microseconds prints as milliseconds again.
  assigned = ole_variant(SYSTEMTIME{2024, 3, 0, 1, 10, 20, 30, 123});
  EXPECT_EQ(assigned.to_string(), "2024-03-01 10:20:30.123");
  move_assigned = std::string("text");
  EXPECT_EQ(move_assigned.microseconds(), 0) << "a string over a date";
  move_assigned = ole_variant(SYSTEMTIME{2024, 3, 0, 1, 0, 0, 0, 0});
  EXPECT_EQ(move_assigned.to_string(), "2024-03-01");

  EXPECT_THROW(ole_variant(SYSTEMTIME{2024, 3, 0, 1, 0, 0, 0, 0}, 1000), tk_mail_assertion);
}

TEST(OleVariantBytes, ArraysAndTheirSize) {
  ole_variant v;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(1);
  EXPECT_EQ(v.get_bytes(data), 0u);
  EXPECT_EQ(data, nullptr);

  v.allocate_safe_array(5);
  EXPECT_EQ(v.get_safe_array_size(), 5u);
  v.attach_binary(std::vector<unsigned char>{1, 2, 3});
  ASSERT_EQ(v.get_bytes(data), 3u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[2], 3);
  v.allocate_safe_array(2);  // shrinking keeps the leading bytes
  ASSERT_EQ(v.get_bytes(data), 2u);
  EXPECT_EQ(data[1], 2);

  // An empty binary value is an empty array, not a broken invariant.
  v.attach_binary(std::vector<unsigned char>{});
  EXPECT_EQ(v.vartype(), kBytes);
  EXPECT_EQ(v.get_bytes(data), 0u);
  EXPECT_EQ(v.to_string(), "");

  // Large values are printed whole.
  std::vector<unsigned char> large(3 * 1024 * 1024 + 7, 0xA5);
  large.back() = 0x0F;
  ole_variant big;
  big = large;
  const std::string text = big.to_string();
  ASSERT_EQ(text.size(), 2 + 2 * large.size());
  EXPECT_EQ(text.substr(text.size() - 4), "A50F");
  EXPECT_EQ(ole_variant::from_string(text, kBytes).get_bytes(data), large.size());

  EXPECT_THROW(v.attach_binary(3, nullptr), tk_mail_assertion);
  EXPECT_THROW(ole_variant(u"text").get_bytes(data), tk_mail_assertion);
}

TEST(OleVariantNumbers, ToDouble) {
  const struct {
    ole_variant v;
    double expected;
  } cases[] = {
      {ole_variant(), 0.0},
      {ole_variant(static_cast<signed char>(-5)), -5.0},
      {ole_variant(true), -1.0},
      {ole_variant(4000000000u), 4000000000.0},
      {ole_variant(1.5f), 1.5},
      {ole_variant(9007199254740992LL), 9007199254740992.0},
      {ole_variant(18446744073709551615ULL), 18446744073709551616.0},
      {ole_variant(CY{125000}), 12.5},
      {ole_variant::from_string("-1.25", VT_DECIMAL), -1.25},
      {ole_variant::from_string("99999999999999999999", VT_I8), 1e20},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.to_double(), c.expected) << "kind " << c.v.vartype();

  EXPECT_THROW(ole_variant(u"1.5").to_double(), tk_mail_assertion);
  EXPECT_THROW(ole_variant(SYSTEMTIME{2020, 1, 0, 1, 0, 0, 0, 0}).to_double(), tk_mail_assertion);
  EXPECT_THROW(ole_variant::from_string("0x01", kBytes).to_double(), tk_mail_assertion);
}

TEST(OleVariantQuoting, OnlyStringsAndDates) {
  for (VARTYPE k : {VT_BSTR, VT_DATE}) EXPECT_TRUE(ole_is_quoted_type(k)) << k;
  for (VARTYPE k : std::initializer_list<VARTYPE>{VT_EMPTY, VT_I4, VT_R8, VT_CY, VT_DECIMAL, VT_BOOL, VT_I8, VT_BLOB, kBytes}) {
    EXPECT_FALSE(ole_is_quoted_type(k)) << k;
  }
}

TEST(OleVariantLog, RejectedTextsAreLogged) {
  temp_dir dir;
  const std::string path = dir.file("values.log");
  {
    scoped_logger log(path, true, 2);
    EXPECT_EQ(ole_variant::from_string("abc", VT_DECIMAL).vartype(), VT_EMPTY);
    EXPECT_EQ(ole_variant::from_string("abc", VT_CY).vartype(), VT_EMPTY);
    EXPECT_EQ(ole_variant::from_string("0x1", kBytes).vartype(), VT_EMPTY);
  }
  const std::string text = read_file_bytes(path);
  EXPECT_NE(text.find("VarDecFromStr failed: 80020005"), std::string::npos) << text;
  EXPECT_NE(text.find("VarCyFromStr failed: 80020005"), std::string::npos) << text;
  EXPECT_NE(text.find("Incorrect BLOB (size is odd)"), std::string::npos) << text;
}

// Numbers must read and print with '.' even when the process runs under a locale with a decimal comma.
TEST(OleVariantLocale, DecimalCommaLocaleChangesNothing) {
  temp_dir dir;
  const std::string command = "localedef -i de_DE -f UTF-8 " + dir.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot build a de_DE locale here";
  scoped_env locpath("LOCPATH", dir.path().c_str());
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE locale not usable";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string active = probe;

  const std::string r8 = ole_variant::from_string("1,5", VT_R8).to_string();
  const double parsed = ole_variant::from_string("2.25", VT_R8).to_double();
  const std::string r4 = ole_variant(0.5f).to_string();
  const std::string cy = ole_variant::from_string("12.50", VT_CY).to_string();
  const std::string dec = ole_variant::from_string("-.5", VT_DECIMAL).to_string();
  const std::string date = ole_variant::from_string("2020-12-31 10:20:30.25", VT_DATE).to_string();
  std::setlocale(LC_ALL, "C.UTF-8");

  ASSERT_EQ(active, "1,5") << "the locale did not take effect";
  EXPECT_EQ(r8, "1.5000000000000000e+00");
  EXPECT_EQ(parsed, 2.25);
  EXPECT_EQ(r4, "5.000000e-01");
  EXPECT_EQ(cy, "12.5");
  EXPECT_EQ(dec, "-0.5");
  EXPECT_EQ(date, "2020-12-31 10:20:30.250");
}

}  // namespace
