// Tests of ole_date: the ordered parser on every text form it meets, validity, refinement and the canonical text.
#include "model/ole_date.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/tk_exception.h"

namespace {

struct parse_case {
  const char* text;
  int kind;
  const char* printed;  // to_string(true)
};

TEST(OleDateParse, EveryTextForm) {
  const parse_case cases[] = {
      // compact digits
      {"20191231235958", ole_date::kind_date_time, "2019-12-31 23:59:58"},
      {"20191231000000", ole_date::kind_date_time, "2019-12-31"},
      {"20191231", ole_date::kind_date, "2019-12-31"},
      {"  20191231  ", ole_date::kind_date, "2019-12-31"},
      {"20191331", ole_date::kind_invalid, ""},
      // times of day and 12-hour markers
      {"10:20", ole_date::kind_time, "0000-00-00 10:20:00"},
      {"10:20:30.25", ole_date::kind_time, "0000-00-00 10:20:30.250"},
      {"10:20:30.005", ole_date::kind_time, "0000-00-00 10:20:30.005"},
      {"01:30 PM", ole_date::kind_time, "0000-00-00 13:30:00"},
      {"01:30pm", ole_date::kind_time, "0000-00-00 13:30:00"},
      {"12:30 PM", ole_date::kind_time, "0000-00-00 12:30:00"},
      {"11:00 AM", ole_date::kind_time, "0000-00-00 11:00:00"},
      {"12:30 AM", ole_date::kind_time, "0000-00-00 00:30:00"},
      {"1:30", ole_date::kind_invalid, ""},
      {"", ole_date::kind_invalid, ""},
      {"10:61", ole_date::kind_invalid, ""},
      // the fixed forms of the platform parser
      {"2020-12-31 10:20", ole_date::kind_date_time, "2020-12-31 10:20:00"},
      {"12/31/2020", ole_date::kind_date, "2020-12-31"},
      {"2020-12-31 00:00:00", ole_date::kind_date, "2020-12-31"},
      // the three patterns, day-first texts and two-digit years
      {"2020-12-31 10:20:30.5", ole_date::kind_date_time, "2020-12-31 10:20:30.500"},
      {"2020.12.31", ole_date::kind_date, "2020-12-31"},
      {"31-12-2020 10:00:00.5", ole_date::kind_date_time, "2020-12-31 10:00:00.500"},
      {"31/12/2020", ole_date::kind_date, "2020-12-31"},
      {"99-12-01", ole_date::kind_date, "1999-12-01"},
      {"49-01-01", ole_date::kind_date, "2049-01-01"},
      {"50-01-01", ole_date::kind_date, "1950-01-01"},
      {"0049-01-01", ole_date::kind_date, "0049-01-01"},
      {"2020-02-31", ole_date::kind_date, "2020-02-31"},
      {"2020-12-31 10:20:30+02", ole_date::kind_date_time, "2020-12-31 10:20:30"},
      // midnight with milliseconds stays a time stamp
      {"2020-01-01 00:00:00.500", ole_date::kind_date_time, "2020-01-01 00:00:00.500"},
      // not dates
      {"2020-13-01", ole_date::kind_invalid, ""},
      {"2020-00-10", ole_date::kind_invalid, ""},
      {"2020-01-00", ole_date::kind_invalid, ""},
      {"40-01-40", ole_date::kind_invalid, ""},
      {"2020-12-31 25:61:00", ole_date::kind_invalid, ""},
      {"hello world", ole_date::kind_invalid, ""},
  };
  for (const auto& c : cases) {
    ole_date d{std::string(c.text)};
    EXPECT_EQ(d.kind, c.kind) << "'" << c.text << "'";
    EXPECT_EQ(d.is_valid(), c.kind != ole_date::kind_invalid) << "'" << c.text << "'";
    EXPECT_EQ(d.to_string(true), c.printed) << "'" << c.text << "'";
    EXPECT_EQ(d.to_wstring(true), std::u16string(c.printed, c.printed + std::char_traits<char>::length(c.printed)))
        << "'" << c.text << "'";
  }
}

// A number that no date field can hold as written (a negative year or day, a year past 16 bits) makes the
// text invalid: stored as it wraps, -5 would become the year 65531 and reach the destination as a real date.
TEST(OleDateParse, FieldsThatDoNotFitAreRefusedNotWrapped) {
  const parse_case cases[] = {
      {"-5-01-01", ole_date::kind_invalid, ""},
      {"-0005-01-01 10:00:00", ole_date::kind_invalid, ""},
      {"2020-01--5", ole_date::kind_invalid, ""},
      {"2020/01/-5", ole_date::kind_invalid, ""},
      {"99999-01-01", ole_date::kind_invalid, ""},
      {"70000.01.01 10:00:00", ole_date::kind_invalid, ""},
      {"-020-01-01", ole_date::kind_invalid, ""},
      {"-0200101", ole_date::kind_invalid, ""},
      {"-02001010000000", ole_date::kind_invalid, ""},
      {"-1:30:00", ole_date::kind_invalid, ""},
      {"10:-30", ole_date::kind_invalid, ""},
      // the largest field values still read as written
      {"40000-01-01", ole_date::kind_date, "40000-01-01"},
      {"+2020-01-01", ole_date::kind_date, "2020-01-01"},
  };
  for (const auto& c : cases) {
    ole_date d{std::string(c.text)};
    EXPECT_EQ(d.kind, c.kind) << "'" << c.text << "'";
    EXPECT_EQ(d.to_string(true), c.printed) << "'" << c.text << "'";
  }
}

TEST(OleDateParse, WideTextIsParsedAlike) {
  ole_date d{std::u16string(u"31-12-2020 10:00:00.5")};
  EXPECT_EQ(d.kind, ole_date::kind_date_time);
  EXPECT_EQ(d.date_time.wYear, 2020);
  EXPECT_EQ(d.date_time.wMonth, 12);
  EXPECT_EQ(d.date_time.wDay, 31);
  EXPECT_EQ(d.date_time.wMilliseconds, 500);
  EXPECT_EQ(ole_date(std::u16string(u"2020-12-31 é")).kind, ole_date::kind_date) << "trailing text after a date";
}

TEST(OleDateParse, OverlongSecondsTextIsReadBounded) {
  // The seconds field of a pattern is read into a bounded buffer; a long field must not overrun anything.
  const std::string text = "2020-12-31 10:20:" + std::string(100000, '1') + "x";
  ole_date d{text};
  EXPECT_EQ(d.kind, ole_date::kind_date_time);
  EXPECT_EQ(d.date_time.wYear, 2020);
  const std::string time_text = "10:20:" + std::string(100000, '7');
  EXPECT_EQ(ole_date{time_text}.kind, ole_date::kind_time);
}

struct print_case {
  SYSTEMTIME st;
  bool with_ms;
  const char* printed;
};

TEST(OleDatePrint, FromSystemTime) {
  const print_case cases[] = {
      {{2019, 12, 0, 31, 23, 59, 58, 5}, true, "2019-12-31 23:59:58.005"},
      {{2019, 12, 0, 31, 23, 59, 58, 5}, false, "2019-12-31 23:59:58"},
      {{2019, 12, 0, 31, 23, 59, 58, 250}, true, "2019-12-31 23:59:58.250"},
      {{2020, 1, 0, 1, 0, 0, 0, 500}, true, "2020-01-01 00:00:00.500"},
      {{2020, 1, 0, 1, 0, 0, 0, 500}, false, "2020-01-01"},
      {{2020, 1, 0, 1, 0, 0, 0, 0}, true, "2020-01-01"},
      {{0, 0, 0, 0, 10, 20, 30, 250}, false, "0000-00-00 10:20:30.250"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, true, "0000-00-00 00:00:00"},
      // years the source really holds are printed as they are
      {{49, 1, 0, 1, 0, 0, 0, 0}, true, "0049-01-01"},
      {{1, 3, 0, 4, 5, 6, 7, 0}, true, "0001-03-04 05:06:07"},
  };
  for (const auto& c : cases) {
    ole_date d(c.st);
    EXPECT_EQ(d.to_string(c.with_ms), c.printed) << c.printed;
  }
  EXPECT_EQ(ole_date().to_string(true), "");
}

TEST(OleDateValidity, FieldRules) {
  const struct {
    SYSTEMTIME st;
    bool valid;
    const char* why;
  } cases[] = {
      {{2020, 13, 0, 1, 0, 0, 0, 0}, false, "month 13"},
      {{2020, 0, 0, 1, 0, 0, 0, 0}, false, "month 0"},
      {{2020, 1, 0, 0, 0, 0, 0, 0}, false, "day 0"},
      {{0, 1, 0, 1, 0, 0, 0, 0}, false, "year 0 with a date"},
      {{40, 1, 0, 40, 0, 0, 0, 0}, false, "day and year both above 31"},
      {{2020, 2, 0, 31, 0, 0, 0, 0}, true, "31 February"},
      {{2020, 1, 0, 1, 60, 60, 60, 0}, true, "60 is the limit"},
      {{2020, 1, 0, 1, 61, 0, 0, 0}, false, "hour 61"},
      {{0, 0, 0, 0, 10, 20, 0, 0}, true, "time of day"},
      {{0, 0, 0, 0, 10, 61, 0, 0}, false, "minute 61 of a time of day"},
  };
  for (const auto& c : cases) {
    ole_date d;
    d.kind = ole_date::kind_date_time;
    d.date_time = c.st;
    EXPECT_EQ(d.is_valid(), c.valid) << c.why;
  }
  EXPECT_FALSE(ole_date().is_valid()) << "kind 0";
}

TEST(OleDateRefine, KindFromFields) {
  const struct {
    SYSTEMTIME st;
    int kind;
  } cases[] = {
      {{2020, 1, 0, 1, 0, 0, 0, 0}, ole_date::kind_date},
      {{2020, 1, 0, 1, 0, 0, 1, 0}, ole_date::kind_date_time},
      {{2020, 1, 0, 1, 0, 0, 0, 1}, ole_date::kind_date_time},
      {{0, 0, 0, 0, 0, 0, 0, 0}, ole_date::kind_time},
      {{0, 0, 0, 0, 1, 0, 0, 0}, ole_date::kind_time},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ole_date(c.st).kind, c.kind) << c.st.wYear << " " << c.st.wHour << ":" << c.st.wSecond << "."
                                           << c.st.wMilliseconds;
  }
}

