// How a conversion run goes: Abort and stop requests, a source that fails mid-table, the agent's
// selection, user queries, the definitions-only and skip-indexes options, generated names, and a run that
// cannot open its destination.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "oracle/ora_database.h"
#include "postgres/pgs_engine.h"
#include "support/numbered_table.h"
#include "support/ocisim_suite.h"
#include "support/text.h"
#include "toolkit/tk_thread.h"

using namespace run_test;

namespace {

// Rows 1 and 3 of ITEMS share the name 'bolt', which the unique-name trigger below depends on, and
// the 32 characters of SHIPMENT_TRACKING_EVENTS_HISTORY put it over the 30-character limit that
// the generated-name test checks. A change to these rows must be carried into k_items, k_notes and
// the literal rows in the tests.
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
CREATE TABLE SHIPMENT_TRACKING_EVENTS_HISTORY (ID NUMBER(9) NOT NULL, CODE VARCHAR2(10),
  CONSTRAINT PK_STEH PRIMARY KEY (ID));
INSERT INTO SHIPMENT_TRACKING_EVENTS_HISTORY VALUES (7, 'out');
)sql";

// Expected rows in the form dest.rows() gives them: one string per row, with the columns joined by
// '|' in the order of the SELECT list.
const std::vector<std::string> k_items = {"1|bolt|10", "2|nut|20", "3|bolt|30", "4|washer|40", "5|screw|50"};
const std::vector<std::string> k_notes = {"1|first", "2|second"};
const char* const k_items_sql = "SELECT id, name, qty FROM items ORDER BY id";
const char* const k_notes_sql = "SELECT id, txt FROM notes ORDER BY id";

// Makes every new "items" table refuse a second row of the same name: the third source row fails.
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

// Tests that need a fault or further tables build an ocisim_service of their own instead of
// changing the one behind service_.
class run_flow : public ocisim_suite<run_flow> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("RUNFLOW", "KESTROVA", "pw", k_source);
  }
};

// The first three points call request_stop(); the last one never does and ends the run through the
// answer to the question alone.
enum class stop_point { before_the_run, at_a_table_line, after_a_refused_record, abort_at_a_refused_record };

// What a run over ITEMS and NOTES leaves behind for one way of ending it early. Values that are
// the same in all four cases, such as the table counters, are asserted as constants in the test.
struct stop_case {
  const char* label;
  stop_point point;
  std::vector<std::string> items;  // empty with items_table false: no table
  bool items_table;
  std::uint32_t record_index;      // as the run left it
  // Entries that were begun but not finished, even when no row was written; entries never begun go
  // to not_converted instead.
  std::vector<std::u16string> cut_short;
  std::vector<std::u16string> not_converted;
};

// The two cases at record 3 keep the same two rows but differ in the count. After a stop request
// the question is still answered with "go on", so the refused record counts as processed and the
// index is 3; an Abort leaves it at 2.
const stop_case k_stop_cases[] = {
    {"stop before the first entry", stop_point::before_the_run, {}, false, 0, {}, {u"ITEMS", u"NOTES"}},
    {"stop when the table's line is shown", stop_point::at_a_table_line, {}, true, 0, {u"ITEMS"}, {u"NOTES"}},
    {"stop asked while the user is asked about record 3", stop_point::after_a_refused_record,
     {"1|bolt|10", "2|nut|20"}, true, 3, {u"ITEMS"}, {u"NOTES"}},
    {"Abort at record 3", stop_point::abort_at_a_refused_record, {"1|bolt|10", "2|nut|20"}, true, 2, {u"ITEMS"},
     {u"NOTES"}},
};

