// Day-month-year texts of Oracle defaults turned into canonical dates, and the run-wide singleton rule.
#include <gtest/gtest.h>

#include "oracle/ora_date_processor.h"
#include "toolkit/tk_exception.h"

namespace {

struct canon_case {
  const char16_t* text;
  const char16_t* expected;
};

const canon_case k_canon_cases[] = {
    {u"05-JAN-2000", u"2000-01-05"},
    {u"5-jan-2000", u"2000-01-05"},
    {u"1-DEC-99", u"99-12-01"},
    {u"31-FEB-2000", u"2000-02-31"},   // the day is not checked against the month
    {u"05X-JAN-2000", u"2000-01-05"},  // reading stops at the first non-digit
    {u" +7-Sep-1999", u"1999-09-07"},
    {u"01-JANUARY-2000", u""},
    {u"0-JAN-2000", u""},
    {u"32-JAN-2000", u""},
    {u"01-JAN-10000", u""},
    {u"01-JAN-0", u""},
    {u"2000-01-05", u""},              // three pieces, but the day reads as 2000
    {u"01/JAN/2000", u""},             // one piece
    {u"01-JAN-2000-X", u""},           // four pieces
    {u"--", u""},
    {u"", u""},
    {u"99999999999999999999-JAN-2000", u""},  // no overflow into a valid day
    {u"SYSDATE", u""},
};

TEST(ora_date_processor, canonizes_day_month_year_texts) {
  ora_date_processor processor;
  for (const canon_case& c : k_canon_cases) {
    EXPECT_EQ(processor.get_canonized_str(c.text), std::u16string(c.expected))
        << "input: " << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

TEST(ora_date_processor, months_are_numbered_from_one_without_case) {
  ora_date_processor processor;
  const struct {
    const char16_t* text;
    int month;
  } cases[] = {{u"JAN", 1}, {u"feb", 2}, {u"Dec", 12}, {u"SEPT", 0}, {u"", 0}, {u"J", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(processor.get_month(c.text), c.month) << "month " << c.month;
  }
}

TEST(ora_date_processor, one_instance_per_run) {
  EXPECT_FALSE(ora_date_processor::exists());
  {
    ora_date_processor processor;
    EXPECT_TRUE(ora_date_processor::exists());
    EXPECT_THROW(ora_date_processor second, tk_mail_assertion);
    EXPECT_EQ(ora_date_processor::instance(), &processor);
  }
  EXPECT_FALSE(ora_date_processor::exists());
}

}  // namespace
