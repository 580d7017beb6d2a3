// The record set's batches: rows held until the batch is written, each batch one transaction, a refused
// batch written again row by row with its refusals in record order, and a batch size that shrinks after a
// refusal and grows after clean batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_table_test.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "toolkit/tk_exception.h"
#include "support/pg_server.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

class PgsBatches : public pg_table_test {
 protected:
  void SetUp() override {
    pg_table_test::SetUp();
    source_columns columns;
    columns.add(u"id", VT_I4);
    columns.add(u"note", VT_BSTR, 20);
    udb_indexes keys;
    keys.push_back(udb_index(u"pk_batch", true, true, {u"id"}));
    create_table(u"batch", columns, keys);
  }
  std::string landed() {
    auto conn = admin();
    pqxx::nontransaction tx(*conn);
    return tx.exec("SELECT count(*) || ':' || coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM public.batch")[0][0]
        .as<std::string>();
  }
  // The table's writer for a run of the mode, with the handler for its refused rows.
  udb_batch_writer& begin(const udb_batch_writer::refusal_handler& on_refusal,
                          conversion_mode mode = conversion_mode::overwrite_database) {
    udb_batch_writer* writer = table_->begin_batches(udb_batch_writer::plan{mode, false, on_refusal});
    EXPECT_EQ(writer, static_cast<udb_batch_writer*>(table_.get())) << "the record set is its own writer";
    return *writer;
  }
  void append(int id) {
    table_->batch_append(make_record({{u"id", ole_variant(id)}, {u"note", ole_variant(u"n" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10)))}}),
                         static_cast<std::uint32_t>(id));
  }

};

TEST_F(PgsBatches, RowsLandWhenTheBatchIsWrittenAndRefusalsComeBackInRecordOrder) {
  std::vector<std::string> refusals;
  udb_batch_writer& writer = begin([&](const udb_batch_writer::refusal& row) {
    refusals.push_back(std::to_string(row.record_number) + ":" + std::string(row.server_code));
    return udb_batch_writer::refusal_action::done;
  });
  const std::size_t first_limit = table_->batch_limit();
  ASSERT_GT(first_limit, 4u);

  // A clean batch: nothing is visible until it is written; then it grows.
  for (int id = 1; id <= 3; ++id) append(id);
  EXPECT_EQ(table_->batch_size(), 3u);
  EXPECT_EQ(landed(), "0:") << "rows of an unwritten batch are not committed";
  writer.batch_flush();
  EXPECT_EQ(landed(), "3:1,2,3");
  EXPECT_EQ(table_->batch_size(), 0u);
  EXPECT_EQ(table_->batch_limit(), 2 * first_limit);

  // A batch holding two rows whose key is already there: the others land, the two come back in order.
  for (int id : {4, 2, 5, 3, 6}) append(id);
  writer.batch_flush();
  EXPECT_EQ(landed(), "6:1,2,3,4,5,6");
  EXPECT_EQ(refusals, (std::vector<std::string>{"2:23505", "3:23505"}));
  EXPECT_LT(table_->batch_limit(), 2 * first_limit) << "smaller after a refused batch";

  // A value the server takes but the column cannot hold is refused the same way (22001: too long).
  refusals.clear();
  writer.batch_append(make_record({{u"id", ole_variant(7)}, {u"note", ole_variant(std::u16string(40, u'x'))}}), 7);
  append(8);
  writer.batch_flush();
  EXPECT_EQ(landed(), "7:1,2,3,4,5,6,8");
  EXPECT_EQ(refusals, (std::vector<std::string>{"7:22001"}));
}

// Once the guard against other runs is found lost, nothing more is committed: the batch on its way is rolled back and
// its rows are said as not written.
TEST_F(PgsBatches, NothingIsCommittedOnceTheGuardIsFoundLost) {
  udb_batch_writer& writer = begin([](const udb_batch_writer::refusal&) { return udb_batch_writer::refusal_action::done; });
  append(1);
  writer.batch_flush();
  ASSERT_TRUE(engine().lock_destination(tk_from_utf8(pg_unique_name("kt_batches_guard"))));
  append(2);
  append(3);
  pg_admin_exec("SELECT pg_terminate_backend(" + std::to_string(engine().destination_lock_pid()) + ", 10000)");
  ASSERT_FALSE(engine().destination_lock_held()) << "the loss is found";
  std::string said = "nothing";
  try {
    writer.batch_flush();
  } catch (const tk_exception& e) {
    said = e.what();
  }
  EXPECT_EQ(landed(), "1:1");
  EXPECT_NE(said.find("records #2 to #3 were not written"), std::string::npos) << said;
  EXPECT_EQ(table_->batch_size(), 0u) << "no row is left to be written by a later flush";
  engine().unlock_destination();
}

