// Whole numbers read from typed texts: the loose atoi reading and the exact one that ports and modes take.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "toolkit/tk_number.h"

namespace {

TEST(tk_number, the_leading_integer_reads_as_atoi_and_is_held_to_32_bits) {
  struct case_t {
    const char* text;
    std::int32_t expected;
  };
  const case_t cases[] = {
      {"5432", 5432},          {"", 0},           {"abc", 0},          {" \t12x", 12},    {"+7", 7},
      {"-5", -5},              {"- 5", 0},        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
      {"2147483648", INT_MAX}, {"-2147483648", INT_MIN}, {"\v\f\r\n3", 3},
  };
  for (const case_t& c : cases) EXPECT_EQ(tk_leading_integer(c.text), c.expected) << '"' << c.text << '"';
}

TEST(tk_number, a_port_is_exactly_a_whole_number_from_1_to_65535) {
  struct case_t {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  const case_t cases[] = {
      {"5432", 5432}, {"1", 1},  {"65535", 65535},       {"0", std::nullopt},     {"65536", std::nullopt},
      {"", std::nullopt},       {"abc", std::nullopt},  {"55481abc", std::nullopt}, {" 5432", std::nullopt},
      {"5432 ", std::nullopt},  {"+5432", std::nullopt}, {"-1", std::nullopt},     {"05432", std::nullopt},
      {"99999999999", std::nullopt}, {"4294972831", std::nullopt}, {"5\xD9\xA3", std::nullopt},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(tk_port_number(std::string(c.text)), c.expected) << '"' << c.text << '"';
    const std::string text(c.text);
    EXPECT_EQ(tk_port_number(std::u16string(text.begin(), text.end())), c.expected) << "wide \"" << c.text << '"';
  }
}

TEST(tk_number, a_whole_number_keeps_to_its_range) {
  EXPECT_EQ(tk_whole_number(std::string("0"), 0, 4), 0);
  EXPECT_EQ(tk_whole_number(std::string("4"), 0, 4), 4);
  EXPECT_EQ(tk_whole_number(std::string("5"), 0, 4), std::nullopt);
  EXPECT_EQ(tk_whole_number(std::string("03"), 0, 4), std::nullopt);
  EXPECT_EQ(tk_whole_number(std::u16string(u"\uFF13"), 0, 4), std::nullopt) << "a full-width digit";
  EXPECT_EQ(tk_whole_number(std::string("2147483647"), 0, INT_MAX), INT_MAX);
  EXPECT_EQ(tk_whole_number(std::string("2147483648"), 0, INT_MAX), std::nullopt);
}

}  // namespace