TEST_F(run_flow, stop_or_abort_ends_at_the_next_boundary_keeping_rows_written_and_sets_done) {
  for (const stop_case& c : k_stop_cases) {
    SCOPED_TRACE(c.label);
    destination_db dest;
    dest.create();
    // The database has to exist before the run so that the trigger is in place when the run
    // creates items. Record 3 then breaks the added constraint, because its name 'bolt' is already
    // there from record 1.
    dest.exec(k_unique_names_trigger);
    run_setup setup(*service_, dest);
    setup.converter.selected.tables = {u"ITEMS", u"NOTES"};
    setup.converter.settings.mode = conversion_mode::overwrite_database;  // reports the refused record
    switch (c.point) {
      case stop_point::before_the_run:
        // A request made before the run starts must survive the start: neither table may be made,
        // and both must be listed as not converted.
        setup.converter.request_stop();
        break;
      case stop_point::at_a_table_line:
        // The run works on this thread, so a stop in mid-run has to be asked from inside one of
        // its callbacks. Here the table is still created but gets no rows.
        setup.front.on_progress = [&](const progress_note& note) {
          if (note.kind == progress_kind::converting_table) setup.converter.request_stop();
        };
        break;
      case stop_point::after_a_refused_record:
        setup.front.on_question = [&](const std::string&) {
          setup.converter.request_stop();
          // A default answer lets the run go on past the record, so what ends it is the stop
          // request and not the answer.
          return continue_answer{};
        };
        break;
      case stop_point::abort_at_a_refused_record:
        // No stop is requested here; the answer by itself has to end the run.
        setup.front.on_question = [](const std::string&) { return continue_answer{true, false}; };
        break;
    }
    setup.converter();

    EXPECT_TRUE(setup.converter.done()) << c.label;
    EXPECT_EQ(dest.has_table("items"), c.items_table) << c.label;
    // Selecting from a table that does not exist is an error in PostgreSQL, so the rows are read
    // only where the table is expected.
    if (c.items_table) {
      EXPECT_EQ(dest.rows(k_items_sql), c.items) << c.label;
    }
    EXPECT_FALSE(dest.has_table("notes")) << c.label << ": no entry after the stop";
    // Questions are left out of this check, since the two cases with a refused record do ask one.
    EXPECT_TRUE(setup.front.plain_errors.empty() && setup.front.boxes.empty()) << c.label << ": a quiet end";
    EXPECT_EQ(setup.converter.record_index.load(), c.record_index) << c.label;
    // The counters stay where the run left them; only a normal end clears them.
    EXPECT_EQ(setup.converter.tables.load(), 2u) << c.label;
    // ITEMS is the first entry and was never finished, so the index has not moved past 0.
    EXPECT_EQ(setup.converter.table_index.load(), 0u) << c.label;
    EXPECT_NE(setup.log().find("Conversion ended on"), std::string::npos) << c.label;
    EXPECT_EQ(setup.converter.outcome().cut_short, c.cut_short) << c.label;
    EXPECT_EQ(setup.converter.outcome().not_converted, c.not_converted) << c.label;
    EXPECT_FALSE(setup.converter.outcome().clean()) << c.label;
  }
}

