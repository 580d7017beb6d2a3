// qelagent as a program where a run could damage its destination without a word: index and key names that
// PostgreSQL keeps beside the tables, merge and synchronize into a table without a key, a run stopped by a
// signal, and a run that waits for a lock another session holds.
#include <signal.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include "e2e/fixtures/background_program.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/pg_ddl_refusal.h"
#include "support/pg_row_gate.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/output_text.h"

namespace {

using rows = std::vector<std::string>;

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// A_ORDERS, B_ITEMS, C_PARTS, Z_NOTES and a table whose name and key name both cut to one prefix: indexes and
// keys named like tables of the schema. LOGBOOK: no key at all. LONGRUN: ids 1 to
// k_longrun_rows and a key, more rows than the first set of a merge (8192), so a stop mid-table cuts it short.
const char* const k_safety_source = R"sql(
CREATE TABLE A_ORDERS (ID NUMBER(9) NOT NULL, CONSTRAINT PK_A_ORDERS PRIMARY KEY (ID));
INSERT INTO A_ORDERS VALUES (1);
INSERT INTO A_ORDERS VALUES (2);
CREATE TABLE B_ITEMS (ID NUMBER(9) NOT NULL, V VARCHAR2(10));
CREATE INDEX A_ORDERS ON B_ITEMS (V);
CREATE INDEX Z_NOTES ON B_ITEMS (ID, V);
INSERT INTO B_ITEMS VALUES (1, 'one');
INSERT INTO B_ITEMS VALUES (2, 'two');
INSERT INTO B_ITEMS VALUES (3, 'three');
CREATE TABLE C_PARTS (ID NUMBER(9) NOT NULL, CONSTRAINT B_ITEMS PRIMARY KEY (ID));
INSERT INTO C_PARTS VALUES (7);
INSERT INTO C_PARTS VALUES (8);
CREATE TABLE WAREHOUSE_STOCK_MOVEMENTS_OF_2024 (ID NUMBER(9) NOT NULL,
  CONSTRAINT WAREHOUSE_STOCK_MOVEMENTS_OF_2024_PK PRIMARY KEY (ID));
INSERT INTO WAREHOUSE_STOCK_MOVEMENTS_OF_2024 VALUES (5);
INSERT INTO WAREHOUSE_STOCK_MOVEMENTS_OF_2024 VALUES (6);
CREATE TABLE Z_NOTES (ID NUMBER(9) NOT NULL, T VARCHAR2(10));
INSERT INTO Z_NOTES VALUES (1, 'note');
CREATE TABLE LOGBOOK (ID NUMBER(9), TXT VARCHAR2(10));
INSERT INTO LOGBOOK VALUES (1, 'a');
INSERT INTO LOGBOOK VALUES (2, 'b');
INSERT INTO LOGBOOK VALUES (3, 'c');
)sql";

const char* const k_named_tables = "A_ORDERS\nB_ITEMS\nC_PARTS\nWAREHOUSE_STOCK_MOVEMENTS_OF_2024\nZ_NOTES\n";

// Every index of the public schema as "table:index", sorted.
rows index_names(const std::string& db) {
  return pg_rows(db, "SELECT tablename || ':' || indexname FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1");
}

// The row count of each table of the public schema as "table:count".
rows row_counts(const std::string& db) {
  rows counts;
  for (const std::string& table : pg_tables(db)) {
    counts.push_back(table + ":" + pg_rows(db, "SELECT count(*) FROM public.\"" + table + "\"")[0]);
  }
  return counts;
}

constexpr int k_longrun_rows = 9000;

// LONGRUN's ids in the destination as "count min max distinct".
std::string longrun_ids(const std::string& db) {
  return pg_rows(db, "SELECT count(*) || ' ' || coalesce(min(id), 0) || ' ' || coalesce(max(id), 0) || ' ' || "
                     "count(DISTINCT id) FROM longrun")[0];
}

// longrun_ids of the whole source table.
std::string all_longrun_ids() {
  const std::string n = std::to_string(k_longrun_rows);
  return n + " 1 " + n + " " + n;
}

}  // namespace

