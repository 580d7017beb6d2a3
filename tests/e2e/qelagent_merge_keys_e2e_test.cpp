// qelagent merging into tables that were there: a row is passed over only when a row from before the run holds
// its key, whatever its other values; another unique index or a key the source repeats is a refused row; a unique
// key holding a NULL matches nothing and its rows are said once for the table; a batch the server refuses as a set
// is one line in the log. The key is the primary key, else a unique index over plain columns, its key columns only;
// a row written alone gives each key value its column's type. Every source row is accounted for: rows a trigger or
// rule drops are said once for the table; in synchronize a key an earlier row of the run wrote is a refused row; a
// row another session updates during the run is still one from before it.
#include <algorithm>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/pg_advisory_hold.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/wait_until.h"

namespace {

using rows = std::vector<std::string>;

// Rows of DUP_BIG before its repeated key: more than the first set of a merge (8192 rows).
constexpr int k_big_rows = 9000;

const char* const k_source = R"sql(
CREATE TABLE DUP_SMALL (ID NUMBER(9), TXT VARCHAR2(20));
INSERT INTO DUP_SMALL VALUES (1, 'a');
INSERT INTO DUP_SMALL VALUES (2, 'b');
INSERT INTO DUP_SMALL VALUES (2, 'b-dup');
INSERT INTO DUP_SMALL VALUES (3, 'c');
CREATE TABLE KEYED_ROWS (ID NUMBER(9) NOT NULL, U NUMBER(9), NOTE VARCHAR2(20), CONSTRAINT PK_KEYED_ROWS PRIMARY KEY (ID));
INSERT INTO KEYED_ROWS VALUES (1, 1, 'row');
INSERT INTO KEYED_ROWS VALUES (2, 100000, NULL);
INSERT INTO KEYED_ROWS VALUES (3, 3, 'row');
INSERT INTO KEYED_ROWS VALUES (4, 4, 'row');
CREATE TABLE NULLKEYS (ID NUMBER(9) NOT NULL, EMAIL VARCHAR2(20));
INSERT INTO NULLKEYS VALUES (1, 'a@x');
INSERT INTO NULLKEYS VALUES (2, NULL);
INSERT INTO NULLKEYS VALUES (3, 'c@x');
INSERT INTO NULLKEYS VALUES (4, NULL);
CREATE TABLE ACC (ID NUMBER(9) NOT NULL, TXT VARCHAR2(20), CONSTRAINT PK_ACC PRIMARY KEY (ID));
INSERT INTO ACC VALUES (1, 'row');
INSERT INTO ACC VALUES (2, 'row');
INSERT INTO ACC VALUES (3, 'row');
INSERT INTO ACC VALUES (4, 'row');
CREATE TABLE TS9 (K TIMESTAMP(9), V VARCHAR2(10));
INSERT INTO TS9 VALUES (TIMESTAMP '2024-03-01 10:20:30.000000001', 'first');
INSERT INTO TS9 VALUES (TIMESTAMP '2024-03-01 10:20:30.000000002', 'second');
INSERT INTO TS9 VALUES (TIMESTAMP '2024-03-01 10:20:31', 'third');
CREATE TABLE ONLYKEY (ID NUMBER(9));
INSERT INTO ONLYKEY VALUES (1);
INSERT INTO ONLYKEY VALUES (2);
INSERT INTO ONLYKEY VALUES (2);
CREATE TABLE JT (A NUMBER(9), B NUMBER(9));
INSERT INTO JT VALUES (1, 1);
INSERT INTO JT VALUES (2, 2);
CREATE TABLE VK (CODE VARCHAR2(20), V VARCHAR2(10));
INSERT INTO VK VALUES ('1', 'src1');
INSERT INTO VK VALUES ('2', 'src2');
INSERT INTO VK VALUES ('3', NULL);
INSERT INTO VK VALUES ('4', 'src4');
INSERT INTO VK VALUES ('12345678901', 'src5');
CREATE TABLE PU (EMAIL VARCHAR2(20), ACTIVE NUMBER(1));
INSERT INTO PU VALUES ('a@x', 0);
INSERT INTO PU VALUES ('b@x', 1);
INSERT INTO PU VALUES ('c@x', 0);
INSERT INTO PU VALUES ('d@x', 1);
CREATE TABLE INC (ID NUMBER(9), V VARCHAR2(10), W NUMBER(9));
INSERT INTO INC VALUES (1, 'new1', 10);
INSERT INTO INC VALUES (2, 'new2', 20);
)sql";