TEST(OleDateMilliseconds, SecondsTextSplit) {
  const struct {
    const char* text;
    int seconds;
    int ms;
  } cases[] = {{"30.25", 30, 250}, {"00.5", 0, 500}, {"20.005", 20, 5}, {"59.9999", 59, 999},
               {"7", 7, 0},        {"x", 0, 0},      {"1,5", 1, 0}};
  for (const auto& c : cases) {
    ole_date d;
    d.process_milliseconds(c.text);
    EXPECT_EQ(d.date_time.wSecond, c.seconds) << c.text;
    EXPECT_EQ(d.date_time.wMilliseconds, c.ms) << c.text;
  }
  ole_date d;
  EXPECT_THROW(d.process_milliseconds(nullptr), tk_mail_assertion);
}

// Fractions below the millisecond: read from 1 to 9 digits, rounded half up to the microsecond (carrying a
// whole second into the minute, hour, day, month and year, but never past 9999), printed as six digits, and read
// back the same.
TEST(OleDateMicroseconds, TextRoundTrips) {
  const struct {
    const char* text;
    const char* printed;  // to_string(true)
  } cases[] = {
      {"2024-03-01 10:20:30.123456", "2024-03-01 10:20:30.123456"},
      {"2024-03-01 10:20:30.000001", "2024-03-01 10:20:30.000001"},
      {"2024-03-01 10:20:30.999999", "2024-03-01 10:20:30.999999"},
      {"2024-03-01 10:20:30.1234", "2024-03-01 10:20:30.123400"},
      {"2024-03-01 10:20:30.12345", "2024-03-01 10:20:30.123450"},
      {"2024-03-01 10:20:30.120000", "2024-03-01 10:20:30.120"},
      {"2024-03-01 10:20:30.000000", "2024-03-01 10:20:30"},
      {"2024-01-01 00:00:00.000001", "2024-01-01 00:00:00.000001"},
      // digits past the microsecond round half up, as PostgreSQL stores them
      {"2024-03-01 10:20:30.123456789", "2024-03-01 10:20:30.123457"},
      {"2024-03-01 10:20:30.1234565", "2024-03-01 10:20:30.123457"},
      {"2024-03-01 10:20:30.123456499", "2024-03-01 10:20:30.123456"},
      {"2024-03-01 10:20:30.0000005", "2024-03-01 10:20:30.000001"},
      {"2024-03-01 10:20:30.000000499", "2024-03-01 10:20:30"},
      {"2024-03-01 10:20:30.9999994", "2024-03-01 10:20:30.999999"},
      // a rounding that reaches the next second carries on through the calendar
      {"2024-03-01 10:20:30.999999500", "2024-03-01 10:20:31"},
      {"2024-03-01 10:20:59.9999995", "2024-03-01 10:21:00"},
      {"2024-03-01 10:59:59.9999995", "2024-03-01 11:00:00"},
      {"2024-03-01 23:59:59.999999500", "2024-03-02"},
      {"2024-02-28 23:59:59.9999995", "2024-02-29"},
      {"2023-02-28 23:59:59.9999995", "2023-03-01"},
      {"2100-02-28 23:59:59.9999995", "2100-03-01"},
      {"2000-02-29 23:59:59.9999995", "2000-03-01"},
      {"2024-04-30 23:59:59.9999995", "2024-05-01"},
      {"2023-12-31 23:59:59.999999999", "2024-01-01"},
      {"31-12-2023 23:59:59.9999999", "2024-01-01"},
      {"99-12-31 23:59:59.9999999", "2000-01-01"},
      // except past Oracle's last year: at the very top of the range the fraction rounds down
      {"9999-12-31 23:59:59.999999999", "9999-12-31 23:59:59.999999"},
      {"9999-12-31 23:59:59.9999995", "9999-12-31 23:59:59.999999"},
      {"9999-12-30 23:59:59.9999995", "9999-12-31"},
      {"9998-12-31 23:59:59.9999995", "9999-01-01"},
      // times of day
      {"10:20:30.123456", "0000-00-00 10:20:30.123456"},
      {"10:20:30.000999", "0000-00-00 10:20:30.000999"},
      {"10:20:59.9999995", "0000-00-00 10:21:00"},
      {"23:59:59.9999995", "0000-00-00 24:00:00"},
      {"11:59:59.9999995 AM", "0000-00-00 12:00:00"},
  };
  for (const auto& c : cases) {
    const ole_date d{std::string(c.text)};
    ASSERT_TRUE(d.is_valid()) << "'" << c.text << "'";
    EXPECT_EQ(d.to_string(true), c.printed) << "'" << c.text << "'";
    const std::u16string wide(c.printed, c.printed + std::char_traits<char>::length(c.printed));
    EXPECT_EQ(d.to_wstring(true), wide) << "'" << c.text << "'";
    const ole_date again{std::string(c.printed)};
    EXPECT_EQ(again.to_string(true), c.printed) << "read back '" << c.printed << "'";
    EXPECT_EQ(ole_date(again.date_time, again.microseconds).to_string(true), c.printed)
        << "through the fields of '" << c.printed << "'";
  }
  EXPECT_EQ(ole_date{std::string("2024-03-01 10:20:30.123456")}.to_string(false), "2024-03-01 10:20:30");
  EXPECT_EQ(ole_date{std::string("2024-03-01 00:00:00.000001")}.to_string(false), "2024-03-01");
}