class agent_safety_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(k_safety_source + numbered_table_sql("LONGRUN", k_longrun_rows));
  }

  env_changes env() const { return {{"XDG_CONFIG_HOME", settings_dir() + "/config"}}; }
  std::unique_ptr<background_program> start(const std::vector<std::string>& arguments) const {
    return std::make_unique<background_program>(qelagent_path(), arguments, env());
  }
  std::string list(const std::string& names) const {
    return write_file("tables-" + std::to_string(++lists_) + ".txt", names);
  }

 private:
  mutable int lists_ = 0;
};

// An index or key named like another table, an index named like a table converted after it, and a long
// table name and its long key name that cut to one prefix: every table lands with all its rows and keys, no
// index takes a table's name, and each index has the same name in a later run, whichever tables it converts.
TEST_F(agent_safety_e2e, index_and_key_names_never_take_a_table_s_name_and_stay_the_same_from_run_to_run) {
  const std::string all = list(k_named_tables);
  const process_result r = run(args({"--tab_file=" + all}));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const rows tables = pg_tables(dest());
  ASSERT_EQ(tables.size(), 5u) << ::testing::PrintToString(tables);
  const std::string warehouse = tables[3];
  EXPECT_EQ(warehouse.rfind("warehouse_stock_movements_of", 0), 0u) << warehouse;
  EXPECT_EQ(row_counts(dest()), rows({"a_orders:2", "b_items:3", "c_parts:2", warehouse + ":2", "z_notes:1"}));

  const rows indexes = index_names(dest());
  std::set<std::string> names;
  std::size_t per_table[5] = {};
  for (const std::string& entry : indexes) {
    const std::string table = entry.substr(0, entry.find(':'));
    const std::string name = entry.substr(entry.find(':') + 1);
    names.insert(name);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), name), 0) << entry << " took a table's name";
    ++per_table[std::find(tables.begin(), tables.end(), table) - tables.begin()];
  }
  EXPECT_EQ(names.size(), indexes.size()) << ::testing::PrintToString(indexes);
  // a_orders: its key; b_items: two indexes; c_parts and the long one: their keys; z_notes: none.
  const std::vector<std::size_t> expected = {1, 2, 1, 1, 0};
  EXPECT_EQ(std::vector<std::size_t>(per_table, per_table + 5), expected) << ::testing::PrintToString(indexes);
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM pg_index ix JOIN pg_class t ON t.oid = ix.indrelid "
                            "WHERE ix.indisprimary AND t.relname IN ('a_orders', 'c_parts', '" + warehouse + "')"),
            rows({"3"}))
      << "every key was made";

  // Overwriting one table, then all of them: the same names, every row once.
  for (const std::string& tables_file : {list("B_ITEMS\n"), list("C_PARTS\n"), all}) {
    const process_result again = run(args({"--tab_file=" + tables_file, "--mode=1"}));
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(index_names(dest()), indexes);
    EXPECT_EQ(row_counts(dest()), rows({"a_orders:2", "b_items:3", "c_parts:2", warehouse + ":2", "z_notes:1"}));
  }
}

