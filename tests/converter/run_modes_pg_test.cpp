// The conversion run in each of the five modes: against a destination that does not exist, against
// existing tables that overlap the source, again after a first run, and with records the destination refuses;
// each run logs in to PostgreSQL twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"
#include "support/pg_login_counter.h"
#include "support/text.h"

using namespace run_test;

namespace {

const char* const k_source = R"sql(
CREATE TABLE ITEMS (ID NUMBER(9) NOT NULL, NAME VARCHAR2(40), QTY NUMBER(6), CONSTRAINT PK_ITEMS PRIMARY KEY (ID));
INSERT INTO ITEMS VALUES (1, 'bolt', 10);
INSERT INTO ITEMS VALUES (2, 'nut', 20);
INSERT INTO ITEMS VALUES (3, 'bolt', 30);
INSERT INTO ITEMS VALUES (4, 'washer', 40);
INSERT INTO ITEMS VALUES (5, 'screw', 50);
CREATE TABLE NOTES (ID NUMBER(9) NOT NULL, TXT VARCHAR2(100), CONSTRAINT PK_NOTES PRIMARY KEY (ID));
INSERT INTO NOTES VALUES (1, 'first');
INSERT INTO NOTES VALUES (2, 'second');
)sql";

const std::vector<std::string> k_items = {"1|bolt|10", "2|nut|20", "3|bolt|30", "4|washer|40", "5|screw|50"};
const std::vector<std::string> k_notes = {"1|first", "2|second"};

const char* const k_items_sql = "SELECT id, name, qty FROM items ORDER BY id";
const char* const k_notes_sql = "SELECT id, txt FROM notes ORDER BY id";

class run_modes : public ocisim_suite<run_modes> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("RUNMODES", "KESTROVA", "pw", k_source);
  }

 protected:
  // One whole run in the mode, as a program does it; the converter is gone afterwards.
  // The log file's text is left in *log when given.
  static run_record run_once(const destination_db& dest, int mode,
                             const converter_policy& policy = converter_policy::wizard(), std::string* log = nullptr) {
    const long long logins = pg_login_counter::count();
    run_setup setup(*service_, dest, policy);
    setup.converter.selected.tables = {u"ITEMS", u"NOTES"};
    setup.converter.settings.mode = conversion_mode_of(mode).value();
    setup.check_and_run();
    // The destination's mark stays on the connection to the maintenance database, and a run this short is
    // over before the lock watch first looks.
    EXPECT_EQ(pg_login_counter::count() - logins, 2)
        << "one login to the maintenance database, one to the destination, nothing more";
    EXPECT_TRUE(setup.converter.done());
    EXPECT_EQ(setup.converter.tables.load(), 0u) << "a run that ends normally clears its table counters";
    EXPECT_EQ(setup.converter.table_index.load(), 0u);
    EXPECT_NE(setup.log().find("Conversion ended on"), std::string::npos);
    if (log != nullptr) *log = setup.log();
    return setup.front.record();
  }
};

enum class destination_state { absent, overlapping, after_first_run };

struct mode_case {
  const char* label;
  int mode;
  destination_state state;
  std::vector<std::string> items;
  std::vector<std::string> skipped;      // "exists, skip it" lines
  std::vector<std::string> overwritten;  // "exists, overwrite it" lines
  bool leftover_kept;                    // a destination table the source does not have
};

const std::vector<std::string> k_merged = {"1|bolt|10", "2|old|0", "3|bolt|30", "4|washer|40", "5|screw|50",
                                           "9|extra|9"};
const std::vector<std::string> k_synchronized = {"1|bolt|10", "2|nut|20",   "3|bolt|30",
                                                 "4|washer|40", "5|screw|50", "9|extra|9"};
const std::vector<std::string> k_untouched = {"2|old|0", "9|extra|9"};

