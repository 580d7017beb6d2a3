// Awkward values through whole runs into PostgreSQL: NULLs in every text kind under a unique index in the
// creating and the synchronizing mode, time zones, intervals and BC dates exactly, a user query of them,
// a column type that cannot be migrated named in the report, and a text holding NUL reported by column.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"

using namespace run_test;

namespace {

const char* const k_source = R"sql(
CREATE TABLE PEOPLE (ID NUMBER(9) NOT NULL, NICK VARCHAR2(10), CODE CHAR(3), NAT NVARCHAR2(10), BIO CLOB,
  CONSTRAINT PK_PEOPLE PRIMARY KEY (ID));
CREATE UNIQUE INDEX UX_PEOPLE_NICK ON PEOPLE (NICK);
INSERT INTO PEOPLE VALUES (1, NULL, NULL, NULL, NULL);
INSERT INTO PEOPLE VALUES (2, '', '', '', NULL);
INSERT INTO PEOPLE VALUES (3, NULL, 'ab', N'ü', 'text');
INSERT INTO PEOPLE VALUES (4, 'ann', NULL, NULL, NULL);
CREATE TABLE MOMENTS (ID NUMBER(9) NOT NULL, TZ TIMESTAMP(6) WITH TIME ZONE, LTZ TIMESTAMP WITH LOCAL TIME ZONE,
  YM INTERVAL YEAR(3) TO MONTH, DS INTERVAL DAY(4) TO SECOND(6), D DATE, CONSTRAINT PK_MOMENTS PRIMARY KEY (ID));
INSERT INTO MOMENTS VALUES (1, TIMESTAMP '2024-03-05 18:00:00.123456 +09:00', TIMESTAMP '2024-03-05 18:00:00 +09:00',
  INTERVAL '12-11' YEAR TO MONTH, INTERVAL '3 04:05:06.789012' DAY TO SECOND,
  TO_DATE('-0044-03-15 12:00:00', 'SYYYY-MM-DD HH24:MI:SS'));
INSERT INTO MOMENTS VALUES (2, TIMESTAMP '1999-12-31 23:30:00.000001 -04:30', NULL,
  INTERVAL '-1-2' YEAR TO MONTH, INTERVAL '-2 00:00:00.000001' DAY TO SECOND, TO_DATE('0001-01-01', 'YYYY-MM-DD'));
CREATE TABLE FILES (ID NUMBER(9) NOT NULL, DOC BFILE, NOTE VARCHAR2(10));
INSERT INTO FILES (ID, NOTE) VALUES (1, 'kept');
CREATE TABLE NULS (ID NUMBER(9) NOT NULL, TXT VARCHAR2(10));
INSERT INTO NULS VALUES (1, 'before');
INSERT INTO NULS VALUES (2, 'a' || CHR(0) || 'b');
INSERT INTO NULS VALUES (3, 'after');
)sql";

const char* const k_people_sql =
    "SELECT id, nick IS NULL, nick, code IS NULL, code, nat IS NULL, nat, bio IS NULL, bio FROM people ORDER BY id";
const std::vector<std::string> k_people = {"1|t|NULL|t|NULL|t|NULL|t|NULL", "2|t|NULL|t|NULL|t|NULL|t|NULL",
                                           "3|t|NULL|f|ab |f|ü|f|text", "4|f|ann|t|NULL|t|NULL|t|NULL"};

class run_values : public ocisim_suite<run_values> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("RUNVALUES", "KESTROVA", "pw", k_source);
  }

 protected:

  static run_record run_once(const destination_db& dest, int mode, const std::vector<std::u16string>& tables,
                             const std::map<std::u16string, std::u16string>& queries = {}) {
    run_setup setup(*service_, dest, converter_policy::agent());
    setup.converter.selected.tables = tables;
    for (const auto& [name, text] : queries) setup.converter.selected.queries[name] = text;
    setup.converter.settings.mode = conversion_mode_of(mode).value();
    setup.check_and_run();
    return setup.front.record();
  }
};

