// A large value on its way through the record set's batches takes no whole second copy: its COPY text is
// streamed in pieces as it is encoded, so writing a 20 MB value holds at most a few pieces more than the value.
#include <gtest/gtest.h>

#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_table_test.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "support/heap_counter.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr std::size_t k_value_bytes = std::size_t{20} << 20;
// The pieces, the row's plan and the library's statements: far below any copy of the value.
constexpr long long k_slack = 2 << 20;

class PgsLargeRowMemory : public pg_table_test {
 protected:
  void SetUp() override {
    pg_table_test::SetUp();
    source_columns columns;
    columns.add(u"id", VT_I4);
    columns.add(u"doc", VT_BSTR);
    columns.add(u"img", VT_BLOB);
    create_table(u"big", columns);
  }
  // Writes the record as the run does and returns the most heap it took beyond what was held before.
  long long write(const udb_record& record) {
    table_->begin_batches(udb_batch_writer::plan{conversion_mode::overwrite_database, false,
                                                 [](const udb_batch_writer::refusal&) {
                                                   return udb_batch_writer::refusal_action::done;
                                                 }});
    heap_counter::reset_peak();
    const long long before = heap_counter::current();
    table_->batch_append(record, 1);
    table_->batch_flush();
    return heap_counter::peak() - before;
  }
  std::string landed(const std::string& what) {
    auto conn = admin();
    pqxx::nontransaction tx(*conn);
    return tx.exec("SELECT " + what + " FROM public.big")[0][0].as<std::string>();
  }

};

TEST_F(PgsLargeRowMemory, A20MegabyteByteArrayIsWrittenWithoutACopyOfItsText) {
  std::vector<unsigned char> bytes(k_value_bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 + i / 509);
  const udb_record record = make_record({{u"id", ole_variant(1)}, {u"doc", ole_variant()}, {u"img", ole_variant(bytes.size(), bytes.data())}});
  bytes = std::vector<unsigned char>();
  const long long extra = write(record);
  EXPECT_LE(extra, k_slack) << "heap beyond the value while it was written";
  EXPECT_EQ(landed("octet_length(img)"), std::to_string(k_value_bytes));
}

TEST_F(PgsLargeRowMemory, A20MegabyteTextIsWrittenWithoutAUtf8CopyOfIt) {
  std::u16string text;
  text.reserve(k_value_bytes / 2);
  while (text.size() + 4 <= k_value_bytes / 2) text += u"a\u00e9\U0001F600";
  const udb_record record = make_record({{u"id", ole_variant(1)}, {u"doc", ole_variant(text)}, {u"img", ole_variant()}});
  const std::size_t units = text.size();
  text = std::u16string();
  const long long extra = write(record);
  EXPECT_LE(extra, k_slack) << "heap beyond the value while it was written";
  // Each group of four units is 1 + 2 + 4 bytes of UTF-8.
  EXPECT_EQ(landed("octet_length(doc)"), std::to_string(units / 4 * 7));
}

}  // namespace
