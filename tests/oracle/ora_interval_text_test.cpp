// The interval text an INTERVAL DAY TO SECOND value becomes: exact to the microsecond, with its sign, and a
// rounding that reaches 24 hours carried into a day, as Oracle holds it, never left as 24:00:00 in the hours.
#include <gtest/gtest.h>

#include <string>

#include "oracle/ora_type.h"

namespace {

TEST(ora_day_to_second_text, values_are_exact_and_a_whole_day_of_rounding_is_carried_into_the_days) {
  const struct {
    const char* name;
    sb4 days, hours, minutes, seconds, nanos;
    std::string text;
  } cases[] = {
      {"plain", 3, 4, 5, 6, 789012000, "3 days 04:05:06.789012"},
      {"zero", 0, 0, 0, 0, 0, "0 days 00:00:00.000000"},
      {"a whole day", 1, 0, 0, 0, 0, "1 days 00:00:00.000000"},
      {"half a microsecond rounds up", 0, 0, 0, 0, 500, "0 days 00:00:00.000001"},
      {"just under half rounds down", 0, 0, 0, 0, 499, "0 days 00:00:00.000000"},
      {"rounding up into the next second", 0, 0, 0, 59, 999999500, "0 days 00:01:00.000000"},
      {"rounding up to 24 hours carries a day", 0, 23, 59, 59, 999999500, "1 days 00:00:00.000000"},
      {"the top of the range carries past it", 999999999, 23, 59, 59, 999999999, "1000000000 days 00:00:00.000000"},
      {"just under a carry", 0, 23, 59, 59, 999999499, "0 days 23:59:59.999999"},
      {"negative", -2, 0, 0, 0, -1000, "-2 days -00:00:00.000001"},
      {"negative with a time only", 0, 0, 0, 0, -1000, "0 days -00:00:00.000001"},
      {"negative rounding to 24 hours carries a day", 0, -23, -59, -59, -999999500, "-1 days 00:00:00.000000"},
      {"the bottom of the range", -999999999, -23, -59, -59, -999999999, "-1000000000 days 00:00:00.000000"},
      {"negative just under a carry", -5, -23, -59, -59, -999999000, "-5 days -23:59:59.999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ora_day_to_second_text(c.days, c.hours, c.minutes, c.seconds, c.nanos), c.text) << c.name;
  }
}

}  // namespace