TEST_F(run_flow, source_failing_mid_table_ends_that_table_with_its_name_and_the_next_table_runs) {
  // The fault is added to a service of this test's own, so it cannot reach the tests that use
  // service_.
  ocisim_service service("RUNFAULT", "KESTROVA", "pw", k_source);
  // Rows 1 and 2 of ITEMS arrive before the fetch fails. Both passes of the loop must meet the
  // fault, so it may not be used up by the first run.
  service.add_fault("fetch", "SELECT * FROM %ITEMS%", 3113, "end-of-file on communication channel", 2);
  for (bool agent : {false, true}) {
    SCOPED_TRACE(agent ? "agent" : "wizard");
    destination_db dest;
    run_setup setup(service, dest, agent ? converter_policy::agent() : converter_policy::wizard());
    setup.converter.selected.tables = {u"ITEMS", u"NOTES"};
    setup.check_and_run();

    EXPECT_EQ(dest.rows(k_items_sql), (std::vector<std::string>{"1|bolt|10", "2|nut|20"}));
    EXPECT_EQ(dest.rows(k_notes_sql), k_notes);
    // The same failure reaches the user by different ways: the agent's policy shows a box, the
    // wizard's asks a question.
    const std::vector<std::string> reported = agent ? setup.front.boxes : setup.front.questions;
    ASSERT_EQ(reported.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this tests for the
    // prefix "ITEMS: ".
    EXPECT_EQ(reported[0].rfind("ITEMS: ", 0), 0u) << reported[0];
    EXPECT_NE(reported[0].find("ORA-03113"), std::string::npos) << reported[0];
    // A normal end clears the counters, while a stopped run would have left 2 here. A table that
    // fails at its source therefore does not count as an early end of the run.
    EXPECT_EQ(setup.converter.tables.load(), 0u) << "the run reached its normal end";
    EXPECT_EQ(setup.converter.outcome().cut_short, std::vector<std::u16string>{u"ITEMS"});
    EXPECT_TRUE(setup.converter.outcome().not_converted.empty());
  }
}

// One selection, run under the agent's or the wizard's policy, with the progress notes it must
// produce.
struct selection_case {
  const char* label;
  bool agent;
  std::vector<std::u16string> tables;
  std::vector<std::string> converted;  // "Converting table" lines
  // Filled for the agent only; the wizard passes over such names without a note.
  std::vector<std::string> missing;    // reported as not in the source
  // The count carried by the "converting database" note. It covers the names selected, found or
  // not: ITEMS, GHOST and notes give 3 although only ITEMS is converted.
  std::int64_t tables_count;
};

// Names are matched with their case, so "notes" does not find the source table NOTES. An empty
// selection means all tables to the agent and none to the wizard.
const selection_case k_selection_cases[] = {
    {"agent, nothing chosen: every source table", true, {},
     {"ITEMS", "NOTES", "SHIPMENT_TRACKING_EVENTS_HISTORY"}, {}, 3},
    {"agent, names the source lacks or spells otherwise", true, {u"ITEMS", u"GHOST", u"notes"}, {"ITEMS"},
     {"GHOST", "notes"}, 3},
    {"wizard, names the source lacks", false, {u"ITEMS", u"GHOST", u"notes"}, {"ITEMS"}, {}, 3},
    {"wizard, nothing chosen: nothing converted", false, {}, {}, {}, 0},
};

TEST_F(run_flow, selection_of_the_agent_and_the_wizard) {
  for (const selection_case& c : k_selection_cases) {
    SCOPED_TRACE(c.label);
    destination_db dest;
    run_setup setup(*service_, dest, c.agent ? converter_policy::agent() : converter_policy::wizard());
    setup.converter.selected.tables = c.tables;
    setup.converter.settings.only_definitions = true;
    setup.check_and_run();

    EXPECT_EQ(setup.front.names_of(progress_kind::converting_table), c.converted) << c.label;
    EXPECT_EQ(setup.front.names_of(progress_kind::table_missing), c.missing) << c.label;
    const std::vector<std::string> database = setup.front.names_of(progress_kind::converting_database);
    ASSERT_EQ(database.size(), 1u) << c.label;
    EXPECT_EQ(database[0], "RUNFLOW");
    // names_of() gives only the names, so the notes are walked again to reach the count.
    for (const progress_note& note : setup.front.notes) {
      if (note.kind == progress_kind::converting_database) {
        EXPECT_EQ(note.count, c.tables_count) << c.label;
      }
    }
    // A name missing from the source is a progress note for the agent and not an error under
    // either policy.
    EXPECT_TRUE(setup.front.all_errors().empty()) << c.label << ": " << setup.front.first_error();
    // ITEMS is in each non-empty list of converted tables above, so its table must exist exactly
    // when that list is not empty.
    EXPECT_EQ(dest.has_table("items"), !c.converted.empty()) << c.label;
    EXPECT_FALSE(dest.has_table("ghost")) << c.label;
  }
}

TEST_F(run_flow, queries_and_tables_become_entries_in_name_order_a_query_winning_over_its_table) {
  destination_db dest;
  run_setup setup(*service_, dest);
  // NOTES is listed twice and out of order, yet it must become a single entry in its sorted place.
  setup.converter.selected.tables = {u"NOTES", u"ITEMS", u"NOTES"};
  // The first query bears the name of a selected table, so the two compete for one entry.
  setup.converter.selected.queries = {{u"ITEMS", u"SELECT ID, NAME FROM ITEMS WHERE ID < 3"},
                                      {u"A_BIG_ITEMS", u"SELECT ID, QTY FROM ITEMS WHERE QTY > 35"}};
  setup.check_and_run();

  EXPECT_TRUE(setup.front.all_errors().empty()) << setup.front.first_error();
  // Two rows without QTY, where the table itself has five, show that the query filled items and
  // the table was not copied as well.
  EXPECT_EQ(dest.rows("SELECT id, name FROM items ORDER BY id"), (std::vector<std::string>{"1|bolt", "2|nut"}));
  EXPECT_EQ(dest.rows("SELECT id, qty FROM a_big_items ORDER BY id"), (std::vector<std::string>{"4|40", "5|50"}));
  EXPECT_EQ(dest.rows(k_notes_sql), k_notes);
  // Table names only are counted; every entry moves the index on.
  ASSERT_EQ(setup.front.seen.size(), 3u);
  const char* const order[] = {"A_BIG_ITEMS", "ITEMS", "NOTES"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(setup.front.seen[i].table, order[i]);
    EXPECT_EQ(setup.front.seen[i].tables, 3u) << order[i];
    EXPECT_EQ(setup.front.seen[i].table_index, i) << order[i];
  }
  // The run works on a copy: the selection stays as the user made it, for a front end that shows it.
  EXPECT_EQ(setup.converter.selected.tables, (std::vector<std::u16string>{u"NOTES", u"ITEMS", u"NOTES"}));
  EXPECT_EQ(setup.converter.selected.queries.size(), 2u);
  // NOTES was selected as a table only; the entry made for it during the run must not show up
  // among the user's queries.
  EXPECT_EQ(setup.converter.selected.queries.count(u"NOTES"), 0u);
}

TEST_F(run_flow, query_that_is_not_a_single_select_is_never_run_and_the_run_goes_on) {
  destination_db dest;
  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"NOTES"};
  // Both names sort before NOTES, so if either DELETE were run, NOTES would already be empty when
  // its turn came. B_TWO starts with a valid SELECT and is refused for the second statement behind
  // it.
  setup.converter.selected.queries = {{u"A_WIPE", u"DELETE FROM NOTES"},
                                      {u"B_TWO", u"SELECT ID FROM NOTES; DELETE FROM NOTES"}};
  setup.check_and_run();

  EXPECT_EQ(setup.front.questions,
            (std::vector<std::string>{"A_WIPE: The query is not a single SELECT statement; it was not run.",
                                      "B_TWO: The query is not a single SELECT statement; it was not run."}));
  EXPECT_EQ(dest.rows(k_notes_sql), k_notes) << "the source kept its rows";
  EXPECT_FALSE(dest.has_table("a_wipe"));
}