TEST(OleDateMicroseconds, PrintedFromFields) {
  const struct {
    SYSTEMTIME st;
    int sub_ms;
    bool with_ms;
    int kind;
    const char* printed;
  } cases[] = {
      {{2024, 3, 0, 1, 10, 20, 30, 123}, 456, true, ole_date::kind_date_time, "2024-03-01 10:20:30.123456"},
      {{2024, 3, 0, 1, 10, 20, 30, 0}, 1, true, ole_date::kind_date_time, "2024-03-01 10:20:30.000001"},
      {{2024, 3, 0, 1, 10, 20, 30, 999}, 999, true, ole_date::kind_date_time, "2024-03-01 10:20:30.999999"},
      {{2024, 3, 0, 1, 10, 20, 30, 5}, 0, true, ole_date::kind_date_time, "2024-03-01 10:20:30.005"},
      {{2024, 3, 0, 1, 10, 20, 30, 123}, 456, false, ole_date::kind_date_time, "2024-03-01 10:20:30"},
      {{2024, 3, 0, 1, 0, 0, 0, 0}, 1, true, ole_date::kind_date_time, "2024-03-01 00:00:00.000001"},
      {{2024, 3, 0, 1, 0, 0, 0, 0}, 1, false, ole_date::kind_date_time, "2024-03-01"},
      {{0, 0, 0, 0, 10, 20, 30, 0}, 5, false, ole_date::kind_time, "0000-00-00 10:20:30.000005"},
  };
  for (const auto& c : cases) {
    const ole_date d(c.st, c.sub_ms);
    EXPECT_EQ(d.kind, c.kind) << c.printed;
    EXPECT_EQ(d.to_string(c.with_ms), c.printed) << c.printed;
  }
  EXPECT_THROW(ole_date(SYSTEMTIME{2024, 3, 0, 1, 0, 0, 0, 0}, 1000), tk_mail_assertion);
  EXPECT_THROW(ole_date(SYSTEMTIME{2024, 3, 0, 1, 0, 0, 0, 0}, -1), tk_mail_assertion);
}

