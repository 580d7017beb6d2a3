// Indexes of a table the run creates: its keys are there before its rows, its plain indexes are built once
// the rows are in, and the table ends with the same indexes either way, also when the run stops mid-table.
#include <gtest/gtest.h>

#include <pqxx/nontransaction>
#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "support/ocisim_suite.h"
#include "support/pg_ddl_refusal.h"
#include "support/pg_row_gate.h"
#include "support/wait_until.h"

namespace {

using namespace run_test;

// WIDE: 2,048 rows; a primary key, a unique index and five plain indexes, none of which another one covers.
const char* const k_source = R"sql(
CREATE TABLE WIDE (ID NUMBER(9) NOT NULL, A NUMBER(9), B NUMBER(9), C NUMBER(9), D NUMBER(9), E VARCHAR2(10),
  F NUMBER(9), CONSTRAINT PK_WIDE PRIMARY KEY (ID));
CREATE UNIQUE INDEX UX_WIDE_A ON WIDE (A);
CREATE INDEX IX_WIDE_B ON WIDE (B);
CREATE INDEX IX_WIDE_CD ON WIDE (C, D);
CREATE INDEX IX_WIDE_D ON WIDE (D);
CREATE INDEX IX_WIDE_E ON WIDE (E);
CREATE INDEX IX_WIDE_FB ON WIDE (F, B);
INSERT INTO WIDE VALUES (1, 1, 7, 3, 1, 'five', 2);
INSERT INTO WIDE SELECT ID + 1, A + 1, B, C + 1, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 2, A + 2, B, C + 2, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 4, A + 4, B, C + 4, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 8, A + 8, B, C + 8, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 16, A + 16, B, C + 16, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 32, A + 32, B, C + 32, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 64, A + 64, B, C + 64, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 128, A + 128, B, C + 128, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 256, A + 256, B, C + 256, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 512, A + 512, B, C + 512, D, E, F FROM WIDE;
INSERT INTO WIDE SELECT ID + 1024, A + 1024, B, C + 1024, D, E, F FROM WIDE;
CREATE TABLE KEYED (ID NUMBER(9) NOT NULL, A NUMBER(9), B NUMBER(9), CONSTRAINT PK_KEYED PRIMARY KEY (ID));
CREATE UNIQUE INDEX UX_KEYED_A ON KEYED (A);
CREATE UNIQUE INDEX UX_KEYED_B ON KEYED (B);
INSERT INTO KEYED VALUES (1, 10, 100);
INSERT INTO KEYED VALUES (2, 20, 200);
)sql";
constexpr int k_rows = 2048;

const char* const k_indexes_sql = "SELECT indexdef FROM pg_indexes WHERE tablename = 'wide' ORDER BY indexname";
const std::vector<std::string> k_keys = {
    "CREATE UNIQUE INDEX pk_wide ON public.wide USING btree (id)",
    "CREATE UNIQUE INDEX ux_wide_a ON public.wide USING btree (a)",
};
const std::vector<std::string> k_all = {
    "CREATE INDEX ix_wide_b ON public.wide USING btree (b)",
    "CREATE INDEX ix_wide_cd ON public.wide USING btree (c, d)",
    "CREATE INDEX ix_wide_d ON public.wide USING btree (d)",
    "CREATE INDEX ix_wide_e ON public.wide USING btree (e)",
    "CREATE INDEX ix_wide_fb ON public.wide USING btree (f, b)",
    "CREATE UNIQUE INDEX pk_wide ON public.wide USING btree (id)",
    "CREATE UNIQUE INDEX ux_wide_a ON public.wide USING btree (a)",
};

class run_indexes : public ocisim_suite<run_indexes> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("RUNINDEX", "KESTROVA", "pw", k_source);
  }
};

// Starts the run on its own thread; true once writing WIDE's row 100 waits at the gate. When it never does, the
// gate is opened so that the worker can end before the test fails.
bool held_at_the_gate(run_thread& worker, const brevik_convertor& converter, pg_row_gate& gate) {
  worker.start();
  wait_until([&] { return gate.someone_waits() || converter.done(); });
  if (gate.someone_waits()) return true;
  gate.open();
  return false;
}

