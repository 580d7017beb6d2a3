// The schema as the source holds it, through a whole run: character-semantics lengths, unique indexes that
// another index starts with, PostgreSQL's system column names, keys the source does not enforce, and
// destination names that stay the same whatever tables a run converts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/run_fixture.h"

using namespace run_test;

namespace {

// Each group of tables serves one test. The ten letters in V10 take 20 bytes in UTF-8, so a length
// counted in bytes would differ from one counted in characters. Oracle folds the unquoted TableOid
// to TABLEOID, while the quoted "cmax" stays in lower case. The three ORDER tables differ only in
// a space, a dash or an underscore, and their IDs 1, 2 and 3 tell later which rows landed where.
const char* const k_source = R"sql(
CREATE TABLE WORDS (ID NUMBER(9) PRIMARY KEY, V10 VARCHAR2(10 CHAR), B10 VARCHAR2(10 BYTE), C3 CHAR(3 CHAR),
  N5 NVARCHAR2(5), NC2 NCHAR(2));
INSERT INTO WORDS VALUES (1, 'ÄÖÜßéèêëïî', 'abc', 'äöü', 'ñandú', 'ÿÿ');
CREATE TABLE PLACES (ID NUMBER(9), CODE VARCHAR2(10), CITY VARCHAR2(20));
CREATE INDEX IX_PLACES_CODE_CITY ON PLACES (CODE, CITY);
CREATE UNIQUE INDEX UX_PLACES_CODE ON PLACES (CODE);
INSERT INTO PLACES VALUES (1, 'A', 'Oslo');
INSERT INTO PLACES VALUES (2, 'B', 'Oslo');
CREATE TABLE BOXES (ID NUMBER(9) PRIMARY KEY, XMIN NUMBER(9), YMIN NUMBER(9), XMAX NUMBER(9), YMAX NUMBER(9),
  CTID VARCHAR2(5), TableOid NUMBER(9), "cmax" NUMBER(9));
INSERT INTO BOXES VALUES (1, 10, 20, 30, 40, 'c', 5, 6);
CREATE TABLE "ORDER ITEMS" (ID NUMBER(9) PRIMARY KEY, WHAT VARCHAR2(10));
INSERT INTO "ORDER ITEMS" VALUES (1, 'spaced');
CREATE TABLE ORDER_ITEMS (ID NUMBER(9) PRIMARY KEY, WHAT VARCHAR2(10));
INSERT INTO ORDER_ITEMS VALUES (2, 'plain');
CREATE TABLE "ORDER-ITEMS" (ID NUMBER(9) PRIMARY KEY, WHAT VARCHAR2(10));
INSERT INTO "ORDER-ITEMS" VALUES (3, 'dashed');
)sql";

// The source is shared by the tests and is only read; each test makes its own destination, so the
// tests do not depend on their order.
class run_schema : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ocisim_service("RUNSCHEMA", "KESTROVA", "pw", k_source); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // Each call builds a new converter, so nothing but the destination itself carries over between
  // calls. A test that passes the same dest again therefore runs over the tables that the earlier
  // call left. The record is returned by value because setup ends with the call.
  static run_record run_once(const destination_db& dest, std::vector<std::u16string> tables, int mode = 0,
                             bool case_sens = false) {
    run_setup setup(*service_, dest);
    setup.converter.selected.tables = std::move(tables);
    setup.converter.settings.mode = conversion_mode_of(mode).value();
    setup.converter.settings.case_sensitive = case_sens;
    setup.check_and_run();
    // An ASSERT cannot stand in a function that returns a value, so a run that did not finish is
    // noted and the record is still returned.
    EXPECT_TRUE(setup.converter.done());
    return setup.front.record();
  }

  static ocisim_service* service_;
};
ocisim_service* run_schema::service_ = nullptr;

