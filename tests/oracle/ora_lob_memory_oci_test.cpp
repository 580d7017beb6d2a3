// A large LOB goes through the reader into its value once: the value is made at its full size and read into its
// place, with no joined pieces and no copies on the way into the record. The heap is counted through operator new
// (this program's own), which also works under AddressSanitizer.
#include "support/heap_counter.h"

#include <gtest/gtest.h>

#include <string>

#include "oracle/fixtures/oracle_session.h"
#include "support/ocisim_service.h"

namespace {

constexpr long long k_clob_chars = 2000000;  // 4 MB as UTF-16
constexpr long long k_blob_bytes = 4000000;

const std::string k_schema =
    "CREATE TABLE BIG_LOBS (ID NUMBER(4) NOT NULL, C CLOB, B BLOB);\n"
    "INSERT INTO BIG_LOBS VALUES (1, RPAD(TO_CLOB('é'), " + std::to_string(k_clob_chars) + ", 'é'), NULL);\n"
    "INSERT INTO BIG_LOBS VALUES (2, NULL, UTL_RAW.COPIES(HEXTORAW('00FF7F80'), " + std::to_string(k_blob_bytes / 4) +
    "));\n"
    // A surrogate pair across the end of the first read, and more after it.
    "INSERT INTO BIG_LOBS VALUES (3, TO_CLOB(RPAD('a', 131071, 'a')) || N'🚀' || RPAD(TO_CLOB('b'), 200000, 'b'),"
    " EMPTY_BLOB());\n";

class lob_memory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ocisim_service("LOBMEM", "SCOTT", "tiger", k_schema); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  static ocisim_service* service_;
};
ocisim_service* lob_memory::service_ = nullptr;

// The heap the reader takes to turn the fetched row into its record, above what it held after the fetch.
long long record_peak(udb_recordset& rows, const udb_record*& record) {
  EXPECT_FALSE(rows.is_eof());
  const long long base = heap_counter::current();
  heap_counter::reset_peak();
  record = rows.get_item();
  return heap_counter::peak() - base;
}

// Each value is read by a cursor of its own, so that no value of an earlier row is freed while it is counted.
TEST_F(lob_memory, a_large_value_costs_its_own_size_on_the_way_into_the_record) {
  oracle_session session(*service_);
  constexpr long long k_constant = 512 * 1024;  // the reader's read buffer and bookkeeping

  auto clobs = session.db->get_query(u"C", u"SELECT ID, C FROM BIG_LOBS WHERE ID = 1", 1);
  const udb_record* record = nullptr;
  const long long clob_peak = record_peak(*clobs, record);
  ASSERT_NE(record, nullptr);
  const std::u16string_view text = (*record)[1]->text_view();
  ASSERT_EQ(static_cast<long long>(text.size()), k_clob_chars);
  EXPECT_EQ(text.find_first_not_of(u'é'), std::u16string_view::npos);
  const long long clob_bytes = k_clob_chars * 2;
  EXPECT_LE(clob_peak, clob_bytes + clob_bytes / 4 + k_constant)
      << "a CLOB of " << clob_bytes << " bytes took " << clob_peak << " bytes to read";

  auto blobs = session.db->get_query(u"B", u"SELECT ID, B FROM BIG_LOBS WHERE ID = 2", 1);
  const long long blob_peak = record_peak(*blobs, record);
  ASSERT_NE(record, nullptr);
  const unsigned char* bytes = nullptr;
  ASSERT_EQ(static_cast<long long>((*record)[1]->get_bytes(bytes)), k_blob_bytes);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[k_blob_bytes - 1], 0x80);
  EXPECT_LE(blob_peak, k_blob_bytes + k_blob_bytes / 4 + k_constant)
      << "a BLOB of " << k_blob_bytes << " bytes took " << blob_peak << " bytes to read";
  std::printf("heap to read: CLOB of %lld bytes %lld, BLOB of %lld bytes %lld\n", clob_bytes, clob_peak, k_blob_bytes,
              blob_peak);
}

// The record of the next row takes the next values; a NULL after a large value leaves it empty.
TEST_F(lob_memory, rows_after_a_large_value_keep_their_own_values) {
  oracle_session session(*service_);
  auto rows = session.db->get_query(u"Q", u"SELECT ID, C, B FROM BIG_LOBS ORDER BY ID", 1);
  const auto data = read_rows(*rows);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0][2], "NULL");
  EXPECT_EQ(data[1][1], "NULL") << "the CLOB of the first row is not kept";
  EXPECT_EQ(data[1][2].size(), 2 + 2 * static_cast<std::size_t>(k_blob_bytes) + 1);
  EXPECT_EQ(data[2][0], "3");
  EXPECT_EQ(data[2][2], "x''");
}

TEST_F(lob_memory, a_value_longer_than_one_read_arrives_whole_and_exact) {
  oracle_session session(*service_);
  auto rows = session.db->get_query(u"Q", u"SELECT C, B FROM BIG_LOBS WHERE ID = 3", 1);
  ASSERT_FALSE(rows->is_eof());
  const udb_record* record = rows->get_item();
  ASSERT_NE(record, nullptr);
  const std::u16string expected = std::u16string(131071, u'a') + u"🚀" + std::u16string(200000, u'b');
  EXPECT_TRUE((*record)[0]->text_view() == expected) << "the pair split between two reads is whole";
  const unsigned char* bytes = nullptr;
  EXPECT_EQ((*record)[1]->get_bytes(bytes), 0u);
  EXPECT_EQ((*record)[1]->vartype(), ole_variant::byte_array) << "an empty BLOB is an empty byte array";
}

}  // namespace
