// Indexes of a table the run creates: its keys are there before its rows, its plain indexes are built once
// the rows are in, and the table ends with the same indexes either way, also when the run stops mid-table.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"
#include "support/pg_row_gate.h"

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

// Starts the run on its own thread and waits until writing WIDE's row 100 waits at the gate.
void hold_at_the_gate(run_thread& worker, const brevik_convertor& converter, pg_row_gate& gate) {
  worker.start();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!gate.someone_waits() && !converter.done() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool held = gate.someone_waits();
  if (!held) gate.open();  // the worker must be able to end before the test fails
  ASSERT_TRUE(held) << (converter.done() ? "the run ended before row 100" : "the run never reached row 100");
}

TEST_F(run_indexes, keys_come_before_the_rows_and_plain_indexes_after_them_the_same_indexes_in_the_end) {
  destination_db dest;
  dest.create();
  pg_row_gate gate(dest.name(), "wide", 100, 7302);
  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"WIDE"};
  setup.converter.settings.mode = conversion_mode::overwrite_tables;
  setup.converter.check_dest();
  run_thread worker(setup.converter);
  hold_at_the_gate(worker, setup.converter, gate);

  EXPECT_EQ(dest.rows(k_indexes_sql), k_keys) << "mid-table, only the keys are there";
  gate.open();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!setup.converter.done() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  ASSERT_TRUE(setup.converter.done());
  EXPECT_TRUE(setup.front.all_errors().empty()) << setup.front.first_error();
  EXPECT_EQ(dest.rows("SELECT count(*), count(DISTINCT a), sum(c) FROM wide"),
            (std::vector<std::string>{std::to_string(k_rows) + "|" + std::to_string(k_rows) + "|" + std::to_string(k_rows * (k_rows + 1) / 2 + 2 * k_rows)}));
  EXPECT_EQ(dest.rows(k_indexes_sql), k_all);
  // The keys refuse rows as they did while the rows arrived.
  EXPECT_THROW(dest.exec("INSERT INTO wide (id, a) VALUES (1000, 5)"), pqxx::unique_violation);
}

TEST_F(run_indexes, a_table_cut_short_by_a_stop_gets_its_plain_indexes_over_the_rows_that_landed) {
  destination_db dest;
  dest.create();
  pg_row_gate gate(dest.name(), "wide", 100, 7303);
  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"WIDE"};
  setup.converter.settings.mode = conversion_mode::overwrite_tables;
  setup.converter.check_dest();
  run_thread worker(setup.converter);
  hold_at_the_gate(worker, setup.converter, gate);

  // The stop is asked while the row waits; the gate opens while the owner waits for the run to end.
  worker.set_wait_hook([&] { gate.open(); });
  worker.stop();

  ASSERT_TRUE(setup.converter.done());
  const std::uint32_t processed = setup.converter.record_index.load();
  ASSERT_LT(processed, 0u + k_rows) << "the run ended before the stop: nothing was tested";
  EXPECT_EQ(dest.rows("SELECT count(*), max(id) FROM wide"),
            (std::vector<std::string>{std::to_string(processed) + "|" + std::to_string(processed)}));
  EXPECT_EQ(dest.rows(k_indexes_sql), k_all);
}

}  // namespace