TEST_F(run_schema, character_lengths_count_characters_whatever_the_bytes) {
  destination_db dest;
  const run_record front = run_once(dest, {u"WORDS"});
  ASSERT_TRUE(front.all_errors().empty()) << front.first_error();
  // The filter on the type is part of the check: C3 and NC2 are CHAR and NCHAR in the source and
  // must arrive as character varying to be listed at all.
  EXPECT_EQ(dest.rows("SELECT column_name, character_maximum_length FROM information_schema.columns "
                      "WHERE table_name = 'words' AND data_type = 'character varying' ORDER BY ordinal_position"),
            (std::vector<std::string>{"v10|10", "b10|10", "c3|3", "n5|5", "nc2|2"}));
  // The CHAR and NCHAR values fill their columns exactly, so no padding blanks enter into the
  // comparison.
  EXPECT_EQ(dest.rows("SELECT v10, b10, c3, n5, nc2 FROM words"),
            (std::vector<std::string>{"ÄÖÜßéèêëïî|abc|äöü|ñandú|ÿÿ"}));
}

// CODE is the first column of the longer index, so UX_PLACES_CODE could pass for a redundant
// index. It is not one: only it keeps the codes unique.
TEST_F(run_schema, a_unique_index_is_kept_when_a_longer_index_starts_with_its_columns) {
  destination_db dest;
  const run_record front = run_once(dest, {u"PLACES"});
  ASSERT_TRUE(front.all_errors().empty()) << front.first_error();
  EXPECT_EQ(dest.rows("SELECT indexname FROM pg_indexes WHERE tablename = 'places' ORDER BY indexname"),
            (std::vector<std::string>{"ix_places_code_city", "ux_places_code"}));
  EXPECT_EQ(dest.rows("SELECT id, code FROM places ORDER BY id"), (std::vector<std::string>{"1|A", "2|B"}));
  // The city is new and the code is not, and PLACES has no primary key, so only the unique index
  // on code can refuse this row.
  EXPECT_THROW(dest.exec("INSERT INTO places VALUES (3, 'A', 'Bergen')"), pqxx::unique_violation);
}

TEST_F(run_schema, system_column_names_get_safe_names_and_the_rows_land_in_both_case_modes) {
  struct mode_case {
    const char* label;
    bool case_sens;
    std::string columns_sql;
    std::vector<std::string> columns;
    std::string rows_sql;
  };
  // PostgreSQL's system columns have lower-case names. Folded, XMIN becomes xmin and clashes, so
  // it gets a suffix, while ymin is free and stays. With the case kept, "XMIN" is a different name
  // from xmin, and only the source's own "cmax" still clashes.
  const mode_case cases[] = {
      {"names folded to lower case", false,
       "SELECT column_name FROM information_schema.columns WHERE table_name = 'boxes' ORDER BY ordinal_position",
       {"id", "xmin00000", "ymin", "xmax00000", "ymax", "ctid00000", "tableoid00000", "cmax00000"},
       "SELECT * FROM boxes"},
      {"names keep their case", true,
       "SELECT column_name FROM information_schema.columns WHERE table_name = 'BOXES' ORDER BY ordinal_position",
       {"ID", "XMIN", "YMIN", "XMAX", "YMAX", "CTID", "TABLEOID", "cmax00000"},
       "SELECT * FROM \"BOXES\""},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new destination for each case, so the columns found come from this case's run alone.
    destination_db dest;
    const run_record front = run_once(dest, {u"BOXES"}, 0, c.case_sens);
    EXPECT_TRUE(front.all_errors().empty()) << front.first_error();
    EXPECT_EQ(dest.rows(c.columns_sql), c.columns);
    // The rows are read by position, so the same text is expected whatever the columns are called.
    EXPECT_EQ(dest.rows(c.rows_sql), (std::vector<std::string>{"1|10|20|30|40|c|5|6"}));
  }
}