// The key field names the primary key's column in the destination and is empty where no primary
// key may exist.
struct option_case {
  const char* label;
  bool only_definitions;
  bool skip_indexes;
  std::vector<std::string> items;
  std::string key;
};

// Skipping indexes drops the primary key too, while definitions alone still bring it along. The
// two options act independently, so all four combinations are run.
const option_case k_option_cases[] = {
    {"definitions only", true, false, {}, "id"},
    {"definitions only, no indexes", true, true, {}, ""},
    {"no indexes", false, true, k_items, ""},
    {"neither", false, false, k_items, "id"},
};

TEST_F(run_flow, definitions_only_and_skip_indexes) {
  for (const option_case& c : k_option_cases) {
    SCOPED_TRACE(c.label);
    destination_db dest;
    run_setup setup(*service_, dest);
    setup.converter.selected.tables = {u"ITEMS"};
    setup.converter.settings.only_definitions = c.only_definitions;
    setup.converter.settings.skip_indexes = c.skip_indexes;
    setup.check_and_run();

    // The rows and the key are read from this table next, so the test ends here if it was not
    // made.
    ASSERT_TRUE(dest.has_table("items")) << c.label;
    EXPECT_EQ(dest.rows(k_items_sql), c.items) << c.label;
    EXPECT_EQ(dest.primary_key("items"), c.key) << c.label;
    EXPECT_TRUE(setup.front.all_errors().empty()) << c.label;
  }
}