// A key the server still refuses (for a reason the run cannot foresee) is reported with its table, the server's
// reason before the statement, and the table's rows land all the same.
TEST_F(agent_safety_e2e, an_index_that_cannot_be_made_is_reported_and_its_table_s_rows_land) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec(pg_ddl_refusal_sql("ALTER TABLE", "public.a_orders"), dest());
  const process_result r = run(args({"--tab_file=" + list("A_ORDERS\n"), "--mode=3"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("A_ORDERS: Cannot create index: refused by the test: ALTER TABLE public.a_orders", 0), 0u)
      << r.err;
  EXPECT_TRUE(contains(r.err, ". Statement: ALTER TABLE a_orders ADD CONSTRAINT PK_A_ORDERS PRIMARY KEY (ID)\n"))
      << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM a_orders"), rows({"2"}));
}

// Merge and synchronize cannot recognise a row of a table without a key: the rows are appended, the table is
// named once on the console and on standard error with what happened, and the run ends with exit code 1. A
// keyed table of the same run is not named.
TEST_F(agent_safety_e2e, merge_and_synchronize_into_a_keyless_table_say_so_and_end_with_exit_code_1) {
  const std::string tables_file = list("DEPT\nLOGBOOK\n");
  ASSERT_EQ(run(args({"--tab_file=" + tables_file})).exit_code, 0);
  const struct {
    const char* mode;
    const char* held;
    const char* after;
  } cases[] = {{"3", "3", "6"}, {"4", "6", "9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    const process_result r = run(args({"--tab_file=" + tables_file, std::string("--mode=") + c.mode}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string report = std::string("LOGBOOK: The table 'logbook' has no primary key and no unique index: 3 "
                                           "rows were appended to the ") +
                               c.held + " rows it held, which may now be duplicated";
    EXPECT_EQ(r.err, report + "\n");
    EXPECT_EQ(occurrences(r.out, "Error:\n" + report + "\n"), 1u) << r.out;
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM logbook"), rows({c.after}));
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
  }
}

// SIGINT or SIGTERM while a row in the middle of LONGRUN is being merged: the run stops at that row, says
// on standard error and in the log which table was cut short and its last record, and ends with 128 + the
// signal; a merge run afterwards leaves exactly the source's rows.
TEST_F(agent_safety_e2e, a_stop_signal_mid_table_ends_the_run_after_the_row_and_a_merge_rerun_completes_it) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE(name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
    pg_row_gate gate(dest(), "longrun", 100, 7400);
    const std::string tables_file = list("LONGRUN\n");
    ASSERT_EQ(run(args({"--tab_file=" + tables_file, "--tab_def", "--mode=1"})).exit_code, 0);

    const std::string log = write_file("stop-" + name + ".log", "");
    const auto agent = start(args({"--tab_file=" + tables_file, "--mode=3", "--logfile=" + log}));
    ASSERT_TRUE(wait_until([&] { return !agent->running() || gate.someone_waits(); }));
    ASSERT_TRUE(agent->running()) << agent->wait().out;
    ::kill(agent->pid(), signal);
    ASSERT_TRUE(wait_until([&] { return contains(read_file_bytes(log), name + " received"); }));
    gate.open();

    const process_result r = agent->wait();
    EXPECT_EQ(r.exit_code, 128 + signal) << r.out << r.err;
    // The rows written with row 100 (alone, or in its batch) are the last: the run stops before the next ones.
    const std::string landed = pg_rows(dest(), "SELECT count(*) FROM longrun")[0];
    EXPECT_LT(std::stoi(landed), k_longrun_rows);
    // Row 100 waits at the gate: the stop cancels that wait, unless the gate opened first.
    EXPECT_GE(std::stoi(landed), 99);
    const std::string line = "Stopped by " + name + ": table 'LONGRUN' was cut short; the last record written is #" +
                             landed + "; a run in mode 3 (merge) completes it";
    EXPECT_EQ(r.err, line + "\n");
    EXPECT_TRUE(contains(read_file_bytes(log), line)) << read_file_bytes(log);
    EXPECT_TRUE(contains(read_file_bytes(log), "The run was interrupted by a signal (" + std::to_string(signal) +
                                                   ") before its end. Cut short: 'LONGRUN' (the last record written "
                                                   "is #" + landed + "). A run in mode 3 (merge) completes "
                                                   "'LONGRUN'.\r\n"))
        << read_file_bytes(log);
    EXPECT_EQ(longrun_ids(dest()), landed + " 1 " + landed + " " + landed) << "the rows before the stop, each once";

    const process_result rerun = run(args({"--tab_file=" + tables_file, "--mode=3"}));
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
    EXPECT_EQ(longrun_ids(dest()), all_longrun_ids());
  }
}

