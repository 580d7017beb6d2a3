// qelagent as a program against destinations that refuse what a simple table takes: a second unique key
// under synchronize, a unique key without a primary key, a session that ends in the middle of a replayed
// batch (of a keyed table and of ones without a primary key), a read-only database, a row-level security
// policy, a role without the right to insert, a role that may not make temporary tables, a lock another session
// holds. Every row either lands or is reported, and a failure of the destination itself ends its table once.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pqxx/transaction>

#include "e2e/fixtures/e2e_world.h"
#include "support/numbered_table.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

using rows = std::vector<std::string>;

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

constexpr int k_read_only_rows = 100000;
constexpr int k_policy_rows = 200;
constexpr int k_locked_rows = 20;

const char* const k_more_source = R"sql(
CREATE TABLE RAWS (ID NUMBER(9) NOT NULL, B RAW(4), CONSTRAINT PK_RAWS PRIMARY KEY (ID));
INSERT INTO RAWS VALUES (1, 'DEADBEEF');
INSERT INTO RAWS VALUES (2, 'DEADBEEF');
CREATE TABLE NULEND (ID NUMBER(9) NOT NULL, TXT VARCHAR2(10));
INSERT INTO NULEND VALUES (1, 'before');
INSERT INTO NULEND VALUES (2, 'x' || CHR(0));
INSERT INTO NULEND VALUES (3, 'after');
CREATE TABLE NOKEY (ID NUMBER(9) NOT NULL, U NUMBER(9), NOTE VARCHAR2(20));
INSERT INTO NOKEY VALUES (1, NULL, 'row');
INSERT INTO NOKEY VALUES (2, NULL, 'row');
INSERT INTO NOKEY VALUES (3, NULL, 'row');
INSERT INTO NOKEY VALUES (4, 4, 'row');
INSERT INTO NOKEY VALUES (5, NULL, 'row');
)sql";

// An event trigger that gives the table "nokey", when the run creates it, a row trigger refusing the row with
// id 2 and whatever `on_create` adds. nokey_end_session('<statement>') ends the session of a row written by
// that kind of statement (an INSERT ends it for a row written again alone, never in the batch's COPY).
std::string nokey_triggers(const std::string& on_create) {
  return R"sql(
CREATE FUNCTION nokey_refuse() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.id = 2 THEN RAISE EXCEPTION 'row 2 is not wanted'; END IF;
  RETURN NEW;
END $$;
CREATE FUNCTION nokey_end_session() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF current_query() ILIKE TG_ARGV[0] || '%' THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF;
  RETURN NEW;
END $$;
CREATE FUNCTION nokey_attach() RETURNS event_trigger LANGUAGE plpgsql AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_event_trigger_ddl_commands() WHERE object_identity = 'public.nokey') THEN
    CREATE TRIGGER nokey_refuse BEFORE INSERT ON public.nokey FOR EACH ROW EXECUTE FUNCTION nokey_refuse();
)sql" + on_create + R"sql(
  END IF;
END $$;
CREATE EVENT TRIGGER nokey_attach ON ddl_command_end WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION nokey_attach();
)sql";
}

}  // namespace

class agent_refusals_e2e : public agent_e2e {
 protected:
  static void SetUpTestSuite() {
    agent_e2e::SetUpTestSuite();
    source().run(keyed_numbered_table_sql("SYNC_SMALL", 6) + keyed_numbered_table_sql("SYNC_BIG", 40000) +
                 keyed_numbered_table_sql("KILLER", 4) + numbered_table_sql("UQ", 3) +
                 numbered_table_sql("RO", k_read_only_rows) + numbered_table_sql("RLS", k_policy_rows) +
                 numbered_table_sql("LOCKED", k_locked_rows) + k_more_source);
  }

  std::string list(const std::string& names) const { return write_file("tables-" + std::to_string(++lists_) + ".txt", names); }
  void fresh_destination() const {
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  }
  // Drops the destination with what a test role owns or was granted there, so that the role can go.
  void drop_destination() const { pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)"); }

 private:
  mutable int lists_ = 0;
};