// A table whose every column is of a type that tables are not read with.
const char* const k_zones = R"sql(
CREATE TABLE ZONES (DOC BFILE, SCAN BFILE);
INSERT INTO ZONES (DOC) VALUES (NULL);
)sql";

TEST_F(run_flow, table_without_readable_columns_is_reported_alone_and_names_get_safe_forms) {
  ocisim_service service("RUNNAMES", "KESTROVA", "pw", std::string(k_source) + k_zones);
  destination_db dest;
  run_setup setup(service, dest, converter_policy::wizard(), 2);
  setup.converter.selected.tables = {u"ZONES", u"SHIPMENT_TRACKING_EVENTS_HISTORY", u"NOTES"};
  // Differs from the selected table NOTES only in case. The two are separate entries for the run
  // but would get the same name in PostgreSQL.
  setup.converter.selected.queries = {{u"notes", u"SELECT ID, TXT FROM NOTES WHERE ID = 2"}};
  setup.check_and_run();

  // Each column left out is named with its table; a table with none left is not made, and the others run.
  ASSERT_EQ(setup.front.questions.size(), 2u);
  EXPECT_EQ(setup.front.questions[0], "ZONES: Column 'DOC' of type BFILE cannot be migrated; it was left out");
  EXPECT_EQ(setup.front.questions[1], "ZONES: Column 'SCAN' of type BFILE cannot be migrated; it was left out");
  // Capitals sort before small letters, so NOTES comes first and keeps the plain name, and the
  // query "notes" comes last and has to take a generated one.
  EXPECT_EQ(setup.front.names_of(progress_kind::converting_table),
            (std::vector<std::string>{"NOTES", "SHIPMENT_TRACKING_EVENTS_HISTORY", "ZONES", "notes"}));
  EXPECT_FALSE(dest.has_table("zones"));
  // A name over 30 characters, and a name equal to an earlier entry's but for case, get generated names.
  const std::vector<std::string> tables = dest.rows("SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                                                    "ORDER BY tablename");
  // Four entries give three tables, as ZONES has no column left. In name order they are notes, the
  // generated form of notes, and the shortened shipment name, which the indexes below rely on.
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0], "notes");
  EXPECT_EQ(dest.rows(k_notes_sql), k_notes);
  EXPECT_TRUE(tables[1].rfind("notes", 0) == 0 && tables[1] != "notes") << tables[1];
  EXPECT_EQ(dest.rows("SELECT id, txt FROM " + tables[1]), (std::vector<std::string>{"2|second"}));
  EXPECT_TRUE(tables[2].rfind("shipment_tracking", 0) == 0 && tables[2].size() <= 30) << tables[2];
  EXPECT_EQ(dest.rows("SELECT id, code FROM " + tables[2]), (std::vector<std::string>{"7|out"}));
  std::string log = setup.log();
  // The names read from the catalogue are in lower case, so the log is lowered before the search.
  // Without the cast to unsigned char, a negative char would be undefined behaviour in tolower.
  for (char& ch : log) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(log.find("store generated table name '" + tables[1] + "'"), std::string::npos);
  EXPECT_NE(log.find("store generated table name '" + tables[2] + "'"), std::string::npos);
  // The empty entry still moved the entries' index on.
  ASSERT_EQ(setup.front.seen.size(), 4u);
  // ZONES held index 2 without producing a table, so the query "notes" after it stands at 3.
  EXPECT_EQ(setup.front.seen[3].table_index, 3u);
}