// A second signal ends the agent at once, even while its run waits on the server; what it wrote stays whole,
// and standard error and the log's last line name the table it was on and say that the rows not yet committed were
// not written.
TEST_F(agent_safety_e2e, a_second_stop_signal_ends_the_agent_at_once) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_row_gate gate(dest(), "longrun", 100, 7401);
  const std::string tables_file = list("LONGRUN\n");
  ASSERT_EQ(run(args({"--tab_file=" + tables_file, "--tab_def", "--mode=1"})).exit_code, 0);
  const std::string log = write_file("stop.log", "");
  const auto agent = start(args({"--tab_file=" + tables_file, "--mode=3", "--logfile=" + log}));
  ASSERT_TRUE(wait_until([&] { return !agent->running() || gate.someone_waits(); }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;
  // The first signal cancels the wait at once now: both come while the agent is held, so that the second
  // meets the first one's run still going.
  ::kill(agent->pid(), SIGSTOP);
  ASSERT_TRUE(wait_until([&] {
    const std::string stat = read_file_bytes("/proc/" + std::to_string(agent->pid()) + "/stat");
    const std::size_t after_name = stat.rfind(") ");
    return after_name != std::string::npos && stat.compare(after_name + 2, 1, "T") == 0;
  }));
  ::kill(agent->pid(), SIGINT);
  ::kill(agent->pid(), SIGTERM);
  ::kill(agent->pid(), SIGCONT);
  const process_result r = agent->wait();
  // Two threads may take the two signals: either one can be the second, whose status the agent ends with.
  EXPECT_TRUE(r.exit_code == 128 + SIGTERM || r.exit_code == 128 + SIGINT) << r.exit_code << r.out << r.err;
  const std::string line =
      "A second stop signal ended the agent at once in table 'LONGRUN': the rows not yet committed were not written.";
  EXPECT_EQ(r.err, line + "\n");
  const std::string logged = read_file_bytes(log);
  EXPECT_EQ(logged.substr(logged.size() - std::min(logged.size(), line.size() + 2)), line + "\r\n") << logged;
  EXPECT_LT(std::stoi(pg_rows(dest(), "SELECT count(*) FROM longrun")[0]), 100) << longrun_ids(dest());
  gate.open();
  ASSERT_TRUE(wait_until([&] { return destination_marks(dest()).empty(); }))
      << "the server kept the mark of a run that is gone";
  const process_result rerun = run(args({"--tab_file=" + tables_file, "--mode=3"}));
  EXPECT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
  EXPECT_EQ(longrun_ids(dest()), all_longrun_ids());
}

// A destination table that another session holds (ACCESS SHARE, which overwriting waits for): after a few
// seconds the run says once, on the console and in the log, which table waits and for which process, and it
// finishes once the lock is gone.
TEST_F(agent_safety_e2e, a_run_waiting_for_another_session_s_lock_says_so_once_and_finishes_after_it) {
  const std::string tables_file = list("DEPT\nEMP\n");
  ASSERT_EQ(run(args({"--tab_file=" + tables_file})).exit_code, 0);
  auto holder = pg_admin_connect(dest());
  auto hold = std::make_unique<pqxx::work>(*holder);
  hold->exec("LOCK TABLE emp IN ACCESS SHARE MODE");
  const std::string holder_pid = hold->exec("SELECT pg_backend_pid()")[0][0].c_str();

  const std::string log = write_file("lock.log", "");
  const auto agent = start(args({"--tab_file=" + list("EMP\n"), "--mode=1", "--logfile=" + log}));
  const std::string line = "Table 'emp' is locked by another session (PostgreSQL process " + holder_pid +
                           "); waiting for it";
  ASSERT_TRUE(wait_until([&] { return !agent->running() || contains(read_file_bytes(log), line); }));
  ASSERT_TRUE(agent->running()) << agent->wait().out;

  hold->abort();
  const process_result r = agent->wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(occurrences(r.out, line + "\n"), 1u) << r.out;
  EXPECT_EQ(occurrences(read_file_bytes(log), line), 1u) << read_file_bytes(log);
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}