// Whether WIDE ends or a stop cuts it short, its keys are there before its rows, its plain indexes come once the
// rows are in, and it ends with the same indexes over the rows that landed.
TEST_F(run_indexes, keys_come_before_the_rows_and_the_table_ends_with_the_same_indexes_whether_it_ends_or_stops) {
  const struct {
    const char* name;
    bool stop;  // a stop asked while row 100 is being written
    int gate_key;
  } cases[] = {
      {"the table ends", false, 7302},
      {"a stop cuts the table short", true, 7303},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_db dest;
    dest.create();
    pg_row_gate gate(dest.name(), "wide", 100, c.gate_key);
    run_setup setup(*service_, dest);
    setup.converter.selected.tables = {u"WIDE"};
    setup.converter.settings.mode = conversion_mode::overwrite_tables;
    setup.converter.check_dest();
    run_thread worker(setup.converter);
    ASSERT_TRUE(held_at_the_gate(worker, setup.converter, gate))
        << (setup.converter.done() ? "the run ended before row 100" : "the run never reached row 100");

    EXPECT_EQ(dest.rows(k_indexes_sql), k_keys) << "mid-table, only the keys are there";
    if (c.stop) {
      // The stop is asked while the row waits; the gate opens while the owner waits for the run to end.
      worker.set_wait_hook([&] { gate.open(); });
      worker.stop();
    } else {
      gate.open();
      wait_until([&] { return setup.converter.done(); });
    }

    ASSERT_TRUE(setup.converter.done());
    const long long processed = setup.converter.record_index.load();
    if (c.stop) {
      ASSERT_LT(processed, k_rows) << "the run ended before the stop: nothing was tested";
    } else {
      EXPECT_TRUE(setup.front.all_errors().empty()) << setup.front.first_error();
      EXPECT_EQ(processed, k_rows);
    }
    // Rows 1 to n landed, each once.
    const long long n = processed;
    EXPECT_EQ(dest.rows("SELECT count(*), max(id), count(DISTINCT a), sum(c) FROM wide"),
              (std::vector<std::string>{std::to_string(n) + "|" + std::to_string(n) + "|" + std::to_string(n) + "|" +
                                        std::to_string(n * (n + 1) / 2 + 2 * n)}));
    EXPECT_EQ(dest.rows(k_indexes_sql), k_all);
    // The keys refuse rows as they did while the rows arrived.
    EXPECT_THROW(dest.exec("INSERT INTO wide (id, a) VALUES (1000, 5)"), pqxx::unique_violation);
  }
}

// Logs each DDL command of the database with its top-level transaction (the same inside a savepoint).
const char* const k_ddl_log = R"sql(
CREATE TABLE ddl_log (n serial, command text, tx bigint);
CREATE FUNCTION log_ddl() RETURNS event_trigger LANGUAGE plpgsql AS $$
DECLARE r record;
BEGIN
  FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() LOOP
    INSERT INTO public.ddl_log (command, tx) VALUES (r.command_tag || ' ' || r.object_identity, txid_current());
  END LOOP;
END $$;
CREATE EVENT TRIGGER log_ddl ON ddl_command_end EXECUTE FUNCTION log_ddl();
)sql";