TEST_F(run_flow, destination_that_cannot_be_opened_is_reported_once_and_the_run_ends_done) {
  // PostgreSQL would cut this name at 63 bytes: the destination is refused before anything is made.
  for (bool agent : {false, true}) {
    SCOPED_TRACE(agent ? "agent" : "wizard");
    destination_db dest(std::string(70, 'k'));
    run_setup setup(*service_, dest, agent ? converter_policy::agent() : converter_policy::wizard());
    setup.converter.selected.tables = {u"ITEMS"};
    setup.converter();
    EXPECT_TRUE(setup.converter.done());
    // The count takes in all the ways of reporting, so one failure may not appear both as a box
    // and as a plain error.
    EXPECT_EQ(setup.front.all_errors().size(), 1u);
    EXPECT_TRUE(setup.front.names_of(progress_kind::converting_table).empty());
    EXPECT_EQ(setup.converter.outcome().not_converted, std::vector<std::u16string>{u"ITEMS"}) << "nothing was begun";
    EXPECT_TRUE(setup.converter.outcome().cut_short.empty());
  }
}

// A run holds its destination from the destination check to its end, and gives it up there although the
// program goes on (the wizard stays open after a run); a destination that another run holds is left alone.
TEST_F(run_flow, the_destination_is_held_from_the_check_to_the_runs_end_and_one_held_elsewhere_is_left_alone) {
  destination_db dest;
  destination_db busy;
  // A second session is essential: PostgreSQL grants an advisory lock again to the session that
  // already holds it. Such locks are also local to one database, so this connection and the run's
  // lock must be in the same one to meet.
  auto other_connection = pg_admin_connect();
  pqxx::nontransaction other(*other_connection);
  // Returns at once with false when another session holds the key, instead of waiting. On true,
  // this session keeps the lock, so a successful call also changes the state for the steps after
  // it.
  const auto other_takes = [&](const destination_db& db) {
    return other.exec_params("SELECT pg_try_advisory_lock($1)", pgs_destination_lock_key(wide(db.name())))[0][0]
        .as<bool>();
  };

  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"ITEMS"};
  setup.converter.check_dest();
  EXPECT_FALSE(other_takes(dest)) << "held from the destination check";
  EXPECT_EQ(static_cast<int>(setup.converter.run().end), static_cast<int>(run_end::completed));
  // This check takes the lock on dest itself, so a later run on dest would be refused; the rest of
  // the test moves on to busy.
  EXPECT_TRUE(other_takes(dest)) << "given up at the run's end";

  // The lock is on a number derived from the name, so it can be taken although the database busy
  // does not exist, and that it still does not exist is checked at the end.
  ASSERT_TRUE(other_takes(busy));
  // No check_dest() follows the change of name, so run() has to find out by itself that the new
  // destination is held.
  setup.converter.set_destination_name(wide(busy.name()));
  EXPECT_EQ(static_cast<int>(setup.converter.run().end), static_cast<int>(run_end::failed));
  EXPECT_NE(setup.front.first_error().find("The PostgreSQL database '" + busy.name() +
                                           "' is being converted by another run. This run stops and changes nothing."),
            std::string::npos)
      << setup.front.first_error();
  EXPECT_FALSE(busy.exists()) << "nothing is made on a destination another run holds";
  EXPECT_TRUE(setup.converter.done());
}

TEST_F(run_flow, run_without_an_open_source_is_an_internal_error_that_ends_the_run) {
  for (bool agent : {false, true}) {
    SCOPED_TRACE(agent ? "agent" : "wizard");
    destination_db dest;
    run_setup setup(*service_, dest, agent ? converter_policy::agent() : converter_policy::wizard());
    setup.converter.selected.tables = {u"ITEMS"};
    // Takes the source away before the run, so run() starts without something it requires.
    setup.converter.source_db.reset();
    // The engine never ends the process: the run returns and says why it ended.
    const run_outcome outcome = setup.converter.run();
    EXPECT_EQ(static_cast<int>(outcome.end), static_cast<int>(run_end::internal_error));
    // The outcome kept in the converter must agree with the one returned, for callers that read it
    // afterwards.
    EXPECT_EQ(static_cast<int>(setup.converter.outcome().end), static_cast<int>(run_end::internal_error));
    EXPECT_EQ(setup.front.internal_errors.size(), 1u);
    EXPECT_TRUE(setup.converter.done()) << "the guard still marks the run done";
    EXPECT_FALSE(dest.exists()) << "nothing is made on the destination";
  }
}