// Synchronize into t(id primary key, u unique, note): a row whose update breaks u, and a row with a new key
// whose u is taken, are each reported with their record number and the server's reason; every other row
// lands (updated or inserted), and the run ends with exit code 1. By sets (a small table and one of many
// sets) and row by row (a key checked later keeps a table off the sets).
TEST_F(agent_refusals_e2e, synchronize_reports_every_row_it_neither_inserted_nor_updated) {
  const struct {
    const char* source;
    int count;
    int updated;         // already there: updated
    int update_refused;  // already there: its new u is another row's
    int u_taken;         // a new key whose u another row holds
    const char* key;
  } cases[] = {
      {"SYNC_SMALL", 6, 2, 3, 5, "PRIMARY KEY"},
      {"SYNC_BIG", 40000, 20000, 20001, 30000, "PRIMARY KEY"},
      {"SYNC_SMALL", 6, 2, 3, 5, "PRIMARY KEY DEFERRABLE"},
  };
  for (const auto& c : cases) {
    const std::string table = c.source == std::string("SYNC_SMALL") ? "sync_small" : "sync_big";
    SCOPED_TRACE(std::string(c.source) + " with " + c.key);
    fresh_destination();
    const std::string updated = std::to_string(c.updated);
    const std::string refused = std::to_string(c.update_refused);
    const std::string taken = std::to_string(c.u_taken);
    pg_admin_exec("CREATE TABLE " + table + " (id integer " + c.key + ", u integer UNIQUE, note varchar(20));"
                  "INSERT INTO " + table + " VALUES (" + updated + ", -" + updated + ", 'old'), (" + refused + ", -" +
                      refused + ", 'old'), (900001, " + refused + ", 'blocker'), (900002, " + taken + ", 'blocker')",
                  dest());

    const process_result r = run(args({"--tab_file=" + list(std::string(c.source) + "\n"), "--mode=4"}));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string prefix = std::string(c.source) + ", record #";
    EXPECT_EQ(r.err.rfind(prefix + refused + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "\n" + prefix + taken + ": ")) << r.err;
    EXPECT_TRUE(contains(r.err, "duplicate key value")) << "the server's reason: " << r.err;
    EXPECT_EQ(lines(r.err), 2u) << r.err;
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM " + table + " WHERE note = 'row' AND u = id"),
              rows({std::to_string(c.count - 2)}))
        << "every other row lands";
    EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || u || ':' || note FROM " + table + " WHERE note <> 'row' ORDER BY id"),
              rows({refused + ":-" + refused + ":old", "900001:" + refused + ":blocker", "900002:" + taken + ":blocker"}));
  }
}