TEST_F(run_values, nulls_stay_null_and_every_row_lands_under_a_unique_index_in_modes_0_and_4) {
  destination_db dest;
  const run_record first = run_once(dest, 0, {u"PEOPLE"});
  EXPECT_TRUE(first.all_errors().empty()) << first.first_error();
  EXPECT_EQ(dest.rows(k_people_sql), k_people);

  // Synchronize over changed rows: the updates write NULL back, so both modes leave the same data.
  dest.exec("UPDATE people SET code = 'zz', nat = 'x', bio = 'y' WHERE id IN (1, 2)");
  dest.exec("UPDATE people SET nick = 'bob' WHERE id = 3");
  const run_record second = run_once(dest, 4, {u"PEOPLE"});
  EXPECT_EQ(dest.rows(k_people_sql), k_people);
}

TEST_F(run_values, time_zones_intervals_and_bc_dates_land_exactly) {
  destination_db dest;
  const run_record front = run_once(dest, 0, {u"MOMENTS"},
                                    {{u"MOMENTS_Q", u"SELECT ID, TZ, DS FROM MOMENTS WHERE ID = 1"}});
  EXPECT_TRUE(front.all_errors().empty()) << front.first_error();
  EXPECT_EQ(dest.rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'moments' "
                      "ORDER BY ordinal_position"),
            (std::vector<std::string>{"integer", "timestamp with time zone", "timestamp with time zone", "interval",
                                      "interval", "timestamp without time zone"}));
  EXPECT_EQ(dest.rows("SELECT id, tz = '2024-03-05 09:00:00.123456+00', ltz = '2024-03-05 09:00:00+00', "
                      "ym = '12 years 11 mons', ds = '3 days 04:05:06.789012', d::text FROM moments WHERE id = 1"),
            (std::vector<std::string>{"1|t|t|t|t|0044-03-15 12:00:00 BC"}));
  EXPECT_EQ(dest.rows("SELECT id, tz = '2000-01-01 04:00:00.000001+00', ltz, ym = '-1 years -2 mons', "
                      "ds = '-2 days -00:00:00.000001', d::text FROM moments WHERE id = 2"),
            (std::vector<std::string>{"2|t|NULL|t|t|0001-01-01 00:00:00"}));
  EXPECT_EQ(dest.rows("SELECT id, tz = '2024-03-05 18:00:00.123456+09', ds = '3 days 04:05:06.789012' FROM moments_q"),
            (std::vector<std::string>{"1|t|t"}));
}

TEST_F(run_values, a_column_that_cannot_be_migrated_is_named_in_the_report) {
  destination_db dest;
  const run_record front = run_once(dest, 0, {u"FILES"});
  ASSERT_EQ(front.all_errors().size(), 1u);
  const std::string message = front.first_error();
  EXPECT_NE(message.find("FILES"), std::string::npos) << message;
  EXPECT_NE(message.find("'DOC'"), std::string::npos) << message;
  EXPECT_NE(message.find("BFILE"), std::string::npos) << message;
  EXPECT_EQ(dest.rows("SELECT id, note FROM files"), (std::vector<std::string>{"1|kept"}));
}

TEST_F(run_values, a_text_holding_nul_fails_its_row_by_column_and_the_rows_around_it_land) {
  destination_db dest;
  const run_record front = run_once(dest, 0, {u"NULS"});
  ASSERT_FALSE(front.all_errors().empty());
  const std::string message = front.first_error();
  EXPECT_NE(message.find("'TXT'"), std::string::npos) << message;
  EXPECT_NE(message.find("NUL"), std::string::npos) << message;
  EXPECT_EQ(front.all_errors().size(), 1u) << message;
  EXPECT_EQ(dest.rows("SELECT id, txt FROM nuls ORDER BY id"), (std::vector<std::string>{"1|before", "3|after"}));
}

}  // namespace