// Rows of GATED: more than the first set of a merge, so that its last row goes in a set of its own.
constexpr int k_gated_rows = 9000;

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The lines of a text that hold `part`.
rows lines_with(const std::string& text, const std::string& part) {
  rows found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (contains(line, part)) found.push_back(line);
  }
  return found;
}

}  // namespace

class agent_merge_keys_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    // DUP_BIG: ID 1 to k_big_rows, then ID 7 again as the last record.
    source().run(keyed_numbered_table_sql("MERGE_U", 6) + keyed_numbered_table_sql("GATED", k_gated_rows) +
                 unkeyed_numbered_table_sql("DUP_BIG", k_big_rows) +
                 "INSERT INTO DUP_BIG VALUES (7, 'dup');\n" + k_source);
  }

  std::string list(const std::string& names) const { return write_file("tables-" + std::to_string(++lists_) + ".txt", names); }
  void fresh_destination(const std::string& tables_sql) const {
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    pg_admin_exec(tables_sql, dest());
  }
  // How many transactions wrote the rows that `where` selects of the table.
  std::string writers(const std::string& table, const std::string& where) const {
    return pg_rows(dest(), "SELECT count(DISTINCT xmin::text) FROM " + table + " WHERE " + where).at(0);
  }

 private:
  mutable int lists_ = 0;
};