// A table the run creates commits once with the keys made before its rows; a key the server refuses is undone
// alone, so the table keeps its rows and the keys before it, and the keys after it are not tried.
TEST_F(run_indexes, a_table_commits_with_its_keys_and_a_key_that_fails_leaves_the_table_and_the_keys_before_it) {
  // Each table's plain indexes come once its rows are in, each in a transaction of its own.
  const std::vector<std::string> wide = {
      "CREATE TABLE public.wide, ALTER TABLE public.wide, CREATE INDEX public.ux_wide_a",
      "CREATE INDEX public.ix_wide_b", "CREATE INDEX public.ix_wide_cd", "CREATE INDEX public.ix_wide_d",
      "CREATE INDEX public.ix_wide_e", "CREATE INDEX public.ix_wide_fb"};
  const struct {
    const char* name;
    bool refused;  // the server refuses KEYED's second key
    std::string keyed;  // KEYED's commands, by transaction
    std::vector<std::string> keys;
  } cases[] = {
      {"every key is made", false,
       "CREATE TABLE public.keyed, ALTER TABLE public.keyed, CREATE INDEX public.ux_keyed_a, "
       "CREATE INDEX public.ux_keyed_b",
       {"pk_keyed", "ux_keyed_a", "ux_keyed_b"}},
      {"the second key is refused", true, "CREATE TABLE public.keyed, ALTER TABLE public.keyed",
       {"pk_keyed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_db dest;
    dest.create();
    if (c.refused) dest.exec(pg_ddl_refusal_sql("CREATE INDEX", "public.ux_keyed_a"));
    dest.exec(k_ddl_log);
    run_setup setup(*service_, dest, converter_policy::agent());
    setup.converter.selected.tables = {u"KEYED", u"WIDE"};
    setup.converter.settings.mode = conversion_mode::overwrite_tables;
    setup.converter.check_dest();
    const run_outcome outcome = setup.converter.run();

    std::vector<std::string> expected = {c.keyed};
    expected.insert(expected.end(), wide.begin(), wide.end());
    EXPECT_EQ(dest.rows("SELECT string_agg(command, ', ' ORDER BY n) FROM ddl_log GROUP BY tx ORDER BY min(n)"),
              expected);
    for (const char* table : {"keyed", "wide"}) {
      EXPECT_EQ(dest.rows(std::string("SELECT count(*) FROM ") + table +
                          " WHERE xmin::text::bigint IN (SELECT tx FROM ddl_log)"),
                std::vector<std::string>{"0"})
          << table << ": its rows come in transactions of their own";
    }
    EXPECT_EQ(dest.rows("SELECT count(*) FROM keyed"), std::vector<std::string>{"2"});
    EXPECT_EQ(dest.rows("SELECT count(*) FROM wide"), std::vector<std::string>{std::to_string(k_rows)});
    EXPECT_EQ(dest.rows("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                        "WHERE i.indrelid = 'keyed'::regclass ORDER BY 1"),
              c.keys);
    EXPECT_EQ(dest.rows(k_indexes_sql), k_all);
    if (!c.refused) {
      EXPECT_TRUE(outcome.clean()) << setup.front.first_error();
    } else {
      // Every row landed: the table is listed with errors, neither failed nor cut short.
      EXPECT_EQ(outcome.with_errors, std::vector<std::u16string>{u"KEYED"});
      EXPECT_TRUE(outcome.failed.empty());
      EXPECT_TRUE(outcome.cut_short.empty());
      std::string error;
      for (const std::string& text : setup.front.run_errors) error += text + "\n";
      // The server's reason first, then the statement.
      EXPECT_NE(error.find("Cannot create index: refused by the test: CREATE INDEX public.ux_keyed_a"),
                std::string::npos)
          << error;
      EXPECT_NE(error.find(". Statement: CREATE UNIQUE INDEX UX_KEYED_A ON keyed (A)\n"), std::string::npos) << error;
    }
  }
}

// The catalogue statements that open a table for writing are prepared once on the run's connection and run
// once for each table, not prepared again for every table.
TEST_F(run_indexes, the_catalogue_statements_are_prepared_once_and_run_once_per_table) {
  destination_db dest;
  run_setup setup(*service_, dest, converter_policy::agent());
  setup.converter.selected.tables = {u"KEYED", u"WIDE"};
  setup.converter.settings.mode = conversion_mode::overwrite_database;
  setup.converter.check_dest();
  const run_outcome outcome = setup.converter.run();
  ASSERT_TRUE(outcome.clean()) << setup.front.first_error();

  pqxx::nontransaction tx(pgs_engine::instance()->connection());
  std::vector<std::string> prepared;
  for (const auto& row : tx.exec("SELECT name, generic_plans + custom_plans FROM pg_prepared_statements "
                                 "WHERE name LIKE 'kestrova_catalogue%' ORDER BY name")) {
    prepared.push_back(std::string(row[0].c_str()) + ":" + row[1].c_str());
  }
  EXPECT_EQ(prepared, (std::vector<std::string>{"kestrova_catalogue_columns:2", "kestrova_catalogue_indexes:2",
                                                "kestrova_catalogue_key:2"}));
}

}  // namespace