TEST_F(PgsBatches, ABatchSizeThatFellToOneRowGrowsAgainAfterCleanRows) {
  std::vector<std::string> refusals;
  udb_batch_writer& writer = begin([&](const udb_batch_writer::refusal& row) {
    refusals.push_back(std::to_string(row.record_number) + ":" + std::string(row.server_code));
    return udb_batch_writer::refusal_action::done;
  });
  append(1);
  writer.batch_flush();
  // Every batch opens with a row whose key is there already, until batches are one row each.
  int id = 1;
  while (table_->batch_limit() > 1) {
    const std::size_t limit = table_->batch_limit();
    append(1);
    for (std::size_t r = 1; r < limit; ++r) append(++id);
    ASSERT_EQ(table_->batch_size(), 0u) << "a full batch is written";
  }
  append(1);  // a one-row batch refused keeps batches at one row
  EXPECT_EQ(table_->batch_limit(), 1u);
  const int first_clean = id + 1;
  for (int r = 0; r < 1000; ++r) append(++id);
  writer.batch_flush();
  EXPECT_EQ(landed().substr(0, landed().find(':')), std::to_string(id)) << "every row but the repeated key landed";
  EXPECT_TRUE(std::all_of(refusals.begin(), refusals.end(), [](const std::string& r) { return r == "1:23505"; }));
  EXPECT_FALSE(refusals.empty());
  auto conn = admin();
  pqxx::nontransaction tx(*conn);
  const int transactions =
      tx.exec("SELECT count(DISTINCT xmin::text) FROM public.batch WHERE id >= " + std::to_string(first_clean))[0][0]
          .as<int>();
  // 1 + 2 + 4 + ... + 512 rows: ten batches for the thousand clean rows, not a transaction per row.
  EXPECT_LE(transactions, 10);
  EXPECT_GT(table_->batch_limit(), 256u);
}

// A batch whose COPY the server refuses but whose rows all land when written alone (here a trigger refuses
// rows that come by COPY) was still refused: the next batch is smaller, not twice as large.
TEST_F(PgsBatches, ABatchRefusedByCopyShrinksTheNextOneEvenWhenEveryRowLandsAlone) {
  {
    auto conn = admin();
    pqxx::nontransaction tx(*conn);
    tx.exec(
        "CREATE FUNCTION public.no_copy() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF current_query() ILIKE 'COPY%' THEN RAISE EXCEPTION 'rows by COPY refused' USING ERRCODE = '23514'; END IF; "
        "RETURN NEW; END $$;"
        "CREATE TRIGGER no_copy BEFORE INSERT ON public.batch FOR EACH ROW EXECUTE FUNCTION public.no_copy()");
  }
  udb_batch_writer& writer = begin([&](const udb_batch_writer::refusal& row) {
    ADD_FAILURE() << "record " << row.record_number << " refused alone";
    return udb_batch_writer::refusal_action::done;
  });
  const std::size_t first_limit = table_->batch_limit();
  for (int id = 1; id <= 8; ++id) append(id);
  writer.batch_flush();
  EXPECT_EQ(landed(), "8:1,2,3,4,5,6,7,8");
  EXPECT_EQ(table_->batch_limit(), 2u) << "a quarter of the refused batch (first limit " << first_limit << ")";
}

TEST_F(PgsBatches, AnUnwrittenBatchIsRolledBackWhenTheRecordSetGoes) {
  begin([](const udb_batch_writer::refusal&) { return udb_batch_writer::refusal_action::done; });
  for (int id = 1; id <= 3; ++id) append(id);
  table_.reset();
  EXPECT_EQ(landed(), "0:");
}