TEST_F(run_schema, every_table_keeps_its_destination_whatever_tables_a_run_converts) {
  destination_db dest;
  const std::string tables_sql = "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename";
  // Runs with different selections, in the modes that write into tables that exist already.
  struct run_step {
    int mode;
    std::vector<std::u16string> tables;
  };
  // The first run converts ORDER-ITEMS alone. If names were given out among the selected tables
  // only, it would take order_items here, and a later run would put another table's rows there.
  const run_step steps[] = {
      {0, {u"ORDER-ITEMS"}},
      {3, {u"ORDER ITEMS"}},
      {4, {u"ORDER_ITEMS", u"ORDER-ITEMS"}},
      {1, {u"ORDER ITEMS"}},
  };
  // The steps share one destination, and a failed step does not end the test, so the final tables
  // are still compared.
  for (const run_step& step : steps) {
    const run_record front = run_once(dest, step.tables, step.mode);
    EXPECT_TRUE(front.all_errors().empty()) << "mode " << step.mode << ": " << front.first_error();
  }
  // Names taken in code-unit order of the whole source list: "ORDER ITEMS", "ORDER-ITEMS", ORDER_ITEMS.
  EXPECT_EQ(dest.rows(tables_sql),
            (std::vector<std::string>{"order_items", "order_items00000", "order_items00001"}));
  // ORDER_ITEMS holds the plain name although it sorts last, because that name is its own; the
  // other two get their numbers in order, the space before the dash. ORDER ITEMS and ORDER-ITEMS
  // were each converted twice, yet each ends with its single row.
  EXPECT_EQ(dest.rows("SELECT id, what FROM order_items"), (std::vector<std::string>{"2|plain"}));
  EXPECT_EQ(dest.rows("SELECT id, what FROM order_items00000"), (std::vector<std::string>{"1|spaced"}));
  EXPECT_EQ(dest.rows("SELECT id, what FROM order_items00001"), (std::vector<std::string>{"3|dashed"}));
}

// Keys over indexes made before them, identity columns, comments, check constraints, and keys the source
// does not enforce, whose rows may break them.
const char* const k_real_source = R"sql(
CREATE TABLE ORDERS (ID NUMBER(9) GENERATED BY DEFAULT AS IDENTITY, CODE VARCHAR2(10) CONSTRAINT ORDERS_CODE_NN NOT NULL,
  QTY NUMBER(5) NOT NULL CHECK (QTY > 0), NOTE VARCHAR2(20));
CREATE INDEX ORDERS_CODE_IX ON ORDERS (CODE, QTY);
ALTER TABLE ORDERS ADD (CONSTRAINT ORDERS_PK PRIMARY KEY (ID), CONSTRAINT ORDERS_CODE_UK UNIQUE (CODE));
COMMENT ON TABLE ORDERS IS 'customer orders';
COMMENT ON COLUMN ORDERS.NOTE IS 'free text';
INSERT INTO ORDERS (CODE, QTY, NOTE) VALUES ('a', 1, 'plain');
INSERT INTO ORDERS (CODE, QTY, NOTE) VALUES ('b', 2, 'rush');
CREATE TABLE LEGACY (ID NUMBER(9), NAME VARCHAR2(10));
INSERT INTO LEGACY VALUES (1, 'x');
INSERT INTO LEGACY VALUES (1, 'y');
INSERT INTO LEGACY VALUES (NULL, 'z');
CREATE INDEX LEGACY_ID_IX ON LEGACY (ID);
ALTER TABLE LEGACY ADD CONSTRAINT LEGACY_PK PRIMARY KEY (ID) DISABLE;
ALTER TABLE LEGACY ADD CONSTRAINT LEGACY_NAME_UK UNIQUE (NAME) ENABLE NOVALIDATE;
)sql";

