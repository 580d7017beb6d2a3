// The run's read-ahead over a real Oracle reader (ocisim): rows arrive once and in order, the reader keeps
// fetching while the caller holds a row (is writing it) up to its bound, a failure of the source arrives at
// its place, stopping midway waits for the reader, and the rows the caller is done with go back to the
// reader instead of being freed on the caller's thread.
#include "converter/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "oracle/ora_database.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "support/heap_counter.h"
#include "support/ocisim_service.h"
#include "support/text.h"
#include "support/wait_until.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr int k_rows = 5000;

// k_rows rows by doubling, then the ones above it removed.
std::string rows_table() {
  std::string sql =
      "CREATE TABLE ROWS_T (ID NUMBER(9) PRIMARY KEY, NAME VARCHAR2(40));\n"
      "INSERT INTO ROWS_T VALUES (1, 'Zoë ''one''');\n";
  for (int step = 1; step < k_rows; step *= 2) {
    sql += "INSERT INTO ROWS_T SELECT ID + " + std::to_string(step) + ", NAME FROM ROWS_T;\n";
  }
  return sql + "DELETE FROM ROWS_T WHERE ID > " + std::to_string(k_rows) + ";\n";
}

struct session {
  explicit session(const ocisim_service& service) : engine(std::make_unique<ora_engine>(settings)) {
    db = engine->open_db(wide(service.connect_text()), wide(service.user()), wide(service.password()));
    db->get_tables();
  }
  ~session() {
    db.reset();
    engine.reset();
  }
  run_settings settings;  // what the session follows
  std::unique_ptr<ora_engine> engine;
  std::unique_ptr<ora_database> db;
};


long long id_of(const udb_record& record) { return std::stoll(tk_to_utf8(record[0]->to_wstring())); }

TEST(read_ahead, fetches_while_a_row_is_held_up_to_its_bound_and_hands_every_row_once_in_order) {
  ocisim_service service("AHEAD", "SCOTT", "tiger", rows_table());
  session s(service);
  auto table = s.db->get_table(u"ROWS_T", 1);
  ASSERT_EQ(table->record_count, k_rows);
  read_ahead rows(*table, read_ahead::limits{64, std::size_t{1} << 20});

  ASSERT_FALSE(rows.is_eof());
  udb_record* first = rows.get_item();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(id_of(*first), 1);
  // The caller holds row 1 (as the run does while it writes it): the reader goes on to its bound of 64 rows
  // waiting, and no further.
  ASSERT_TRUE(wait_until([&] { return rows.rows_read() >= 65; })) << "read while a row was held: " << rows.rows_read();
  EXPECT_EQ(rows.rows_read(), 65u) << "the queue's bound";
  EXPECT_EQ(tk_to_utf8((*first)[1]->to_wstring()), "Zoë 'one'") << "the held row stays whole";
  // Taking row 2 makes room for one more, which is fetched while the caller holds row 2 and waits for nothing.
  const std::uint64_t busy = rows.rows_read_while_busy();
  rows.next();
  ASSERT_FALSE(rows.is_eof());
  const udb_record* second = rows.get_item();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(id_of(*second), 2);
  ASSERT_TRUE(wait_until([&] { return rows.rows_read() >= 66; }));
  EXPECT_EQ(rows.rows_read(), 66u);
  EXPECT_EQ(rows.rows_read_while_busy(), busy + 1) << "row 66 was fetched while the caller was busy with row 2";

  long long count = 2, sum = 3, expected = 3;
  bool in_order = true;
  rows.next();
  while (!rows.is_eof()) {
    const udb_record* record = rows.get_item();
    ASSERT_NE(record, nullptr);
    const long long id = id_of(*record);
    in_order = in_order && id == expected++;
    sum += id;
    ++count;
    rows.next();
  }
  EXPECT_EQ(count, k_rows);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(sum, static_cast<long long>(k_rows) * (k_rows + 1) / 2);
  EXPECT_EQ(rows.get_item(), nullptr) << "nothing after the end";
  EXPECT_TRUE(rows.is_eof());
}

TEST(read_ahead, a_failing_fetch_arrives_after_the_rows_before_it_and_ends_the_rows) {
  ocisim_service service("AHEADFAIL", "SCOTT", "tiger", rows_table());
  session s(service);
  service.add_fault("fetch", "SELECT * FROM%ROWS_T%", 3113, "ORA-03113: end-of-file on communication channel", 1500);
  auto table = s.db->get_table(u"ROWS_T", 1);
  read_ahead rows(*table);
  long long count = 0;
  int ora = 0;
  while (!rows.is_eof()) {
    try {
      const udb_record* record = rows.get_item();
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(id_of(*record), count + 1);
      ++count;
    } catch (const ora_exception& e) {
      ora = e.ora_number();
      break;
    }
    rows.next();
  }
  EXPECT_EQ(ora, 3113);
  EXPECT_EQ(count, 1500);
}

TEST(read_ahead, the_caller_frees_none_of_the_rows_it_is_done_with) {
  // Rows made on the reader's thread and freed on the caller's cost a lock of the allocator each, and a
  // record made anew per row costs its fields: the caller's finished records go back to be refilled.
  ocisim_service service("AHEADREUSE", "SCOTT", "tiger", rows_table());
  session s(service);
  auto table = s.db->get_table(u"ROWS_T", 1);
  read_ahead rows(*table, read_ahead::limits{64, std::size_t{1} << 20});
  long long count = 0;
  long long frees = 0;
  for (; !rows.is_eof(); rows.next()) {
    if (count == 1000) frees = heap_counter::frees_here;  // from here on the records go round
    ASSERT_NE(rows.get_item(), nullptr);
    ++count;
  }
  frees = heap_counter::frees_here - frees;
  EXPECT_EQ(count, k_rows);
  EXPECT_EQ(frees, 0) << "blocks freed on the caller's thread over " << k_rows - 1000 << " rows";
}

TEST(read_ahead, stopping_midway_waits_for_the_reader_and_leaves_the_source_usable) {
  ocisim_service service("AHEADSTOP", "SCOTT", "tiger", rows_table());
  session s(service);
  {
    auto table = s.db->get_table(u"ROWS_T", 1);
    read_ahead rows(*table, read_ahead::limits{16, std::size_t{1} << 20});
    ASSERT_FALSE(rows.is_eof());
    ASSERT_NE(rows.get_item(), nullptr);
    ASSERT_TRUE(wait_until([&] { return rows.rows_read() >= 17; }));
  }
  // The session's handles are this thread's again: the next table reads whole.
  auto again = s.db->get_table(u"ROWS_T", 1);
  long long count = 0;
  for (read_ahead rows(*again); !rows.is_eof(); rows.next()) {
    ASSERT_NE(rows.get_item(), nullptr);
    ++count;
  }
  EXPECT_EQ(count, k_rows);
}

}  // namespace