const mode_case k_mode_cases[] = {
    {"mode 0, no destination", 0, destination_state::absent, k_items, {}, {}, false},
    {"mode 1, no destination", 1, destination_state::absent, k_items, {}, {}, false},
    {"mode 2, no destination", 2, destination_state::absent, k_items, {}, {}, false},
    {"mode 3, no destination", 3, destination_state::absent, k_items, {}, {}, false},
    {"mode 4, no destination", 4, destination_state::absent, k_items, {}, {}, false},
    {"mode 0, overlapping table", 0, destination_state::overlapping, k_items, {}, {}, false},
    {"mode 1, overlapping table", 1, destination_state::overlapping, k_items, {}, {"ITEMS"}, true},
    {"mode 2, overlapping table", 2, destination_state::overlapping, k_untouched, {"ITEMS"}, {}, true},
    {"mode 3, overlapping table", 3, destination_state::overlapping, k_merged, {}, {}, true},
    {"mode 4, overlapping table", 4, destination_state::overlapping, k_synchronized, {}, {}, true},
    {"mode 0, second run", 0, destination_state::after_first_run, k_items, {}, {}, false},
    {"mode 1, second run", 1, destination_state::after_first_run, k_items, {}, {"ITEMS", "NOTES"}, true},
    {"mode 2, second run", 2, destination_state::after_first_run, k_items, {"ITEMS", "NOTES"}, {}, true},
    {"mode 3, second run", 3, destination_state::after_first_run, k_items, {}, {}, true},
    {"mode 4, second run", 4, destination_state::after_first_run, k_items, {}, {}, true},
};

TEST_F(run_modes, each_mode_against_each_destination_keeps_every_row_once) {
  for (const mode_case& c : k_mode_cases) {
    SCOPED_TRACE(c.label);
    destination_db dest;
    if (c.state == destination_state::overlapping) {
      dest.create();
      dest.exec(
          "CREATE TABLE items (id integer PRIMARY KEY, name varchar(40), qty integer);"
          "INSERT INTO items VALUES (2, 'old', 0), (9, 'extra', 9);"
          "CREATE TABLE leftover (a integer)");
    } else if (c.state == destination_state::after_first_run) {
      run_record first = run_once(dest, c.mode);
      ASSERT_TRUE(first.all_errors().empty()) << c.label << ": first run: " << first.first_error();
      dest.exec("CREATE TABLE leftover (a integer)");
    }

    run_record front = run_once(dest, c.mode);

    EXPECT_EQ(dest.rows(k_items_sql), c.items) << c.label;
    EXPECT_EQ(dest.rows(k_notes_sql), k_notes) << c.label;
    EXPECT_EQ(dest.has_table("leftover"), c.leftover_kept) << c.label;
    EXPECT_EQ(front.names_of(progress_kind::table_exists_skip), c.skipped) << c.label;
    EXPECT_EQ(front.names_of(progress_kind::table_exists_overwrite), c.overwritten) << c.label;
    EXPECT_TRUE(front.all_errors().empty()) << c.label << ": " << front.first_error();
    if (c.state != destination_state::overlapping || c.mode <= 1) {
      EXPECT_EQ(dest.primary_key("items"), "id") << c.label << ": the key comes with the table";
    }
  }
}

TEST_F(run_modes, progress_lines_carry_source_names_counts_and_texts) {
  destination_db dest;
  dest.create();
  dest.exec("CREATE TABLE items (id integer PRIMARY KEY, name varchar(40), qty integer)");
  std::string log;
  run_record front = run_once(dest, 2, converter_policy::wizard(), &log);

  // The progress lines reach the log file (level 3) as they reach the front end.
  EXPECT_NE(log.find("Converting database 'RUNMODES' (2 tables)\n\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Table 'ITEMS' exists, skip it\n\r\n"), std::string::npos) << log;
  EXPECT_EQ(front.timer_starts, 1);
  ASSERT_EQ(front.notes.size(), 5u);
  EXPECT_EQ(front.notes[0].kind, progress_kind::destination_opening);
  EXPECT_EQ(front.notes[1].kind, progress_kind::converting_database);
  EXPECT_TRUE(front.notes[1].text == u"Converting database 'RUNMODES' (2 tables)\n") << narrow(front.notes[1].text);
  EXPECT_EQ(front.notes[1].count, 2);
  EXPECT_TRUE(front.notes[2].text == u"Converting table 'ITEMS' (5 records)\n") << narrow(front.notes[2].text);
  EXPECT_EQ(front.notes[2].count, 5);
  EXPECT_TRUE(front.notes[3].text == u"Table 'ITEMS' exists, skip it\n") << narrow(front.notes[3].text);
  EXPECT_TRUE(front.notes[4].text == u"Converting table 'NOTES' (2 records)\n") << narrow(front.notes[4].text);
}

