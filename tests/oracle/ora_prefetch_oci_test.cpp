// Reading a table asks the client to prefetch: 10,000 rows arrive in a few dozen round trips, not one
// round trip per row (the rows themselves with the cursor's execute), and every row arrives once, in order.
#include <gtest/gtest.h>

#include <string>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_query_results.h"
#include "support/ocisim_service.h"

namespace {

// 16,384 rows by doubling, then the ones above 10,000 removed.
std::string big_table() {
  std::string sql =
      "CREATE TABLE BIG (ID NUMBER(9) PRIMARY KEY, AMOUNT NUMBER(12,2), NAME VARCHAR2(40));\n"
      "INSERT INTO BIG VALUES (1, 0.5, 'Zoë ''one''');\n";
  for (int step = 1; step < 16384; step *= 2) {
    sql += "INSERT INTO BIG SELECT ID + " + std::to_string(step) + ", AMOUNT + 1.25, NAME FROM BIG;\n";
  }
  sql += "DELETE FROM BIG WHERE ID > 10000;\n";
  return sql;
}

TEST(prefetch, a_table_of_ten_thousand_rows_is_read_in_a_few_dozen_round_trips) {
  ocisim_service service("PREFETCH", "SCOTT", "tiger", big_table());
  oracle_session session(service);
  const unsigned long long before = ocisim_round_trips();
  auto table = session.db->get_table(u"BIG", 1);
  ASSERT_EQ(table->record_count, 10000);
  const unsigned long long opened = ocisim_round_trips();
  long long rows = 0;
  long long id_sum = 0;
  while (!table->is_eof()) {
    const udb_record* row = table->get_item();
    ASSERT_NE(row, nullptr);
    id_sum += std::stoll(value_text(*(*row)[0]));
    table->next();
    ++rows;
  }
  const unsigned long long trips = ocisim_round_trips() - before;
  EXPECT_EQ(ocisim_round_trips() - opened, 0u) << "the data cursor's execute brought every row of a narrow table";
  EXPECT_EQ(rows, 10000);
  EXPECT_EQ(id_sum, 10000LL * 10001 / 2) << "every row once";
  // The catalogue reads of the table, its count and the data cursor; the rows themselves take about ten.
  EXPECT_LE(trips, 48u) << "round trips for opening and reading the table";
  std::printf("round trips to open and read 10,000 rows: %llu\n", trips);
}

// A query's first rows come with its execute: a catalogue read of a few rows costs its describe and its
// execute, and no fetch of its own.
TEST(prefetch, a_query_brings_its_first_rows_with_its_execute) {
  ocisim_service service("FIRSTROWS", "SCOTT", "tiger",
                         "CREATE TABLE T (ID NUMBER(9), NAME VARCHAR2(10));\n"
                         "INSERT INTO T VALUES (1, 'a');\nINSERT INTO T VALUES (2, 'b');\n");
  oracle_session session(service);
  const struct {
    const char16_t* sql;
    std::size_t rows;
  } cases[] = {{u"SELECT ID, NAME FROM T ORDER BY ID", 2}, {u"SELECT ID FROM T WHERE ID > 5", 0}};
  for (const auto& c : cases) {
    const unsigned long long before = ocisim_round_trips();
    ora_query_results rows(0, c.sql);
    EXPECT_EQ(read_rows(rows).size(), c.rows);
    EXPECT_EQ(ocisim_round_trips() - before, 2u) << "a describe and an execute";
  }
}

}  // namespace