// Uses a query as the entry, because its name can be chosen freely and needs no table of that name
// in the source.
TEST_F(run_flow, progress_line_is_cut_to_255_units_never_inside_a_surrogate_pair) {
  destination_db dest;
  run_setup setup(*service_, dest);
  // "Converting table '" is 18 units: the pair would straddle the 255th unit.
  const std::u16string name = std::u16string(236, u'Q') + u"\U0001F680" + std::u16string(40, u'q');
  setup.converter.selected.queries = {{name, u"SELECT ID FROM NOTES"}};
  setup.converter.settings.only_definitions = true;
  setup.check_and_run();

  EXPECT_TRUE(setup.front.all_errors().empty()) << setup.front.first_error();
  EXPECT_EQ(setup.front.timer_starts, 1) << "the run starts the progress timer once";
  bool found = false;
  for (const progress_note& note : setup.front.notes) {
    if (note.kind != progress_kind::converting_table) continue;
    found = true;
    // Compared inside EXPECT_TRUE, with narrow() giving the readable text should it fail.
    EXPECT_TRUE(note.text == u"Converting table '" + std::u16string(236, u'Q')) << narrow(note.text);
    EXPECT_TRUE(note.name == name) << "the note keeps the whole name";
  }
  // Without this the test would pass if no "converting table" note came at all, since the checks
  // in the loop would never run.
  EXPECT_TRUE(found);
}

TEST_F(run_flow, stop_from_another_thread_mid_table_keeps_exactly_the_rows_written) {
  // BIG needs enough rows for the stop to arrive while it is still being copied, and it sorts
  // before ITEMS, so ITEMS must stay unmade.
  ocisim_service service("RUNLONG", "KESTROVA", "pw", std::string(k_source) + numbered_table_sql("BIG", 4096));
  destination_db dest;
  run_setup setup(service, dest);
  setup.converter.selected.tables = {u"BIG", u"ITEMS"};
  setup.converter.check_dest();

  run_thread worker(setup.converter);
  worker.start();
  // A time limit, so that a run that hangs makes the test fail instead of polling for ever.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls from this thread while the worker writes. The wait is over at 20 records, when the run
  // ends early, or at the time limit; the checks after the stop tell these apart.
  while (setup.converter.record_index.load() < 20 && !setup.converter.done() &&
         std::chrono::steady_clock::now() < give_up) {
    const std::u16string table = setup.converter.current_table();
    // The name is still empty until the first entry begins, and BIG has to be that entry.
    ASSERT_TRUE(table.empty() || table == u"BIG") << narrow(table);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asks for the stop and waits for the run to end, so the values read below no longer change.
  worker.stop();

  ASSERT_TRUE(setup.converter.done());
  const std::uint32_t processed = setup.converter.record_index.load();
  EXPECT_GE(processed, 20u);
  ASSERT_LT(processed, 4096u) << "the run ended before the stop: nothing was tested";
  // Count, distinct count and highest id must all equal the processed number, for example
  // "25|25|25" after 25 records. A lost row would lower the count, a repeated one would part it
  // from the distinct count, and a row beyond the stop would raise the maximum.
  const std::vector<std::string> count = dest.rows("SELECT count(*), count(DISTINCT id), max(id) FROM big");
  EXPECT_EQ(count, (std::vector<std::string>{std::to_string(processed) + "|" + std::to_string(processed) + "|" +
                                             std::to_string(processed)}))
      << "every processed record is in the table, once, and nothing after it";
  EXPECT_FALSE(dest.has_table("items")) << "no entry after the stop";
  EXPECT_TRUE(setup.front.all_errors().empty()) << setup.front.first_error();
}

}  // namespace