// Records that the destination refuses: a unique constraint that PostgreSQL adds to every new "items"
// table, so that the third source row (a second "bolt") fails on insert whatever the mode; merge too reports it,
// as no row of a table the run made was there before the run.
const char* const k_unique_names_trigger = R"sql(
CREATE FUNCTION kt_unique_names() RETURNS event_trigger LANGUAGE plpgsql AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_event_trigger_ddl_commands() WHERE object_identity = 'public.items') THEN
    EXECUTE 'ALTER TABLE public.items ADD CONSTRAINT items_name_key UNIQUE (name)';
  END IF;
END $$;
CREATE EVENT TRIGGER kt_unique_names ON ddl_command_end WHEN TAG IN ('CREATE TABLE')
  EXECUTE FUNCTION kt_unique_names();
)sql";

struct refused_case {
  const char* label;
  int mode;
  bool agent;
  std::vector<std::string> questions;
  std::vector<std::string> boxes;
};

// The report of the refused row: its table, its number and the server's reason.
const std::string k_refused_bolt =
    "ITEMS, record #3: duplicate key value violates unique constraint \"items_name_key\" DETAIL: Key (name)=(bolt) "
    "already exists.";

const refused_case k_refused_cases[] = {
    {"mode 0", 0, false, {k_refused_bolt}, {}},
    {"mode 1", 1, false, {k_refused_bolt}, {}},
    {"mode 2", 2, false, {k_refused_bolt}, {}},
    {"mode 3: no row was there before the run", 3, false, {k_refused_bolt}, {}},
    {"mode 4 updates by key, which finds no row: the insert's refusal", 4, false, {k_refused_bolt}, {}},
    {"mode 0, agent", 0, true, {}, {k_refused_bolt}},
    {"mode 3, agent", 3, true, {}, {k_refused_bolt}},
};

TEST_F(run_modes, refused_record_is_reported_ignored_or_updated_and_the_run_goes_on) {
  for (const refused_case& c : k_refused_cases) {
    SCOPED_TRACE(c.label);
    destination_db dest;
    run_setup setup(*service_, dest, c.agent ? converter_policy::agent() : converter_policy::wizard());
    setup.converter.selected.tables = {u"ITEMS", u"NOTES"};
    setup.converter.settings.mode = conversion_mode_of(c.mode).value();
    setup.converter.settings.case_sensitive = false;
    setup.converter.check_dest();
    dest.create();
    dest.exec(k_unique_names_trigger);
    setup.converter();

    EXPECT_EQ(dest.rows(k_items_sql), (std::vector<std::string>{"1|bolt|10", "2|nut|20", "4|washer|40", "5|screw|50"}))
        << c.label;
    EXPECT_EQ(dest.rows(k_notes_sql), k_notes) << c.label << ": the next table runs";
    EXPECT_EQ(setup.front.questions, c.questions) << c.label;
    EXPECT_EQ(setup.front.boxes, c.boxes) << c.label;
    EXPECT_TRUE(setup.front.plain_errors.empty()) << c.label;
    EXPECT_TRUE(setup.converter.done()) << c.label;
    EXPECT_EQ(setup.converter.tables.load(), 0u) << c.label << ": the run reached its normal end";
  }
}