TEST(OleDateMicroseconds, SecondsTextSplit) {
  const struct {
    const char* text;
    int seconds;
    int ms;
    int us;
  } cases[] = {{"30.123456", 30, 123, 456}, {"30.1234564", 30, 123, 456}, {"30.1234565", 30, 123, 457},
               {"0.0000005", 0, 0, 1},      {"0.0000004999", 0, 0, 0},    {" +5.000250", 5, 0, 250},
               {"59.9999995", 60, 0, 0},    {"20.005", 20, 5, 0},         {"1e1", 10, 0, 0},
               {"-1.5", 0, 0, 0},           {".25", 0, 250, 0},           {"70000.5", 60000, 0, 0}};
  for (const auto& c : cases) {
    ole_date d;
    d.process_milliseconds(c.text);
    EXPECT_EQ(d.date_time.wSecond, c.seconds) << c.text;
    EXPECT_EQ(d.date_time.wMilliseconds, c.ms) << c.text;
    EXPECT_EQ(d.microseconds, c.us) << c.text;
  }
}

TEST(OleDateMicroseconds, SecondsCarryByTheCalendar) {
  const struct {
    SYSTEMTIME before;
    SYSTEMTIME after;
  } cases[] = {
      {{2024, 3, 0, 1, 10, 20, 59, 0}, {2024, 3, 0, 1, 10, 20, 59, 0}},
      {{2024, 3, 0, 1, 10, 20, 60, 7}, {2024, 3, 0, 1, 10, 21, 0, 7}},
      {{2024, 12, 0, 31, 23, 59, 60, 0}, {2025, 1, 0, 1, 0, 0, 0, 0}},
      {{2024, 2, 0, 28, 23, 59, 60, 0}, {2024, 2, 0, 29, 0, 0, 0, 0}},
      {{2100, 2, 0, 28, 23, 59, 60, 0}, {2100, 3, 0, 1, 0, 0, 0, 0}},
      {{2000, 2, 0, 28, 23, 59, 60, 0}, {2000, 2, 0, 29, 0, 0, 0, 0}},
      {{2024, 6, 0, 30, 23, 59, 60, 0}, {2024, 7, 0, 1, 0, 0, 0, 0}},
      {{9999, 12, 0, 31, 23, 59, 60, 0}, {10000, 1, 0, 1, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 23, 59, 60, 0}, {0, 0, 0, 0, 24, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SYSTEMTIME t = c.before;
    ole_date::carry_seconds(t);
    const std::string label = ole_date(c.before).to_string(true);
    EXPECT_EQ(t.wYear, c.after.wYear) << label;
    EXPECT_EQ(t.wMonth, c.after.wMonth) << label;
    EXPECT_EQ(t.wDay, c.after.wDay) << label;
    EXPECT_EQ(t.wHour, c.after.wHour) << label;
    EXPECT_EQ(t.wMinute, c.after.wMinute) << label;
    EXPECT_EQ(t.wSecond, c.after.wSecond) << label;
    EXPECT_EQ(t.wMilliseconds, c.after.wMilliseconds) << label;
  }
}

}  // namespace
