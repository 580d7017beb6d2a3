// A whole run reads its source ahead of its writes: while the writing of a table is held mid-table, the
// table's rows go on being fetched (counted at the Oracle client, not timed), and every row lands once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"
#include "support/pg_row_gate.h"
#include "support/wait_until.h"

namespace {

using namespace run_test;

// LONGT: 8,192 rows, more than the reader may hold ahead.
constexpr long long k_rows = 8192;
std::string long_table() {
  std::string sql =
      "CREATE TABLE LONGT (ID NUMBER(9) NOT NULL PRIMARY KEY, NAME VARCHAR2(20));\n"
      "INSERT INTO LONGT VALUES (1, 'row');\n";
  for (long long step = 1; step < k_rows; step *= 2) {
    sql += "INSERT INTO LONGT SELECT ID + " + std::to_string(step) + ", NAME FROM LONGT;\n";
  }
  return sql;
}

class run_read_ahead : public ocisim_suite<run_read_ahead> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("RUNAHEAD", "KESTROVA", "pw", long_table());
  }
};

TEST_F(run_read_ahead, rows_are_fetched_while_a_row_waits_to_be_written) {
  destination_db dest;
  dest.create();
  pg_row_gate gate(dest.name(), "longt", 100, 7321);
  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"LONGT"};
  setup.converter.settings.mode = conversion_mode::overwrite_tables;
  setup.converter.check_dest();
  const unsigned long long fetched_before = ocisim_rows_fetched();
  run_thread worker(setup.converter);
  worker.start();
  wait_until([&] { return gate.someone_waits() || setup.converter.done(); });
  if (!gate.someone_waits()) {
    gate.open();  // the worker must be able to end before the test fails
    FAIL() << "the run never waited at row 100";
  }

  // The writer stands still at the gate (once the rest of its first batch is sent); the reader goes on up to
  // its bound, far past the rows handed to the writer.
  std::uint32_t handed = 0;
  unsigned long long fetched = 0;
  wait_until([&] {
    handed = setup.converter.record_index.load();
    fetched = ocisim_rows_fetched() - fetched_before;
    return fetched >= handed + 1000u;
  }, std::chrono::seconds(30));
  EXPECT_GE(fetched, handed + 1000u) << "rows fetched while the run's writer waited at row 100";
  EXPECT_LT(fetched, static_cast<unsigned long long>(k_rows)) << "the reader stops at its bound";

  gate.open();
  wait_until([&] { return setup.converter.done(); });
  ASSERT_TRUE(setup.converter.done());
  EXPECT_TRUE(setup.front.all_errors().empty()) << setup.front.first_error();
  EXPECT_EQ(dest.rows("SELECT count(*), count(DISTINCT id), sum(id) FROM longt"),
            (std::vector<std::string>{std::to_string(k_rows) + "|" + std::to_string(k_rows) + "|" +
                                      std::to_string(k_rows * (k_rows + 1) / 2)}));
}

}  // namespace
