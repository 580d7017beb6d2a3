// The session's pure rules: connect texts, quoted names, version banners, SQL literals, the error exception.
#include <gtest/gtest.h>

#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {
// The settings every session of these tests follows.
const run_settings default_settings;
}  // namespace

namespace {

TEST(ora_engine_rules, connect_text_from_host_port_and_service) {
  const struct {
    const char16_t* host;
    const char16_t* port;
    const char16_t* service;
    const char16_t* expected;
  } cases[] = {
      {u"", u"", u"ORCL", u"ORCL"},
      {u"", u"1522", u"ORCL", u"//localhost:1522/ORCL"},
      {u"db", u"", u"ORCL", u"//db:1521/ORCL"},
      {u"db.example.org", u"1600", u"SALES", u"//db.example.org:1600/SALES"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ora_engine::make_connect_text(c.host, c.port, c.service), std::u16string(c.expected))
        << "expected " << narrow(c.expected);
  }
}

TEST(ora_engine_rules, version_from_banner) {
  const struct {
    const char16_t* banner;
    unsigned version;
  } cases[] = {
      {u"Oracle Database 11g Enterprise Edition Release 11.2.0.1.0 - 64bit Production", 0x0B0200},
      {u"Oracle7 Server Release 7.3.4.0.0 - Production", 0x070304},
      {u"Oracle Database 18c Express Edition Release 18.0.0.0.0 - Production", 0x120000},
      {u"Oracle Database 19c  Release 19.3.0.0.0", 0x130300},  // empty pieces are passed over
      {u"Personal Oracle 8i 8.1 Release", 0},                  // "8.1" has two parts only
      {u"no digits at all", 0},
      {u"", 0},
      {u"v 1.2 and then 9.2.0.8.0", 0x090200},  // the first piece that scans three numbers decides
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ora_engine::parse_version(c.banner), c.version) << "banner: " << narrow(c.banner);
  }
}

TEST(ora_engine_rules, sql_literal_doubles_quotes) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"EMP", u"'EMP'"},
      {u"O'BRIEN", u"'O''BRIEN'"},
      {u"x' OR '1'='1", u"'x'' OR ''1''=''1'"},
      {u"", u"''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ora_engine::sql_literal(c.text), std::u16string(c.expected)) << "text: " << narrow(c.text);
  }
}

TEST(ora_engine_rules, safe_names_are_one_quoted_identifier) {
  ora_engine engine(default_settings, false);  // no client library needed for names
  const struct {
    bool owned_by_user;
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {true, u"EMP", u"\"EMP\""},
      {true, u"Mixed Case", u"\"Mixed Case\""},
      // The user's own tables are bare names: a dot is part of the name, not an owner.
      {true, u"A.B", u"\"A.B\""},
      {true, u"BAD\"NAME", u"\"BAD\"\"NAME\""},
      // In the all-objects scope the first dot separates the owner.
      {false, u"SCOTT.EMP", u"\"SCOTT\".\"EMP\""},
      {false, u"a.b.c", u"\"a\".\"b.c\""},
  };
  for (const auto& c : cases) {
    engine.b_owned_by_user = c.owned_by_user;
    EXPECT_EQ(engine.get_safe_name(c.name), std::u16string(c.expected)) << "name: " << narrow(c.name);
  }
  engine.b_owned_by_user = true;
  EXPECT_EQ(engine.get_tab_columns_view(), u"USER_TAB_COLUMNS");
  EXPECT_EQ(engine.get_table_filter(u"O'T"), u"table_name = 'O''T'");
}

TEST(ora_engine_rules, error_code_and_message) {
  const struct {
    int number;
    unsigned code;
  } cases[] = {{1017, 0x1003F9}, {12154, 0x102F7A}, {28000, 0x106D60}, {0, 0x100000}, {0x12345, 0x102345}};
  for (const auto& c : cases) {
    ora_exception e(c.number, u"ORA-01017: invalid username/password; logon denied");
    EXPECT_EQ(e.code(), c.code) << "ORA number " << c.number;
    EXPECT_EQ(e.level(), 0) << "ORA number " << c.number;
    EXPECT_EQ(e.ora_number(), c.number);
  }
  ora_exception accented(1, u"ORA-00001: contrainte unique (KESTROVA.PK_CLÉ) violée");
  EXPECT_EQ(accented.message(), "ORA-00001: contrainte unique (KESTROVA.PK_CLÉ) violée");
}

TEST(ora_engine_rules, message_cut_inside_a_surrogate_pair_stays_valid_text) {
  // The 512-byte error buffer may end after the first half of an emoji.
  std::u16string text = u"ORA-20001: ";
  text += u"\U0001F680";
  text.pop_back();
  const ora_exception e(20001, text);
  EXPECT_EQ(e.message(), "ORA-20001: ");
}

}  // namespace