// Synchronize into a table with a unique index but no primary key: nothing can be updated by key, so the rows
// already there are counted and said once for the table (by its PostgreSQL name), exit code 1; new rows land.
TEST_F(agent_refusals_e2e, synchronize_into_a_table_without_a_primary_key_says_which_rows_it_kept) {
  fresh_destination();
  pg_admin_exec("CREATE TABLE uq (id integer UNIQUE, txt varchar(20)); INSERT INTO uq VALUES (1, 'old'), (2, 'old')",
                dest());
  const process_result r = run(args({"--tab_file=" + list("UQ\n"), "--mode=4"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err,
            "UQ: The table 'uq' has no primary key: 2 rows already there by a unique index were not updated\n");
  EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || txt FROM uq ORDER BY id"), rows({"1:old", "2:old", "3:row"}));
}

// A RAW into an existing text column reads the same whether its row was updated or inserted, by sets and row
// by row.
TEST_F(agent_refusals_e2e, a_value_updated_by_key_takes_the_form_an_insert_gives_it) {
  for (const char* key : {"PRIMARY KEY", "PRIMARY KEY DEFERRABLE"}) {
    SCOPED_TRACE(key);
    fresh_destination();
    pg_admin_exec(std::string("CREATE TABLE raws (id integer ") + key + ", b text); INSERT INTO raws VALUES (1, 'old')",
                  dest());
    const process_result r = run(args({"--tab_file=" + list("RAWS\n"), "--mode=4"}));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const rows landed = pg_rows(dest(), "SELECT b FROM raws ORDER BY id");
    ASSERT_EQ(landed.size(), 2u);
    EXPECT_EQ(landed[0], landed[1]) << "updated row 1, inserted row 2";
    EXPECT_NE(landed[0], "old");
  }
}

// The session ends (a trigger terminates it) on the first UPDATE of a batch that is being written again row by
// row: the row refused before it is reported once, the table ends once naming every record not written,
// nothing is written twice, and the next table lands.
TEST_F(agent_refusals_e2e, a_session_lost_in_a_replayed_batch_ends_the_table_once) {
  fresh_destination();
  // Record 1 is a new key whose u another row holds: the set is refused and written again row by row.
  pg_admin_exec(
      "CREATE TABLE killer (id integer PRIMARY KEY, u integer UNIQUE, note varchar(20));"
      "INSERT INTO killer VALUES (2, -2, 'old'), (900001, 1, 'blocker');"
      "CREATE FUNCTION end_session() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$;"
      "CREATE TRIGGER end_session BEFORE UPDATE ON killer FOR EACH ROW EXECUTE FUNCTION end_session()",
      dest());
  const process_result r = run(args({"--tab_file=" + list("KILLER\nDEPT\n"), "--mode=4"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("KILLER, record #1: ", 0), 0u) << r.err;
  const std::size_t second = r.err.find('\n') + 1;
  EXPECT_EQ(r.err.find("KILLER: The connection to the PostgreSQL server was lost", second), second) << r.err;
  EXPECT_TRUE(contains(r.err, "records #2 to #4 were not written")) << r.err;
  EXPECT_EQ(lines(r.err), 2u) << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || note FROM killer ORDER BY id"), rows({"2:old", "900001:blocker"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
}

// The same in a table without any key that the run creates: its batch's COPY is refused by record #2, and the
// session ends on record #4's INSERT while the batch is written again row by row. Record #2 is reported once,
// the table ends once naming records #4 to #5, no row lands twice (nothing would refuse a second copy of it),
// and the next table lands.
TEST_F(agent_refusals_e2e, a_session_lost_in_a_replayed_batch_writes_no_row_of_a_keyless_table_twice) {
  fresh_destination();
  pg_admin_exec(nokey_triggers("CREATE TRIGGER nokey_end BEFORE INSERT ON public.nokey FOR EACH ROW WHEN (NEW.id = 4) "
                               "EXECUTE FUNCTION nokey_end_session('INSERT');"),
                dest());
  const process_result r = run(args({"--tab_file=" + list("NOKEY\nDEPT\n"), "--mode=1"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("NOKEY, record #2: ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "row 2 is not wanted")) << r.err;
  const std::size_t second = r.err.find('\n') + 1;
  EXPECT_EQ(r.err.find("NOKEY: The connection to the PostgreSQL server was lost", second), second) << r.err;
  EXPECT_TRUE(contains(r.err, "records #4 to #5 were not written")) << r.err;
  EXPECT_EQ(lines(r.err), 2u) << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || count(*) FROM nokey GROUP BY id ORDER BY id"), rows({"1:1", "3:1"}))
      << "each row that landed, once";
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
}

// Synchronize into a table the run creates with a unique key that NULLs pass but no primary key: record #4 of a
// batch written again row by row (its COPY refused by record #2) is refused by the unique key. No update by
// that key is made of it (one there ends the session): it is counted as a row kept, said once for the table,
// record #2 is reported once, each other row lands once and the next table lands.
TEST_F(agent_refusals_e2e, synchronize_into_a_new_table_without_a_primary_key_says_which_replayed_rows_it_kept) {
  fresh_destination();
  pg_admin_exec(nokey_triggers("ALTER TABLE public.nokey ADD CONSTRAINT nokey_u_key UNIQUE (u);"
                               "INSERT INTO public.nokey (id, u, note) VALUES (900001, 4, 'blocker');"
                               "CREATE TRIGGER nokey_end BEFORE UPDATE ON public.nokey FOR EACH ROW "
                               "EXECUTE FUNCTION nokey_end_session('UPDATE');"),
                dest());
  const process_result r = run(args({"--tab_file=" + list("NOKEY\nDEPT\n"), "--mode=4"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("NOKEY, record #2: ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "row 2 is not wanted")) << r.err;
  const std::size_t second = r.err.find('\n') + 1;
  EXPECT_EQ(r.err.substr(second),
            "NOKEY: The table 'nokey' has no primary key: 1 row already there by a unique index was not updated\n");
  EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || count(*) || ':' || max(note) FROM nokey GROUP BY id ORDER BY id"),
            rows({"1:1:row", "3:1:row", "5:1:row", "900001:1:blocker"}))
      << "each row once, the row there before not updated";
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
}

// A read-only destination refuses every row alike: the table ends at the first refusal with one message that
// says why and names every record not written, in seconds, not one line per row.
TEST_F(agent_refusals_e2e, a_read_only_destination_ends_the_table_with_one_message) {
  fresh_destination();
  ASSERT_EQ(run(args({"--tab_file=" + list("RO\n"), "--tab_def", "--mode=1"})).exit_code, 0);
  pg_admin_exec("ALTER DATABASE \"" + dest() + "\" SET default_transaction_read_only = on");
  const auto start = std::chrono::steady_clock::now();
  const process_result r = run(args({"--tab_file=" + list("RO\n"), "--mode=3"}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("RO: ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "read-only transaction")) << r.err;
  EXPECT_TRUE(contains(r.err, "records #1 to #" + std::to_string(k_read_only_rows) + " were not written")) << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err.substr(0, 2000);
  EXPECT_LT(took, std::chrono::seconds(60)) << "the rest of the table is not tried row by row";
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM ro"), rows({"0"}));
}

// A text that ends in NUL cannot land whole: its record is reported as one holding a NUL anywhere else is,
// and the rows around it land.
TEST_F(agent_refusals_e2e, a_text_ending_in_nul_is_reported_like_any_nul) {
  fresh_destination();
  const process_result r = run(args({"--tab_file=" + list("NULEND\n"), "--mode=1"}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("NULEND, record #2: ", 0), 0u) << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || txt FROM nulend ORDER BY id"), rows({"1:before", "3:after"}));
}

// A row-level security policy admits the rows whose ID is even, for the role that owns the table: those land
// (merge inserts the new ones and passes over the key there; synchronize inserts or updates), and every odd one
// is reported with its record number and the server's reason, whether it was met in a set or row by row; exit
// code 1. The policy ends no table.
TEST_F(agent_refusals_e2e, a_row_level_security_policy_refuses_its_rows_one_by_one) {
  std::string refused;
  for (int id = 1; id <= k_policy_rows; id += 2) {
    refused += "RLS, record #" + std::to_string(id) + ": new row violates row-level security policy for table \"rls\"\n";
  }
  const struct {
    const char* mode;
    const char* row_2;  // already there, with an even key
  } cases[] = {{"3", "2:old"}, {"4", "2:row"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    fresh_destination();
    {
      pg_scoped_role role(pg_unique_name("e2e_rls"), "rls-pw");
      pg_admin_exec("CREATE TABLE rls (id integer PRIMARY KEY, txt varchar(20)); INSERT INTO rls VALUES (2, 'old');"
                    "ALTER TABLE rls OWNER TO \"" + role.name() + "\"; ALTER TABLE rls ENABLE ROW LEVEL SECURITY;"
                    "ALTER TABLE rls FORCE ROW LEVEL SECURITY;"
                    "CREATE POLICY even_ids ON rls USING (true) WITH CHECK (id % 2 = 0)",
                    dest());
      const process_result r = run(args_as(role, {"--tab_file=" + list("RLS\n"), std::string("--mode=") + c.mode}));
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err.substr(0, 2000);
      EXPECT_EQ(r.err, refused);
      EXPECT_EQ(pg_rows(dest(), "SELECT count(*) || ':' || bool_and(id % 2 = 0) FROM rls"),
                rows({std::to_string(k_policy_rows / 2) + ":true"}))
          << "every row the policy admits";
      EXPECT_EQ(pg_rows(dest(), "SELECT id || ':' || txt FROM rls WHERE id < 5 ORDER BY id"), rows({c.row_2, "4:row"}));
      drop_destination();
    }
  }
}

// A role without INSERT on the table refuses every row alike, whether or not a policy is on the table: the
// table ends at once with one message naming every record not written.
TEST_F(agent_refusals_e2e, no_right_to_insert_into_a_table_ends_it_once) {
  for (const bool policy : {false, true}) {
    SCOPED_TRACE(policy ? "with a policy" : "without a policy");
    fresh_destination();
    {
      pg_scoped_role role(pg_unique_name("e2e_reader"), "reader-pw");
      pg_admin_exec("CREATE TABLE rls (id integer PRIMARY KEY, txt varchar(20)); GRANT SELECT ON rls TO \"" +
                        role.name() + "\"" +
                        (policy ? "; ALTER TABLE rls ENABLE ROW LEVEL SECURITY; CREATE POLICY all_rows ON rls USING (true)"
                                : ""),
                    dest());
      const process_result r = run(args_as(role, {"--tab_file=" + list("RLS\n"), "--mode=3"}));
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err.substr(0, 2000);
      EXPECT_EQ(r.err, "RLS: The PostgreSQL server refused to write the table (SQLSTATE 42501): permission denied for "
                       "table rls; records #1 to #" + std::to_string(k_policy_rows) + " were not written\n");
      EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM rls"), rows({"0"}));
      drop_destination();
    }
  }
}

// A role that may read and write the table but not make temporary tables in the database (TEMPORARY revoked from
// PUBLIC, a common hardening step) merges and synchronizes all the same: the rows are written one by one, said once
// in the log, and the run ends whole.
TEST_F(agent_refusals_e2e, merge_and_synchronize_need_no_right_to_make_temporary_tables) {
  const struct {
    const char* mode;
    const char* landed;  // rows of SYNC_SMALL's six that hold the source's values
  } cases[] = {{"3", "5"}, {"4", "6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    fresh_destination();
    {
      pg_scoped_role role(pg_unique_name("e2e_writer"), "writer-pw");
      pg_admin_exec("REVOKE TEMPORARY ON DATABASE \"" + dest() + "\" FROM PUBLIC; "
                        "CREATE TABLE sync_small (id integer PRIMARY KEY, u integer, note varchar(20)); "
                        "INSERT INTO sync_small VALUES (2, -2, 'old'); "
                        "GRANT SELECT, INSERT, UPDATE ON sync_small TO \"" + role.name() + "\"",
                    dest());
      const std::string log = write_file(std::string("temporary-") + c.mode + ".log", "");
      const process_result r = run(args_as(role, {"--tab_file=" + list("SYNC_SMALL\n"), std::string("--mode=") + c.mode,
                                                  "--logfile=" + log}));
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM sync_small WHERE note = 'row' AND u = id"), rows({c.landed}));
      const std::string text = read_file_bytes(log);
      const std::string said = "may not create temporary tables in the database, so its rows are written one by one";
      EXPECT_NE(text.find(said), std::string::npos) << text;
      EXPECT_EQ(text.find(said), text.rfind(said)) << "said once: " << text;
      drop_destination();
    }
  }
}

// Another session holds a lock, and the destination's lock_timeout ends each wait for it. On the table itself (a
// SHARE lock, as a CREATE INDEX takes): the table ends once, the message naming the table and the lock timeout,
// not one line per row. On one row only (SELECT ... FOR UPDATE, under synchronize): that row alone is reported
// and every other one lands.
TEST_F(agent_refusals_e2e, a_lock_held_by_another_session_ends_the_table_once_and_a_locked_row_alone) {
  const std::string all = std::to_string(k_locked_rows);
  const struct {
    const char* name;
    const char* lock;
    const char* mode;
    std::string err_start;
    std::string err_end;
    const char* rows_written;
  } cases[] = {
      {"the table", "LOCK TABLE locked IN SHARE MODE", "3",
       "LOCKED: Another session holds a lock on the PostgreSQL table 'public.locked': this run's wait for it reached "
       "lock_timeout (SQLSTATE 55P03): canceling statement due to lock timeout",
       "; records #1 to #" + all + " were not written\n", "0"},
      {"one row", "SELECT * FROM locked WHERE id = 5 FOR UPDATE", "4",
       "LOCKED, record #5: canceling statement due to lock timeout", "\n", "19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_destination();
    pg_admin_exec("CREATE TABLE locked (id integer PRIMARY KEY, txt varchar(20));"
                  "INSERT INTO locked SELECT g, 'old' FROM generate_series(1, " + all + ") g;"
                  "ALTER DATABASE \"" + dest() + "\" SET lock_timeout = '100ms'",
                  dest());
    auto holder = pg_admin_connect(dest());
    pqxx::work hold(*holder);
    hold.exec(c.lock);
    const process_result r = run(args({"--tab_file=" + list("LOCKED\n"), std::string("--mode=") + c.mode}));
    hold.abort();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err.substr(0, 2000);
    EXPECT_TRUE(r.err.size() >= c.err_end.size() && r.err.compare(r.err.size() - c.err_end.size(), std::string::npos,
                                                                   c.err_end) == 0)
        << r.err.substr(0, 2000);
    EXPECT_EQ(lines(r.err), 1u) << r.err.substr(0, 2000);
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM locked WHERE txt = 'row'"), rows({c.rows_written}));
  }
}