// A row with a new key whose value of a second unique index another row holds is refused, not passed over: it is
// reported with its record number and the server's reason (exit code 1); the row whose key is there is passed over
// and the others land.
TEST_F(agent_merge_keys_e2e, merge_reports_a_new_key_whose_other_unique_value_is_taken) {
  fresh_destination(
      "CREATE TABLE merge_u (id integer PRIMARY KEY, u integer UNIQUE, note varchar(20));"
      "INSERT INTO merge_u VALUES (2, 2, 'old'), (900001, 4, 'blocker')");
  const process_result r = run(args({"--tab_file=" + list("MERGE_U\n"), "--mode=3"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("MERGE_U, record #4: ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "merge_u_u_key")) << "the server's reason names the index: " << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || u || ':' || note FROM merge_u ORDER BY id"),
            rows({"1:1:row", "2:2:old", "3:3:row", "5:5:row", "6:6:row", "900001:4:blocker"}));
}

// A key the source gives twice is there the second time only because the run wrote it: the second row is reported
// with the server's reason, whether both rows are in one batch or the first landed in an earlier set. The row whose
// key was there before the run is passed over, and a clean set stays one statement (its rows one transaction).
TEST_F(agent_merge_keys_e2e, merge_reports_a_key_its_own_source_repeats) {
  const struct {
    const char* source;
    const char* table;
    std::string repeated_record;
    const char* there_before;  // a row the table held: its key is passed over
    rows landed;               // "SELECT id || ':' || txt ... WHERE id IN (1, 2, 3, 7, 8)"
  } cases[] = {
      {"DUP_SMALL", "dup_small", "3", "(3, 'old')", {"1:a", "2:b", "3:old"}},
      {"DUP_BIG", "dup_big", std::to_string(k_big_rows + 1), "(8, 'old')",
       {"1:row", "2:row", "3:row", "7:row", "8:old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string table = c.table;
    fresh_destination("CREATE TABLE " + table + " (id integer PRIMARY KEY, txt varchar(20)); INSERT INTO " + table +
                      " VALUES " + c.there_before);
    const process_result r = run(args({"--tab_file=" + list(std::string(c.source) + "\n"), "--mode=3"}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err.rfind(std::string(c.source) + ", record #" + c.repeated_record + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "duplicate key value")) << "the server's reason: " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || txt FROM " + table + " WHERE id IN (1, 2, 3, 7, 8) ORDER BY id"),
              c.landed);
  }
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dup_big"), rows({std::to_string(k_big_rows)}));
  EXPECT_EQ(writers("dup_big", "id <= 8192 AND id <> 8"), "1")
      << "the first set, clean, went into the table as one statement";
}

// A row whose key a row from before the run holds is passed over whatever its other values: one that a CHECK, a
// NOT NULL or the column's type would refuse as well (exit code 0, nothing reported); the new rows land, by one set
// where the set statement settles it.
TEST_F(agent_merge_keys_e2e, merge_passes_over_a_row_whose_key_is_there_whatever_its_values) {
  const struct {
    const char* refusal;
    const char* columns;  // of keyed_rows: the source's record 2 is (2, 100000, NULL)
    bool one_set;
  } cases[] = {
      {"CHECK", "u integer CHECK (u < 1000), note varchar(20)", true},
      {"NOT NULL", "u integer, note varchar(20) NOT NULL", true},
      {"type", "u smallint, note varchar(20)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    fresh_destination(std::string("CREATE TABLE keyed_rows (id integer PRIMARY KEY, ") + c.columns +
                      "); INSERT INTO keyed_rows VALUES (2, 2, 'old')");
    const process_result r = run(args({"--tab_file=" + list("KEYED_ROWS\n"), "--mode=3"}));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || u || ':' || note FROM keyed_rows ORDER BY id"),
              rows({"1:1:row", "2:2:old", "3:3:row", "4:4:row"}));
    if (c.one_set) {
      EXPECT_EQ(writers("keyed_rows", "id <> 2"), "1") << "the new rows went as one set";
    }
  }
}

// A unique key holding a NULL matches no row: merged and synchronized a second time, the rows with a NULL email are
// appended again and said once for the table (exit code 1); the rows with an email are passed over (merge) or
// counted as not updated (synchronize, which has no primary key to update by).
TEST_F(agent_merge_keys_e2e, rows_whose_unique_key_holds_a_null_are_appended_and_said_once) {
  const struct {
    const char* mode;
    const char* not_updated;  // synchronize's line for the rows an email found already there
  } cases[] = {
      {"3", ""},
      {"4", "NULLKEYS: The table 'nullkeys' has no primary key: 2 rows already there by a unique index were not "
            "updated\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    fresh_destination("CREATE TABLE nullkeys (id integer, email varchar(20) UNIQUE)");
    const std::string tables = list("NULLKEYS\n");
    const process_result first = run(args({"--tab_file=" + tables, std::string("--mode=") + c.mode}));
    EXPECT_EQ(first.exit_code, 0) << "nothing was there to duplicate: " << first.out << first.err;
    EXPECT_EQ(first.err, "");

    const process_result second = run(args({"--tab_file=" + tables, std::string("--mode=") + c.mode}));
    EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
    EXPECT_EQ(second.err, "NULLKEYS: The table 'nullkeys' has no primary key: 2 rows whose unique key holds a NULL "
                          "were appended to the 4 rows it held, which may now be duplicated\n" +
                              std::string(c.not_updated));
    EXPECT_EQ(pg_rows(dest(), "SELECT coalesce(email, '-') || ':' || count(*) FROM nullkeys GROUP BY email "
                              "ORDER BY email NULLS LAST"),
              rows({"a@x:1", "c@x:1", "-:4"}));
  }
}

// Synchronize whose source repeats a key within a batch: the set statement's refusal is not written raw to the log;
// one line names the table and the records that went row by row. The rows are decided as row by row: the second
// row of the key is refused with its record number, as mode 0 and merge refuse it, and the first stays.
TEST_F(agent_merge_keys_e2e, synchronize_logs_one_line_for_a_set_it_writes_row_by_row) {
  fresh_destination("CREATE TABLE dup_small (id integer PRIMARY KEY, txt varchar(20)); "
                    "INSERT INTO dup_small VALUES (3, 'old')");
  const std::string log = write_file("run.log", "");
  const process_result r = run(args({"--tab_file=" + list("DUP_SMALL\n"), "--mode=4", "--logfile=" + log}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("DUP_SMALL, record #3: ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "duplicate key value")) << "the server's reason: " << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || txt FROM dup_small ORDER BY id"), rows({"1:a", "2:b", "3:c"}));
  const std::string text = read_file_bytes(log);
  EXPECT_TRUE(lines_with(text, "cannot affect row a second time").empty()) << text;
  EXPECT_TRUE(lines_with(text, "ERROR").empty()) << text;
  const rows said = lines_with(text, "written one by one");
  ASSERT_EQ(said.size(), 1u) << text;
  EXPECT_TRUE(contains(said[0], "Table 'public.dup_small', records #1 to #4: the server refused them as a set, so they "
                                "are written one by one"))
      << said[0];
}

// Rows the destination neither stores nor refuses (a BEFORE trigger returning NULL, a DO INSTEAD NOTHING rule) are
// counted and said once for the table (exit code 1), by sets and row by row (a deferrable key keeps the table off
// the sets; synchronize into a table with rules goes row by row); the other rows land as they would.
TEST_F(agent_merge_keys_e2e, rows_a_trigger_or_rule_does_not_store_are_said_once) {
  const char* const functions =
      "CREATE FUNCTION acc_drop_3() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.id = 3 THEN RETURN NULL; END IF; RETURN NEW; END $$;"
      "CREATE FUNCTION acc_keep_all() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$;";
  const char* const drop_new_3 = "CREATE TRIGGER acc_drop BEFORE INSERT ON acc FOR EACH ROW EXECUTE FUNCTION acc_drop_3()";
  const char* const keep_updates =
      "CREATE TRIGGER acc_keep BEFORE UPDATE ON acc FOR EACH ROW EXECUTE FUNCTION acc_keep_all()";
  const struct {
    const char* mode;
    const char* key;
    const char* dropper;
    rows landed;  // the table holds (1, 'old') before the run
    const char* not_stored;
  } cases[] = {
      {"3", "PRIMARY KEY", drop_new_3, {"1:old", "2:row", "4:row"}, "1 row it was given, though it refused none: a "
                                                                    "trigger or rule of the table dropped it"},
      {"3", "PRIMARY KEY DEFERRABLE", drop_new_3, {"1:old", "2:row", "4:row"},
       "1 row it was given, though it refused none: a trigger or rule of the table dropped it"},
      {"3", "PRIMARY KEY", "CREATE RULE acc_nothing AS ON INSERT TO acc DO INSTEAD NOTHING", {"1:old"},
       "3 rows it was given, though it refused none: a trigger or rule of the table dropped them"},
      {"3", "PRIMARY KEY DEFERRABLE", "CREATE RULE acc_nothing AS ON INSERT TO acc DO INSTEAD NOTHING", {"1:old"},
       "3 rows it was given, though it refused none: a trigger or rule of the table dropped them"},
      {"4", "PRIMARY KEY", drop_new_3, {"1:row", "2:row", "4:row"},
       "1 row it was given, though it refused none: a trigger or rule of the table dropped it"},
      {"4", "PRIMARY KEY DEFERRABLE", drop_new_3, {"1:row", "2:row", "4:row"},
       "1 row it was given, though it refused none: a trigger or rule of the table dropped it"},
      {"4", "PRIMARY KEY", "CREATE RULE acc_nothing AS ON INSERT TO acc WHERE NEW.id = 3 DO INSTEAD NOTHING",
       {"1:row", "2:row", "4:row"}, "1 row it was given, though it refused none: a trigger or rule of the table dropped it"},
      {"4", "PRIMARY KEY", keep_updates, {"1:old", "2:row", "3:row", "4:row"},
       "1 row it was given, though it refused none: a trigger or rule of the table dropped it"},
      {"4", "PRIMARY KEY DEFERRABLE", keep_updates, {"1:old", "2:row", "3:row", "4:row"},
       "1 row it was given, though it refused none: a trigger or rule of the table dropped it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode + ", " + c.key + ", " + c.dropper);
    fresh_destination(std::string(functions) + "CREATE TABLE acc (id integer " + c.key +
                      ", txt varchar(20)); INSERT INTO acc VALUES (1, 'old');" + c.dropper);
    const process_result r = run(args({"--tab_file=" + list("ACC\n"), std::string("--mode=") + c.mode}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, std::string("ACC: The table 'acc' did not store ") + c.not_stored + "\n");
    EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || txt FROM acc ORDER BY id"), c.landed);
  }
}

// Synchronize refuses a row whose key an earlier row of the same run wrote, with its record number and the server's
// reason (exit code 1), as mode 0 and merge do, and the first row stays: a key the source repeats in one set, in
// a later set, in a table whose only column is its key, in a table whose key is a unique index alone, and two
// TIMESTAMP(9) keys that round to one microsecond.
TEST_F(agent_merge_keys_e2e, synchronize_refuses_a_key_an_earlier_row_of_the_run_wrote) {
  const struct {
    const char* source;
    const char* table;  // "<name> (<columns>)"
    const char* there_before;
    std::string refused_record;
    const char* contents;  // a query of what the table holds after the run
    rows landed;
  } cases[] = {
      {"DUP_SMALL", "dup_small (id integer PRIMARY KEY, txt varchar(20))", "(3, 'old')", "3",
       "SELECT id || ':' || txt FROM dup_small ORDER BY id", {"1:a", "2:b", "3:c"}},
      {"DUP_SMALL", "dup_small (id integer UNIQUE, txt varchar(20))", "(9, 'old')", "3",
       "SELECT id || ':' || txt FROM dup_small ORDER BY id", {"1:a", "2:b", "3:c", "9:old"}},
      {"DUP_BIG", "dup_big (id integer PRIMARY KEY, txt varchar(20))", "(8, 'old')", std::to_string(k_big_rows + 1),
       "SELECT id || ':' || txt FROM dup_big WHERE id IN (6, 7, 8) ORDER BY id", {"6:row", "7:row", "8:row"}},
      {"ONLYKEY", "onlykey (id integer PRIMARY KEY)", "(1)", "3", "SELECT id FROM onlykey ORDER BY id", {"1", "2"}},
      {"TS9", "ts9 (k timestamp PRIMARY KEY, v varchar(10))", "('2024-03-01 10:20:31', 'old')", "2",
       "SELECT k || ' ' || v FROM ts9 ORDER BY k", {"2024-03-01 10:20:30 first", "2024-03-01 10:20:31 third"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " into " + c.table);
    const std::string name = std::string(c.table).substr(0, std::string(c.table).find(' '));
    fresh_destination(std::string("CREATE TABLE ") + c.table + "; INSERT INTO " + name + " VALUES " + c.there_before);
    const process_result r = run(args({"--tab_file=" + list(std::string(c.source) + "\n"), "--mode=4"}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err.rfind(std::string(c.source) + ", record #" + c.refused_record + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "duplicate key value")) << "the server's reason: " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(pg_rows(dest(), c.contents), c.landed);
  }
}

// Synchronize into a table whose every column is in its primary key and that has another unique key: a row that
// conflicts with the other key is reported (exit code 1), not swallowed; a row whose key is there counts as written.
TEST_F(agent_merge_keys_e2e, synchronize_into_an_all_key_table_reports_a_conflict_with_another_unique_key) {
  fresh_destination("CREATE TABLE jt (a integer, b integer, PRIMARY KEY (a, b), UNIQUE (a)); "
                    "INSERT INTO jt VALUES (1, 5), (2, 2)");
  const process_result r = run(args({"--tab_file=" + list("JT\n"), "--mode=4"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("JT, record #1: ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "jt_a_key")) << "the server's reason names the other key: " << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT a || ':' || b FROM jt ORDER BY a"), rows({"1:5", "2:2"}));
}

// A row that was there before the merge and that another session updates while the merge runs is still a row from
// before the run: the source's row with its key is passed over (exit code 0), in a set after the update. The run
// is held in its first set (a trigger waits on the test's advisory lock) while the other session updates the row.
TEST_F(agent_merge_keys_e2e, merge_passes_over_a_row_another_session_updated_during_the_run) {
  constexpr int gate_key = 4917;
  const std::string last = std::to_string(k_gated_rows);
  fresh_destination("CREATE TABLE gated (id integer PRIMARY KEY, u integer, note varchar(20)); "
                    "INSERT INTO gated VALUES (" + last + ", 0, 'old'); "
                    "CREATE FUNCTION gated_wait() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                    "IF NEW.id = 2 THEN PERFORM pg_advisory_xact_lock(" + std::to_string(gate_key) + "); END IF; "
                    "RETURN NEW; END $$; "
                    "CREATE TRIGGER gated_wait BEFORE INSERT ON gated FOR EACH ROW EXECUTE FUNCTION gated_wait()");
  pg_advisory_hold gate(dest(), gate_key);
  const std::vector<std::string> arguments = args({"--tab_file=" + list("GATED\n"), "--mode=3"});
  std::future<process_result> merge = std::async(std::launch::async, [&] { return run(arguments); });
  const bool held = wait_until([&] { return gate.someone_waits(); });
  if (held) pg_admin_exec("UPDATE gated SET note = 'other' WHERE id = " + last, dest());
  gate.open();
  const process_result r = merge.get();
  ASSERT_TRUE(held) << "the merge never reached the gate: " << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM gated WHERE note = 'row'"), rows({std::to_string(k_gated_rows - 1)}));
  EXPECT_EQ(pg_rows(dest(), "SELECT note FROM gated WHERE id = " + last), rows({"other"}));
}

// A batch with one refused row goes row by row, and there each key value has its column's type whatever the key's
// type (varchar(n), a domain over varchar or over integer): the new rows land, the row whose key is there is passed
// over, and each refused row is reported with its own reason. A key too long for its column is refused, never cut
// to fit.
TEST_F(agent_merge_keys_e2e, merge_row_by_row_lands_new_rows_whatever_the_key_type) {
  const struct {
    const char* key_type;
    const char* domain;       // made before the table, or empty
    const char* long_key;     // the reason record 5 ("12345678901") is refused for
  } cases[] = {
      {"varchar(10)", "", "value too long for type character varying(10)"},
      {"vk_code", "CREATE DOMAIN vk_code AS varchar(10); ", "value too long for type character varying(10)"},
      {"vk_code", "CREATE DOMAIN vk_code AS integer CHECK (VALUE > 0); ", "out of range for type integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + c.key_type);
    fresh_destination(std::string(c.domain) + "CREATE TABLE vk (code " + c.key_type +
                      " PRIMARY KEY, v varchar(10) NOT NULL); INSERT INTO vk VALUES ('2', 'old')");
    const process_result r = run(args({"--tab_file=" + list("VK\n"), "--mode=3"}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const rows said = lines_with(r.err, "VK, record #");
    EXPECT_EQ(lines(r.err), 2u) << r.err;
    EXPECT_TRUE(said.size() == 2 && said[0].rfind("VK, record #3: ", 0) == 0 &&
                contains(said[0], "null value in column \"v\"") && said[1].rfind("VK, record #5: ", 0) == 0 &&
                contains(said[1], c.long_key))
        << r.err;
    EXPECT_EQ(pg_rows(dest(), "SELECT code || ':' || v FROM vk ORDER BY code::text"), rows({"1:src1", "2:old", "4:src4"}));
  }
}

// A unique index that is partial or over an expression is no key to match rows by: the table is keyless, its new
// rows are appended and said once (exit code 1), and each row the index refuses is reported. Merged twice, the
// partial index's table says it the second time.
TEST_F(agent_merge_keys_e2e, a_partial_or_expression_unique_index_alone_is_no_key) {
  const struct {
    const char* index;
    const char* first_rows;  // in the table before the merges, or empty
    int merges;
    const char* refused;     // the records the index refuses in the last merge
    const char* appended;    // the last merge's line for the rows appended
    rows landed;             // "email:active" and the count of each
  } cases[] = {
      {"CREATE UNIQUE INDEX pu_active ON pu (email) WHERE active = 1", "", 2, "#2 #4",
       "PU: The table 'pu' has no primary key and no unique index: 2 rows were appended to the 4 rows it held, which "
       "may now be duplicated",
       {"a@x:0:2", "b@x:1:1", "c@x:0:2", "d@x:1:1"}},
      {"CREATE UNIQUE INDEX pu_lower ON pu (lower(email))", "INSERT INTO pu VALUES ('A@X', 1)", 1, "#1",
       "PU: The table 'pu' has no primary key and no unique index: 3 rows were appended to the 1 row it held, which "
       "may now be duplicated",
       {"A@X:1:1", "b@x:1:1", "c@x:0:1", "d@x:1:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    fresh_destination(std::string("CREATE TABLE pu (email varchar(20), active integer); ") + c.index + "; " +
                      c.first_rows);
    const std::string tables = list("PU\n");
    process_result r;
    for (int merge = 1; merge <= c.merges; ++merge) {
      r = run(args({"--tab_file=" + tables, "--mode=3"}));
      if (merge < c.merges) {
        EXPECT_EQ(r.exit_code, 0) << "nothing was there to duplicate: " << r.out << r.err;
        EXPECT_EQ(r.err, "");
      }
    }
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    std::string refused;
    for (const std::string& line : lines_with(r.err, "PU, record #")) {
      refused += (refused.empty() ? "" : " ") + line.substr(line.find('#'), line.find(':') - line.find('#'));
      EXPECT_TRUE(contains(line, "duplicate key value")) << line;
    }
    EXPECT_EQ(refused, c.refused) << r.err;
    EXPECT_EQ(lines_with(r.err, "has no primary key"), rows({c.appended})) << r.err;
    EXPECT_EQ(pg_rows(dest(), "SELECT email || ':' || active || ':' || count(*) FROM pu GROUP BY email, active "
                              "ORDER BY email"),
              c.landed);
  }
}

// A primary key with INCLUDE columns matches rows by its key columns alone: synchronize updates the row whose id is
// there (its INCLUDE column too) by one set, and merge passes it over; neither reports anything.
TEST_F(agent_merge_keys_e2e, a_key_with_include_columns_matches_by_its_key_columns) {
  const struct {
    const char* mode;
    rows landed;
  } cases[] = {
      {"4", {"1:new1:10", "2:new2:20"}},
      {"3", {"1:old1:1", "2:new2:20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    fresh_destination("CREATE TABLE inc (id integer, v varchar(10), w integer, PRIMARY KEY (id) INCLUDE (v)); "
                      "INSERT INTO inc VALUES (1, 'old1', 1)");
    const std::string log = write_file("run.log", "");
    const process_result r =
        run(args({"--tab_file=" + list("INC\n"), std::string("--mode=") + c.mode, "--logfile=" + log}));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || v || ':' || w FROM inc ORDER BY id"), c.landed);
    const std::string text = read_file_bytes(log);
    EXPECT_TRUE(lines_with(text, "written one by one").empty()) << "the set settled it: " << text;
  }
}

// A key whose index compares otherwise than plain equality matches rows as the index does: with NULLS NOT DISTINCT a
// NULL key finds the NULL there before, and with a case-insensitive collation 'a@x' finds 'A@X'. Those rows are
// passed over, the others land, and nothing is reported.
TEST_F(agent_merge_keys_e2e, merge_matches_a_key_as_its_index_compares) {
  const struct {
    const char* name;
    const char* source;
    const char* destination;
    const char* shown;  // the rows, one text each, in order
    rows landed;
  } cases[] = {
      {"nulls not distinct", "NULLKEYS",
       "CREATE TABLE nullkeys (id integer, email varchar(20) UNIQUE NULLS NOT DISTINCT); "
       "INSERT INTO nullkeys VALUES (9, NULL)",
       "SELECT id || ':' || coalesce(email, '-') FROM nullkeys ORDER BY id", {"1:a@x", "3:c@x", "9:-"}},
      {"a case-insensitive collation", "PU",
       "CREATE COLLATION ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false); "
       "CREATE TABLE pu (email varchar(20), active integer); CREATE UNIQUE INDEX pu_email ON pu (email COLLATE ci); "
       "INSERT INTO pu VALUES ('A@X', 5)",
       "SELECT email || ':' || active FROM pu ORDER BY active, email", {"c@x:0", "b@x:1", "d@x:1", "A@X:5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_destination(c.destination);
    const process_result r = run(args({"--tab_file=" + list(std::string(c.source) + "\n"), "--mode=3"}));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pg_rows(dest(), c.shown), c.landed);
  }
}