TEST_F(run_modes, update_by_key_in_mode_4_sets_every_other_column_of_that_row_only) {
  destination_db dest;
  dest.create();
  dest.exec(
      "CREATE TABLE items (id integer PRIMARY KEY, name varchar(40), qty integer);"
      "INSERT INTO items VALUES (1, 'one', 1), (3, 'three', 3), (7, 'seven', 7);"
      "CREATE TABLE notes (id integer, txt varchar(100));"  // no key: a failed insert cannot become an update
      "INSERT INTO notes VALUES (1, 'kept');");
  run_record front = run_once(dest, 4);
  EXPECT_EQ(dest.rows(k_items_sql), (std::vector<std::string>{"1|bolt|10", "2|nut|20", "3|bolt|30", "4|washer|40",
                                                               "5|screw|50", "7|seven|7"}));
  // Without a key nothing refuses the inserts: the rows are appended beside the old one, and the run says so.
  EXPECT_EQ(dest.rows("SELECT id, txt FROM notes ORDER BY id, txt"),
            (std::vector<std::string>{"1|first", "1|kept", "2|second"}));
  const std::vector<std::string> errors = front.all_errors();
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0].rfind("NOTES: ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("has no primary key and no unique index: 2 rows were appended to the 1 row it held, "
                           "which may now be duplicated"),
            std::string::npos)
      << errors[0];
  EXPECT_EQ(front.run_errors.size(), 1u) << "counted against the run";
}

TEST_F(run_modes, merge_into_a_table_without_a_source_column_ends_that_table_only) {
  for (int mode : {3, 4}) {
    SCOPED_TRACE(mode);
    destination_db dest;
    dest.create();
    dest.exec("CREATE TABLE items (id integer PRIMARY KEY, name varchar(40))");
    run_record front = run_once(dest, mode);
    EXPECT_EQ(front.questions, (std::vector<std::string>{
                                   "ITEMS: The structure of data source does not conform to the destination table. "
                                   "The destination table has no column for the source column 'QTY'."}));
    EXPECT_TRUE(dest.rows("SELECT id FROM items").empty());
    EXPECT_EQ(dest.rows(k_notes_sql), k_notes);
  }
}

// Merge and synchronize into existing keyed tables go by sets: a clean table lands as one set, and a table
// with a refused row lands and reports exactly what rows written alone do, with the record's number.
TEST_F(run_modes, merge_and_synchronize_go_by_sets_and_report_a_refused_row_by_its_record) {
  const struct {
    int mode;
    std::vector<std::string> items;
    std::vector<std::string> notes;
  } cases[] = {
      {3, {"1|bolt|10", "2|old|0", "4|washer|40", "5|screw|50", "9|extra|9"}, {"1|kept", "2|second"}},
      {4, {"1|bolt|10", "2|nut|20", "4|washer|40", "5|screw|50", "9|extra|9"}, {"1|first", "2|second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    destination_db dest;
    dest.create();
    dest.exec(
        "CREATE TABLE items (id integer PRIMARY KEY, name varchar(40), qty integer CHECK (qty <> 30));"
        "INSERT INTO items VALUES (2, 'old', 0), (9, 'extra', 9);"
        "CREATE TABLE notes (id integer PRIMARY KEY, txt varchar(100));"
        "INSERT INTO notes VALUES (1, 'kept');");
    const std::string before = dest.rows("SELECT xmin FROM notes").at(0);
    run_record front = run_once(dest, c.mode);

    EXPECT_EQ(dest.rows(k_items_sql), c.items);
    EXPECT_EQ(dest.rows(k_notes_sql), c.notes);
    EXPECT_EQ(front.questions, (std::vector<std::string>{"ITEMS, record #3: new row for relation \"items\" violates "
                                                         "check constraint \"items_qty_check\" DETAIL: Failing row "
                                                         "contains (3, bolt, 30)."}));
    EXPECT_EQ(front.all_errors().size(), 1u) << front.first_error();
    // The rows the run wrote into the clean table (and, in synchronize, the row it updated) are one transaction.
    EXPECT_EQ(dest.rows("SELECT count(*), count(DISTINCT xmin::text) FROM notes WHERE xmin::text <> '" + before + "'"),
              (std::vector<std::string>{c.mode == 3 ? "1|1" : "2|1"}));
  }
}

}  // namespace
