// The run's rows in batches: the same rows land and the same errors are reported, with the same record
// numbers in the same order, as when every row is written alone; a stop, a lost connection and a value
// that cannot be written leave nothing counted as processed unwritten and unreported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"
#include "support/pg_row_gate.h"
#include "support/wait_until.h"
#include "toolkit/tk_thread.h"

// libpqxx 6.4 leaks the libpq result of the one statement that finds the connection gone; the
// lost-connection tests provoke that. Only blocks that libpq allocated are let pass.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpq.so\n"; }

namespace {

using namespace run_test;

// BIG: 512 rows, ids 1..512 in reading order, each with a text holding a tab, a line feed, a backslash, a
// quote and non-ASCII letters (which the COPY text form escapes and a refused batch reads back).
// BULK: 4,096 rows, long enough to stop or cut the connection in the middle.
const char* const k_source = R"sql(
CREATE TABLE BIG (ID NUMBER(9) NOT NULL, TXT VARCHAR2(40), CONSTRAINT PK_BIG PRIMARY KEY (ID));
INSERT INTO BIG VALUES (1, 'tab	nl
back\slash ''q'' Grüße ✓');
INSERT INTO BIG SELECT ID + 1, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 2, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 4, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 8, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 16, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 32, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 64, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 128, TXT FROM BIG;
INSERT INTO BIG SELECT ID + 256, TXT FROM BIG;
CREATE TABLE BULK (ID NUMBER(9) NOT NULL, TXT VARCHAR2(40), CONSTRAINT PK_BULK PRIMARY KEY (ID));
INSERT INTO BULK SELECT ID, TXT FROM BIG;
INSERT INTO BULK SELECT ID + 512, TXT FROM BULK;
INSERT INTO BULK SELECT ID + 1024, TXT FROM BULK;
INSERT INTO BULK SELECT ID + 2048, TXT FROM BULK;
CREATE TABLE ITEMS (ID NUMBER(9) NOT NULL, NAME VARCHAR2(40), CONSTRAINT PK_ITEMS PRIMARY KEY (ID));
INSERT INTO ITEMS VALUES (1, 'bolt');
INSERT INTO ITEMS VALUES (2, 'nut');
)sql";
constexpr int k_rows = 512;
constexpr int k_long_rows = 4096;
const std::string k_text = "tab\tnl\nback\\slash 'q' Grüße ✓";

// An event trigger that gives the destination table "big" a CHECK refusing the given ids when the run
// creates it.
std::string refuse_ids_trigger(const std::vector<int>& ids) {
  std::string list;
  for (int id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
  if (list.empty()) list = "0";
  return "CREATE FUNCTION kt_refuse() RETURNS event_trigger LANGUAGE plpgsql AS $$\n"
         "BEGIN\n"
         "  IF EXISTS (SELECT 1 FROM pg_event_trigger_ddl_commands() WHERE object_identity = 'public.big') THEN\n"
         "    EXECUTE 'ALTER TABLE public.big ADD CONSTRAINT big_refused CHECK (id NOT IN (" + list + "))';\n"
         "  END IF;\n"
         "END $$;\n"
         "CREATE EVENT TRIGGER kt_refuse ON ddl_command_end WHEN TAG IN ('CREATE TABLE') "
         "EXECUTE FUNCTION kt_refuse();";
}

class run_batches : public ocisim_suite<run_batches> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("RUNBATCH", "KESTROVA", "pw", k_source);
  }
};

// What one run left: the ids in the table, whether every text arrived whole, and the errors in order.
struct outcome {
  std::vector<std::string> ids;
  std::vector<std::string> texts_wrong;
  std::vector<std::string> errors;
};

outcome read_outcome(const destination_db& dest, const run_record& front) {
  outcome out;
  out.ids = dest.rows("SELECT id FROM big ORDER BY id");
  out.texts_wrong = dest.rows("SELECT id FROM big WHERE txt IS DISTINCT FROM " +
                              std::string("convert_from('\\x") + [] {
                                std::string hex;
                                static const char* digits = "0123456789abcdef";
                                for (unsigned char c : k_text) {
                                  hex += digits[c >> 4];
                                  hex += digits[c & 15];
                                }
                                return hex;
                              }() + "', 'UTF8') ORDER BY id");
  out.errors = front.all_errors();
  return out;
}