// ORDERS has keys that can be kept and LEGACY has one that its rows break. Both go through the
// same run, so the test also shows that the trouble with one table does not reach the other.
TEST(run_real_schema, keys_columns_and_rows_arrive_and_a_key_the_rows_break_is_reported_not_the_table_lost) {
  ocisim_service service("RUNREAL", "KESTROVA", "pw", k_real_source);
  destination_db dest;
  run_setup setup(service, dest);
  setup.converter.selected.tables = {u"LEGACY", u"ORDERS"};
  setup.check_and_run();

  EXPECT_EQ(dest.rows("SELECT id, code, qty, note FROM orders ORDER BY id"),
            (std::vector<std::string>{"1|a|1|plain", "2|b|2|rush"}));
  EXPECT_EQ(dest.primary_key("orders"), "id");
  // The unique key on CODE must have an index of its own, although the earlier index on (CODE,
  // QTY) starts with the same column.
  EXPECT_EQ(dest.rows("SELECT indexname FROM pg_indexes WHERE tablename = 'orders' ORDER BY indexname"),
            (std::vector<std::string>{"orders_code_ix", "orders_code_uk", "orders_pk"}));
  // The id 3 is new, so the primary key lets the row through and the repeated code 'a' is what is
  // refused.
  EXPECT_THROW(dest.exec("INSERT INTO orders VALUES (3, 'a', 1, NULL)"), pqxx::unique_violation);

  // Every row of the table whose disabled key they break lands; that key alone is reported.
  EXPECT_EQ(dest.rows("SELECT id, name FROM legacy ORDER BY name"),
            (std::vector<std::string>{"1|x", "1|y", "NULL|z"}));
  // The ID 1 occurs twice and one ID is NULL, so no primary key can stand on these rows. The names
  // x, y and z differ, which is why the unique key on NAME is still among the indexes below.
  EXPECT_EQ(dest.primary_key("legacy"), "");
  EXPECT_EQ(dest.rows("SELECT indexname FROM pg_indexes WHERE tablename = 'legacy' ORDER BY indexname"),
            (std::vector<std::string>{"legacy_id_ix", "legacy_name_uk"}));
  const std::vector<std::string> errors = setup.front.all_errors();
  // Both messages are read by index below, so the count has to end the test when it is wrong.
  ASSERT_EQ(errors.size(), 2u) << setup.front.first_error();
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the table's name.
  EXPECT_EQ(errors[0].rfind("LEGACY: ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("legacy_pk"), std::string::npos) << errors[0];
  // The identity column arrives without its generator, and says so.
  EXPECT_EQ(errors[1].rfind("ORDERS: The default of column 'ID' (\"KESTROVA\".\"ISEQ$$_", 0), 0u) << errors[1];
  // Oracle makes up the end of the identity sequence's name, so the message is checked before and
  // after that part and not as a whole.
  EXPECT_NE(errors[1].find(".nextval) cannot be migrated; the column has no default"), std::string::npos) << errors[1];
}

// Defaults of every shape, and how the tables made with them are told: a default the destination table is made
// without is named once, with its column and its Oracle text; a default that lands, or NULL, is not named.
const char* const k_defaults_source = R"sql(
CREATE TABLE DEFAULTS_ALL (
  ID    NUMBER(9) PRIMARY KEY,
  MADE  DATE DEFAULT SYSDATE,
  BIG   NUMBER(12) DEFAULT 0,
  BODY  CLOB DEFAULT 'empty',
  NAME  VARCHAR2(10) DEFAULT q'{O'Neil}',
  BORN  DATE DEFAULT DATE '1970-01-01',
  NOTE  VARCHAR2(10) DEFAULT NULL,
  BLANK VARCHAR2(10) DEFAULT '',
  EMPTYQ VARCHAR2(10) DEFAULT q'[]',
  QTY   NUMBER(5) DEFAULT (1)
);
INSERT INTO DEFAULTS_ALL (ID) VALUES (1);
)sql";

