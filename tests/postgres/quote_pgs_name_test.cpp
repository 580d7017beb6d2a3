// Quoting of identifiers, database names and connection strings, checked against libpq's own parser.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <map>
#include <string>

#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/quote_pgs_name.h"

namespace {

// What libpq reads from a connection string: keyword -> value for the keywords that are set.
std::map<std::string, std::string> parse_conninfo(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  std::map<std::string, std::string> values;
  if (options == nullptr) {
    ADD_FAILURE() << "libpq cannot parse " << conninfo << ": " << (error ? error : "?");
    PQfreemem(error);
    return values;
  }
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) values[o->keyword] = o->val;
  }
  PQconninfoFree(options);
  return values;
}

struct conninfo_case {
  const char* what;
  std::string host, user, password, database;
  int port;
  std::map<std::string, std::string> main;      // what libpq reads from the main string
  std::map<std::string, std::string> fallback;  // and from the fallback string
};

TEST(PgsConninfo, LibpqReadsExactlyTheValuesGiven) {
  const conninfo_case cases[] = {
      {"all given", "db.example", "alice", "secret", "sales", 5433,
       {{"host", "db.example"}, {"user", "alice"}, {"password", "secret"}, {"dbname", "sales"}, {"port", "5433"}},
       {{"host", "db.example"}, {"user", "alice"}, {"password", "secret"}, {"port", "5433"}}},
      {"empty host and port 0 give no pairs", "", "bob", "pw", "x", 0,
       {{"user", "bob"}, {"password", "pw"}, {"dbname", "x"}},
       {{"user", "bob"}, {"password", "pw"}}},
      {"empty database means postgres", "h", "u", "p", "", 0,
       {{"host", "h"}, {"user", "u"}, {"password", "p"}, {"dbname", "postgres"}},
       {{"host", "h"}, {"user", "u"}, {"password", "p"}}},
      {"blank, quote and backslash stay inside the value", "h", "o'neil", "a b'c\\d e", "it's\\db", 0,
       {{"host", "h"}, {"user", "o'neil"}, {"password", "a b'c\\d e"}, {"dbname", "it's\\db"}},
       {{"host", "h"}, {"user", "o'neil"}, {"password", "a b'c\\d e"}}},
      {"a value cannot add another keyword", "h", "u", "x' host='evil", "d", 0,
       {{"host", "h"}, {"user", "u"}, {"password", "x' host='evil"}, {"dbname", "d"}},
       {{"host", "h"}, {"user", "u"}, {"password", "x' host='evil"}}},
      {"empty password", "h", "u", "", "d", 1,
       {{"host", "h"}, {"user", "u"}, {"password", ""}, {"dbname", "d"}, {"port", "1"}},
       {{"host", "h"}, {"user", "u"}, {"password", ""}, {"port", "1"}}},
  };
  for (const conninfo_case& c : cases) {
    const pgs_conninfo conninfo = make_pgs_conninfo(c.host, c.user, c.password, c.database, c.port);
    std::map<std::string, std::string> main = parse_conninfo(conninfo.main);
    std::map<std::string, std::string> fallback = parse_conninfo(conninfo.fallback);
    // libpq fills defaults for some keywords it knows; compare only the ones we may set.
    for (auto* values : {&main, &fallback}) {
      for (auto it = values->begin(); it != values->end();) {
        const bool ours = it->first == "host" || it->first == "user" || it->first == "password" ||
                          it->first == "dbname" || it->first == "port";
        it = ours ? std::next(it) : values->erase(it);
      }
    }
    EXPECT_EQ(main, c.main) << c.what;
    EXPECT_EQ(fallback, c.fallback) << c.what;
  }
}

TEST(PgsConninfo, LayoutFollowsTheKeywordOrder) {
  const pgs_conninfo conninfo = make_pgs_conninfo("h", "u", "p'w", "d", 5432);
  EXPECT_EQ(conninfo.main, "user='u' password='p\\'w' host='h' dbname='d' port=5432");
  EXPECT_EQ(conninfo.fallback, "user='u' password='p\\'w' host='h' port=5432");
}

struct quote_case {
  std::u16string name;
  bool case_sens;
  std::u16string expected;
};

TEST(QuotePgsName, QuotesOnlyWhenCaseSensitive) {
  const quote_case cases[] = {
      {u"sales.Orders", true, u"\"sales\".\"Orders\""},
      {u"Orders", true, u"\"Orders\""},
      {u"a.b.c", true, u"\"a\".\"b.c\""},
      {u"say \"hi\"", true, u"\"say \"\"hi\"\"\""},
      {u"", true, u"\"\""},
      {u"sales.Orders", false, u"sales.Orders"},
      {u"Orders", false, u"Orders"},
      {u"_tmp$1", false, u"_tmp$1"},
      {u"Müller", false, u"Müller"},
      {u"x; DROP TABLE victim; --", false, u"\"x; drop table victim; --\""},
      {u"Select", false, u"\"select\""},
      {u"limit", false, u"\"limit\""},
      {u"sales.rowNumber", false, u"sales.\"rownumber\""},
      {u"Selected", false, u"Selected"},
      // A word outside ASCII that folds to a reserved one is reserved too.
      {u"\u017Felect", false, u"\"\u017Felect\""},
      {u"2014_sales", false, u"\"2014_sales\""},
      {u"say\"hi", false, u"\"say\"\"hi\""},
      {u"public.Order Details", false, u"\"public\".\"order details\""},
      {u"sales.x y", false, u"sales.\"x y\""},
      {u"", false, u"\"\""},
  };
  for (const quote_case& c : cases) {
    EXPECT_EQ(quote_pgs_name(c.name, c.case_sens), c.expected)
        << std::string(c.name.begin(), c.name.end()) << " case_sens=" << c.case_sens;
  }
}

TEST(QuotePgsName, FollowsTheSessionSwitch) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  EXPECT_EQ(quote_pgs_name(u"Sales.Orders"), u"Sales.Orders");
  settings.case_sensitive = true;
  EXPECT_EQ(quote_pgs_name(u"Sales.Orders"), u"\"Sales\".\"Orders\"");
}

TEST(QuotePgsName, WithoutSessionIsAnInternalError) {
  EXPECT_THROW(quote_pgs_name(u"x"), tk_mail_assertion);
}

TEST(QuotePgsIdentifier, QuotesTheWholeNameNeverSplitting) {
  EXPECT_EQ(quote_pgs_identifier(u"my.db"), u"\"my.db\"");
  EXPECT_EQ(quote_pgs_identifier(u"a\"b"), u"\"a\"\"b\"");
  EXPECT_EQ(quote_pgs_identifier(u"Ünïcode"), u"\"Ünïcode\"");
}

TEST(PgsEngine, DatabaseNameIsLowerCasedUnlessCaseSensitive) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  EXPECT_EQ(engine.db_name(u"Sales_DB"), u"sales_db");
  settings.case_sensitive = true;
  EXPECT_EQ(engine.db_name(u"Sales_DB"), u"Sales_DB");
  const std::u16string longest(21, u'\u6F22');  // 63 bytes
  EXPECT_EQ(engine.db_name(longest), longest);
  try {
    engine.db_name(longest + u"x");
    ADD_FAILURE() << "a name the server would cut was taken";
  } catch (const pgs_exception& e) {
    EXPECT_NE(e.message().find("longer than 63 bytes"), std::string::npos) << e.message();
  }
}

}  // namespace