// Mode 0 into a new table (batches), or mode 3 into the same table made beforehand (row by row).
outcome convert(const ocisim_service& service, const std::vector<int>& refused, bool row_by_row) {
  destination_db dest;
  dest.create();
  dest.exec(refuse_ids_trigger(refused));
  if (row_by_row) {
    run_setup define(service, dest);
    define.converter.selected.tables = {u"BIG"};
    define.converter.settings.only_definitions = true;
    define.converter.settings.mode = conversion_mode::overwrite_database;
    define.converter();
    EXPECT_TRUE(define.front.all_errors().empty()) << define.front.first_error();
  }
  run_setup setup(service, dest);
  setup.converter.selected.tables = {u"BIG"};
  setup.converter.settings.mode = row_by_row ? conversion_mode::merge : conversion_mode::overwrite_database;
  setup.converter();
  EXPECT_TRUE(setup.converter.done());
  EXPECT_EQ(setup.converter.record_index.load(), 0u + k_rows) << "every record processed";
  return read_outcome(dest, setup.front.record());
}

TEST_F(run_batches, batches_land_and_report_exactly_what_rows_written_alone_do) {
  std::vector<int> every_batch;
  for (int id = 37; id <= k_rows; id += 37) every_batch.push_back(id);
  const struct {
    const char* label;
    std::vector<int> refused;
  } cases[] = {
      {"clean table", {}},
      {"one bad row", {300}},
      {"a bad row in every batch", every_batch},
      {"bad first and last rows", {1, k_rows}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const outcome batched = convert(*service_, c.refused, false);
    const outcome alone = convert(*service_, c.refused, true);

    std::vector<std::string> expected_ids;
    const std::set<int> refused(c.refused.begin(), c.refused.end());
    for (int id = 1; id <= k_rows; ++id) {
      if (!refused.contains(id)) expected_ids.push_back(std::to_string(id));
    }
    EXPECT_EQ(batched.ids, expected_ids) << c.label;
    EXPECT_EQ(alone.ids, expected_ids) << c.label;
    EXPECT_TRUE(batched.texts_wrong.empty()) << c.label << ": first wrong text at id " << batched.texts_wrong[0];

    ASSERT_EQ(batched.errors.size(), c.refused.size()) << c.label;
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      EXPECT_NE(batched.errors[i].find("BIG, record #" + std::to_string(c.refused[i]) + ":"), std::string::npos)
          << c.label << ": " << batched.errors[i];
    }
    EXPECT_EQ(batched.errors, alone.errors) << c.label;
  }
}

// Waits until the run has counted `rows` records (or is done); false when it never got there.
bool wait_for_records(const brevik_convertor& converter, std::uint32_t rows) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (converter.record_index.load() < rows && !converter.done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return !converter.done();
}

