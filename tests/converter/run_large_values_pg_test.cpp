// A row of a 20 MB CLOB and a 20 MB BLOB through a whole run: every byte lands, and the run's heap (ours, the
// loaded ocisim client's, SQLite's and the PostgreSQL client library's) stays within three times the value and
// 64 MB: the client streams each LOB in pieces from where it is kept, and nothing makes whole copies of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"
#include "support/process_heap.h"

using namespace run_test;

namespace {

// Tab, backslash, quote and newline (escaped in COPY text), two- and three-byte letters and one outside the
// BMP (a surrogate pair in UTF-16): 14 characters, 20 bytes of UTF-8.
const std::string k_seed = "a\tb\\c'\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\nxyzw";
constexpr long long k_copies = 1 << 20;
constexpr long long k_value_bytes = 20LL << 20;  // both values: 2^20 seeds, 81,920 times the 256 byte values

std::string quoted(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

std::string all_bytes_hex() {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (int b = 0; b < 256; ++b) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string source() {
  return "CREATE TABLE BIG (ID NUMBER(9) NOT NULL PRIMARY KEY, DOC CLOB, IMG BLOB);\n"
         "INSERT INTO BIG VALUES (1, RPAD(TO_CLOB('" + quoted(k_seed) + "'), " + std::to_string(14 * k_copies) +
         ", '" + quoted(k_seed) + "'), UTL_RAW.COPIES(HEXTORAW('" + all_bytes_hex() + "'), " +
         std::to_string(k_value_bytes / 256) + "));\n"
         "INSERT INTO BIG VALUES (2, TO_CLOB('after'), HEXTORAW('FF00'));\n";
}

class run_large_values : public ocisim_suite<run_large_values> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("RUNLARGE", "KESTROVA", "pw", source());
  }
};

TEST_F(run_large_values, a_20_megabyte_clob_and_blob_land_whole_within_three_times_the_value_and_64_megabytes) {
  if (!process_heap::start()) GTEST_SKIP() << "the heap is counted through a sanitizer's allocation hooks";
  destination_db dest;
  const long long before = process_heap::current();
  process_heap::reset_peak();
  run_record front;
  {
    run_setup setup(*service_, dest, converter_policy::agent());
    setup.converter.selected.tables = {u"BIG"};
    setup.converter.settings.mode = conversion_mode_of(0).value();
    setup.check_and_run();
    front = setup.front.record();
  }
  const long long took = process_heap::peak() - before;
  EXPECT_TRUE(front.all_errors().empty()) << front.first_error();
  EXPECT_LE(took, 3 * k_value_bytes + (64LL << 20)) << "heap bytes of the run beyond what was held before it";

  const std::string pg_seed = "E'a\\tb\\\\c''\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\nxyzw'";
  EXPECT_EQ(dest.rows("SELECT id, octet_length(doc), doc = repeat(" + pg_seed + ", " + std::to_string(k_copies) +
                      "), octet_length(img), img = decode(repeat('" + all_bytes_hex() + "', " +
                      std::to_string(k_value_bytes / 256) + "), 'hex') FROM big ORDER BY id"),
            (std::vector<std::string>{"1|" + std::to_string(k_value_bytes) + "|t|" + std::to_string(k_value_bytes) + "|t",
                                      "2|5|f|2|f"}));
  EXPECT_EQ(dest.rows("SELECT doc, encode(img, 'hex') FROM big WHERE id = 2"), (std::vector<std::string>{"after|ff00"}));
}

}  // namespace