// The four cases run in this order over one destination, and each after the first needs the table
// that the one before it left. Reordering them would change what merge and skip_tables find.
TEST(run_defaults, a_default_left_out_of_a_table_the_run_makes_is_named_once) {
  ocisim_service service("RUNDEFS", "KESTROVA", "pw", k_defaults_source);
  // The messages follow the column order. NOTE, BLANK and EMPTYQ are absent because Oracle takes
  // an empty string as NULL, so their defaults give the same as having none.
  const std::vector<std::string> named = {
      "DEFAULTS_ALL: The default of column 'MADE' (SYSDATE) cannot be migrated; the column has no default",
      "DEFAULTS_ALL: The default of column 'BIG' (0) cannot be migrated; the column has no default",
      "DEFAULTS_ALL: The default of column 'BODY' ('empty') cannot be migrated; the column has no default",
  };
  destination_db dest;
  struct mode_case {
    const char* label;
    conversion_mode mode;
    std::vector<std::string> errors;
  };
  // The first two modes make the table and name what they leave out; the last two make no table,
  // so they have nothing to report.
  const mode_case cases[] = {
      {"a new database", conversion_mode::overwrite_database, named},
      {"the table made again", conversion_mode::overwrite_tables, named},
      {"a merge into the table made before", conversion_mode::merge, {}},
      {"the table kept", conversion_mode::skip_tables, {}},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.label);
    run_setup setup(service, dest);
    setup.converter.selected.tables = {u"DEFAULTS_ALL"};
    setup.converter.settings.mode = c.mode;
    setup.check_and_run();
    EXPECT_EQ(setup.front.all_errors(), c.errors);
    // A dash stands for a column without a default. The same list is expected after merge and
    // skip_tables, which shows that they leave the table's definition as it was.
    EXPECT_EQ(dest.rows("SELECT column_name || '=' || coalesce(column_default, '-') FROM information_schema.columns "
                        "WHERE table_name = 'defaults_all' ORDER BY ordinal_position"),
              (std::vector<std::string>{"id=-", "made=-", "big=-", "body=-", "name='O''Neil'::character varying",
                                        "born='1970-01-01 00:00:00'::timestamp without time zone", "note=-",
                                        "blank=-", "emptyq=-", "qty=1"}));
    // The source has one row, so a merge that added it again instead of matching it by its key
    // would give 2.
    EXPECT_EQ(dest.rows("SELECT count(*) FROM defaults_all"), std::vector<std::string>{"1"});
  }
}

// Mode 1 over a table that is there: the question about its default comes before the table is dropped, so an
// Abort there leaves the table and its rows as they were.
TEST(run_defaults, an_abort_at_the_default_s_question_leaves_the_table_mode_1_would_drop) {
  ocisim_service service("RUNDEFA", "KESTROVA", "pw", k_defaults_source);
  destination_db dest;
  {
    // The block ends the first set-up before the second is built over the same destination.
    run_setup first(service, dest);
    first.converter.selected.tables = {u"DEFAULTS_ALL"};
    first.converter.settings.mode = conversion_mode::overwrite_database;
    first.check_and_run();
  }
  // This row exists only in the destination. A table dropped and filled again would hold the
  // source's single row, so a count of 2 at the end proves that the old table is still there.
  dest.exec("INSERT INTO defaults_all (id) VALUES (2)");
  run_setup setup(service, dest);
  setup.converter.selected.tables = {u"DEFAULTS_ALL"};
  setup.converter.settings.mode = conversion_mode::overwrite_tables;
  // The answer has to be queued before the run, because the question comes up inside
  // check_and_run.
  setup.front.answers.push_back(continue_answer{true, false});
  const run_outcome outcome = setup.check_and_run();
  // Without this check a run that ended early for another reason would also leave two rows and
  // pass.
  EXPECT_EQ(outcome.end, run_end::aborted);
  EXPECT_EQ(dest.rows("SELECT count(*) FROM defaults_all"), std::vector<std::string>{"2"});
  EXPECT_TRUE(outcome.unfinished.empty()) << "nothing was dropped";
}

}  // namespace
