// Indexes of a table the run creates: its keys are there before its rows, its plain indexes are built once
// the rows are in, and the table ends with the same indexes either way, also when the run stops mid-table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"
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

}  // namespace
