// Destination table names as the README promises them: underscores for what the identifier rules refuse (two
// for an emoji), names cut to 29 characters, and a five-digit number for a name still refused or already taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/destination_names.h"
#include "postgres/pgs_engine.h"
#include "support/text.h"

namespace {

TEST(destination_names, table_names_change_form_by_the_identifier_rules) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine{settings};
  const std::u16string long_a = u"CUSTOMER_ORDER_HISTORY_ARCHIVE_2019";  // 35 characters
  const std::u16string long_b = u"CUSTOMER_ORDER_HISTORY_ARCHIVE_2020";
  struct name_case {
    std::u16string source;
    std::u16string destination;
  };
  const std::vector<name_case> cases = {
      {u"CUSTOMERS", u"CUSTOMERS"},
      {u"ORDER DETAILS", u"ORDER_DETAILS"},
      {u"2019_SALES", u"A2019_SALES"},
      {u"PRICE-LIST", u"PRICE_LIST"},
      {u"emoji\U0001F600", u"emoji__"},
      {u"ORDER", u"ORDER00000"},
      {long_a, long_a.substr(0, 29)},
      {long_b, long_b.substr(0, 24) + u"00000"},
      {u"ORDERS", u"ORDERS"},
      {u"Orders", u"Orders00000"},
  };
  std::vector<std::u16string> sources;
  for (const name_case& c : cases) sources.push_back(c.source);
  destination_names names(sources, false);
  for (const name_case& c : cases) EXPECT_EQ(narrow(names.of(c.source).name), narrow(c.destination)) << narrow(c.source);
}

}  // namespace
