// The record set's batches: rows held until the batch is written, each batch one transaction, a refused
// batch written again row by row with its refusals in record order, and a batch size that shrinks after a
// refusal and grows after clean batches.
#include <gtest/gtest.h>

#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_catalog.h"
#include "fixtures/source_rows.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "toolkit/tk_strings.h"

namespace {

class PgsBatches : public pg_session_test {
 protected:
  void SetUp() override {
    pg_session_test::SetUp();
    engine().b_case_sens = false;
    db_ = engine().open_db(tk_from_utf8(db()), 8, u"");
    source_columns columns;
    columns.add(u"id", VT_I4);
    columns.add(u"note", VT_BSTR, 20);
    udb_indexes keys;
    keys.push_back(udb_index(u"pk_batch", true, true, {u"id"}));
    auto table = db_->create_table(u"batch", columns.schema(), keys);
    table_.reset(static_cast<pgs_recordset*>(table.release()));
  }
  void TearDown() override {
    table_.reset();
    db_.reset();
    pg_session_test::TearDown();
  }
  std::string landed() {
    auto conn = admin();
    pqxx::nontransaction tx(*conn);
    return tx.exec("SELECT count(*) || ':' || coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM public.batch")[0][0]
        .as<std::string>();
  }
  void append(int id, const pgs_recordset::refusal_handler& on_refusal) {
    table_->batch_append(make_record({{u"id", ole_variant(id)}, {u"note", ole_variant(u"n" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10)))}}),
                         static_cast<std::uint32_t>(id), on_refusal);
  }

  std::unique_ptr<pgs_database> db_;
  std::unique_ptr<pgs_recordset> table_;
};

TEST_F(PgsBatches, RowsLandWhenTheBatchIsWrittenAndRefusalsComeBackInRecordOrder) {
  std::vector<std::string> refusals;
  const pgs_recordset::refusal_handler on_refusal = [&](std::uint32_t number, const pgs_exception& e) {
    refusals.push_back(std::to_string(number) + ":" + e.sqlstate());
    return pgs_recordset::refusal_action::done;
  };
  const std::size_t first_limit = table_->batch_limit();
  ASSERT_GT(first_limit, 4u);

  // A clean batch: nothing is visible until it is written; then it grows.
  for (int id = 1; id <= 3; ++id) append(id, on_refusal);
  EXPECT_EQ(table_->batch_size(), 3u);
  EXPECT_EQ(landed(), "0:") << "rows of an unwritten batch are not committed";
  table_->batch_flush(on_refusal);
  EXPECT_EQ(landed(), "3:1,2,3");
  EXPECT_EQ(table_->batch_size(), 0u);
  EXPECT_EQ(table_->batch_limit(), 2 * first_limit);

  // A batch holding two rows whose key is already there: the others land, the two come back in order.
  for (int id : {4, 2, 5, 3, 6}) append(id, on_refusal);
  table_->batch_flush(on_refusal);
  EXPECT_EQ(landed(), "6:1,2,3,4,5,6");
  EXPECT_EQ(refusals, (std::vector<std::string>{"2:23505", "3:23505"}));
  EXPECT_LT(table_->batch_limit(), 2 * first_limit) << "smaller after a refused batch";

  // A value the server takes but the column cannot hold is refused the same way (22001: too long).
  refusals.clear();
  table_->batch_append(make_record({{u"id", ole_variant(7)}, {u"note", ole_variant(std::u16string(40, u'x'))}}), 7,
                       on_refusal);
  append(8, on_refusal);
  table_->batch_flush(on_refusal);
  EXPECT_EQ(landed(), "7:1,2,3,4,5,6,8");
  EXPECT_EQ(refusals, (std::vector<std::string>{"7:22001"}));
}

TEST_F(PgsBatches, AnUnwrittenBatchIsRolledBackWhenTheRecordSetGoes) {
  const pgs_recordset::refusal_handler none = [](std::uint32_t, const pgs_exception&) {
    return pgs_recordset::refusal_action::done;
  };
  for (int id = 1; id <= 3; ++id) append(id, none);
  table_.reset();
  EXPECT_EQ(landed(), "0:");
}

}  // namespace