TEST_F(run_batches, lost_connection_mid_batch_names_the_records_not_written_and_lands_all_before_them) {
  destination_db dest;
  dest.create();
  // Writing BULK's row 300 waits until the connection is cut: the run is in the middle of the table then.
  pg_row_gate gate(dest.name(), "bulk", 300, 7301);
  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"BULK", u"ITEMS"};
  setup.converter.settings.mode = conversion_mode::overwrite_tables;
  setup.converter.check_dest();

  run_thread worker(setup.converter);
  worker.start();
  wait_until([&] { return gate.someone_waits() || setup.converter.done(); });
  const bool held_at_the_gate = gate.someone_waits();
  if (!held_at_the_gate) gate.open();  // the worker must be able to end before the test fails
  ASSERT_TRUE(held_at_the_gate) << (setup.converter.done() ? "the run ended before the connection was cut"
                                                           : "the run never reached row 300");
  pg_admin_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + dest.name() +
                "' AND pid <> pg_backend_pid() AND pid <> " + gate.holder_pid());
  gate.open();
  wait_until([&] { return setup.converter.done(); });
  ASSERT_TRUE(setup.converter.done());

  const std::vector<std::string> errors = setup.front.all_errors();
  ASSERT_EQ(errors.size(), 1u) << setup.front.first_error();
  EXPECT_NE(errors[0].find("The connection to the PostgreSQL server was lost"), std::string::npos) << errors[0];
  // Every record before the first one named as not written is in the table, once; none after it.
  const std::string marker = "records #";
  const std::size_t at = errors[0].find(marker);
  ASSERT_NE(at, std::string::npos) << "the message names no records: " << errors[0];
  const int first_lost = std::stoi(errors[0].substr(at + marker.size()));
  EXPECT_GT(first_lost, 0);
  EXPECT_EQ(dest.rows("SELECT count(*), count(DISTINCT id), coalesce(max(id), 0) FROM bulk"),
            (std::vector<std::string>{std::to_string(first_lost - 1) + "|" + std::to_string(first_lost - 1) + "|" +
                                      std::to_string(first_lost - 1)}))
      << errors[0];
  const std::size_t to = errors[0].find(" to #", at);
  ASSERT_NE(to, std::string::npos) << errors[0];
  const int last_lost = std::stoi(errors[0].substr(to + 5));
  EXPECT_TRUE(last_lost >= first_lost && last_lost <= k_long_rows) << errors[0];
  // The next table reconnects and lands whole.
  EXPECT_EQ(dest.rows("SELECT id || name FROM items ORDER BY id"), (std::vector<std::string>{"1bolt", "2nut"}));
}

TEST_F(run_batches, lost_connection_while_a_refused_batch_is_written_again_row_by_row) {
  destination_db dest;
  dest.create();
  dest.exec(refuse_ids_trigger({10}));
  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"BIG"};
  setup.converter.settings.mode = conversion_mode::overwrite_database;
  setup.front.on_question = [&](const std::string&) {
    pg_admin_exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + dest.name() +
                  "' AND pid <> pg_backend_pid()");
    return continue_answer{};
  };
  setup.converter();

  const std::vector<std::string> errors = setup.front.all_errors();
  ASSERT_EQ(errors.size(), 2u) << setup.front.first_error();
  EXPECT_NE(errors[0].find("BIG, record #10:"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("The connection to the PostgreSQL server was lost"), std::string::npos) << errors[1];
  EXPECT_NE(errors[1].find("records #11 to #"), std::string::npos) << errors[1];
  EXPECT_EQ(dest.rows("SELECT count(*), max(id) FROM big"), (std::vector<std::string>{"9|9"}));
  // A stop now would name record 10 as the last one written: the records after it never landed.
  EXPECT_EQ(setup.converter.record_index.load(), 10u);
}

TEST_F(run_batches, stop_mid_batch_commits_every_record_counted_as_processed) {
  destination_db dest;
  run_setup setup(*service_, dest);
  setup.converter.selected.tables = {u"BULK", u"ITEMS"};
  setup.converter.check_dest();

  run_thread worker(setup.converter);
  worker.start();
  ASSERT_TRUE(wait_for_records(setup.converter, 300)) << "the run ended before the stop";
  worker.stop();
  ASSERT_TRUE(setup.converter.done());
  const std::uint32_t processed = setup.converter.record_index.load();
  ASSERT_LT(processed, 0u + k_long_rows) << "the run ended before the stop: nothing was tested";
  EXPECT_EQ(dest.rows("SELECT count(*), count(DISTINCT id), max(id) FROM bulk"),
            (std::vector<std::string>{std::to_string(processed) + "|" + std::to_string(processed) + "|" +
                                      std::to_string(processed)}));
  EXPECT_FALSE(dest.has_table("items"));
  EXPECT_TRUE(setup.front.all_errors().empty()) << setup.front.first_error();
}

}  // namespace