// A row larger than large_row_bytes is written alone, streamed as it is encoded, after the rows held before it;
// refused, it is written again from the record and its refusal comes back in record order.
TEST_F(PgsBatches, ALargeRowIsStreamedAloneAndLandsExactlyOrIsRefusedInItsPlace) {
  source_columns columns;
  columns.add(u"id", VT_I4);
  columns.add(u"doc", VT_BSTR);
  columns.add(u"img", VT_BLOB);
  udb_indexes keys;
  keys.push_back(udb_index(u"pk_large", true, true, {u"id"}));
  std::unique_ptr<pgs_recordset> large(static_cast<pgs_recordset*>(db_->create_table(u"large", columns.schema(), keys).release()));

  // About 5 MB of text: escapes, non-ASCII letters and surrogate pairs, which the pieces must not split.
  std::u16string doc;
  std::string doc_utf8;
  for (int i = 0; doc.size() < (std::size_t{5} << 20); ++i) {
    doc += u"line\t\\ \u00e9\u20ac\U0001F600\n";
    doc_utf8 += "line\t\\ \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n";
  }
  std::vector<unsigned char> img(std::size_t{3} << 20);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>(i * 7 + i / 251);
  ASSERT_GT(2 * doc.size() + 2 * img.size(), pgs_recordset::large_row_bytes);

  std::vector<std::string> refusals;
  large->begin_batches(udb_batch_writer::plan{conversion_mode::overwrite_database, false,
                                               [&](const udb_batch_writer::refusal& row) {
                                                 refusals.push_back(std::to_string(row.record_number) + ":" +
                                                                    std::string(row.server_code));
                                                 return udb_batch_writer::refusal_action::done;
                                               }});
  const auto small = [&](int id) {
    large->batch_append(make_record({{u"id", ole_variant(id)}, {u"doc", ole_variant(u"small")}, {u"img", ole_variant()}}),
                        static_cast<std::uint32_t>(id));
  };
  const auto big = [&](int id) {
    large->batch_append(
        make_record({{u"id", ole_variant(id)}, {u"doc", ole_variant(doc)}, {u"img", ole_variant(img.size(), img.data())}}),
        static_cast<std::uint32_t>(id));
  };
  small(1);
  small(2);
  big(3);
  EXPECT_EQ(large->batch_size(), 0u) << "the large row and the rows before it are written at once";
  small(4);
  big(1);  // its key is there: refused, after row 4 is written
  small(5);
  large->batch_flush();
  EXPECT_EQ(refusals, (std::vector<std::string>{"1:23505"}));

  auto conn = admin();
  pqxx::nontransaction tx(*conn);
  EXPECT_EQ(tx.exec("SELECT string_agg(id::text, ',' ORDER BY id) FROM public.large")[0][0].as<std::string>(), "1,2,3,4,5");
  const pqxx::row row = tx.exec("SELECT doc, img FROM public.large WHERE id = 3")[0];
  EXPECT_TRUE(row[0].as<std::string>() == doc_utf8) << "the text landed exactly";
  const pqxx::binarystring bytes(row[1]);
  EXPECT_TRUE(bytes.size() == img.size() && std::equal(img.begin(), img.end(), bytes.data())) << "the bytes landed exactly";
  EXPECT_EQ(tx.exec("SELECT doc FROM public.large WHERE id = 1")[0][0].as<std::string>(), "small");

  // A NUL in a large row fails that record alone, before anything of it is sent.
  std::u16string with_nul = doc;
  with_nul[with_nul.size() / 2] = u'\0';
  EXPECT_THROW(large->batch_append(make_record({{u"id", ole_variant(9)}, {u"doc", ole_variant(with_nul)}, {u"img", ole_variant()}}),
                                   9),
               tk_exception);
  small(6);
  large->batch_flush();
  EXPECT_EQ(tx.exec("SELECT string_agg(id::text, ',' ORDER BY id) FROM public.large")[0][0].as<std::string>(),
            "1,2,3,4,5,6");
}

}  // namespace

// The rows of a table this run made go in COPY's binary form. A value whose binary form is not certain (a
// number with an exponent for a NUMERIC column) sends its row and the rest of the table as text, after the
// rows held before it; every value lands as its text would have landed it, the written scale included.
TEST_F(PgsBatches, ARowWithoutACertainBinaryFormGoesAsTextWithTheRestOfTheTable) {
  source_columns columns;
  columns.add(u"id", VT_I4);
  columns.add(u"amount", VT_DECIMAL);
  create_table(u"mixed", columns);
  std::vector<std::string> refusals;
  udb_batch_writer* writer = table_->begin_batches(udb_batch_writer::plan{
      conversion_mode::overwrite_database, false, [&](const udb_batch_writer::refusal& row) {
        refusals.push_back(std::to_string(row.record_number) + ":" + std::string(row.server_code));
        return udb_batch_writer::refusal_action::done;
      }});
  ASSERT_TRUE(table_->binary_rows());
  const std::u16string amounts[] = {u"12.50", u"-0.5", u"123456789.000001", u"1e5", u"7", u"0.10"};
  for (int id = 1; id <= 6; ++id) {
    writer->batch_append(make_record({{u"id", ole_variant(id)}, {u"amount", ole_variant(amounts[id - 1])}}),
                         static_cast<std::uint32_t>(id));
    EXPECT_EQ(table_->binary_rows(), id < 4) << "row " << id;
  }
  EXPECT_EQ(table_->batch_size(), 3u) << "the rows before the text row were written on their own";
  writer->batch_flush();
  EXPECT_TRUE(refusals.empty());
  auto conn = admin();
  pqxx::nontransaction tx(*conn);
  EXPECT_EQ(tx.exec("SELECT string_agg(id || '=' || amount::text, ' ' ORDER BY id) FROM public.mixed")[0][0]
                .as<std::string>(),
            "1=12.50 2=-0.5 3=123456789.000001 4=100000 5=7 6=0.10");
  EXPECT_EQ(tx.exec("SELECT count(DISTINCT xmin::text) FROM public.mixed")[0][0].as<int>(), 2)
      << "one batch before the text row, one from it on";
}

// A table that was there before the run may have columns of any type: its rows go as text.
TEST_F(PgsBatches, RowsOfATableThatWasThereGoAsText) {
  table_->begin_batches(udb_batch_writer::plan{conversion_mode::merge, true,
                                               [](const udb_batch_writer::refusal&) {
                                                 return udb_batch_writer::refusal_action::done;
                                               }});
  EXPECT_FALSE(table_->binary_rows());
  append(1);
  append(2);
  table_->batch_flush();
  EXPECT_EQ(landed(), "2:1,2");
}
