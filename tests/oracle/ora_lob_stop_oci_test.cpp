// A large LOB value is read in bounded pieces, and the reading thread's stop is looked at between them: a read
// that is no longer wanted ends within a piece instead of at the value's end, and an unwatched read is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "model/udb_read_stop.h"
#include "oracle/fixtures/oracle_session.h"
#include "support/ocisim_service.h"
#include "toolkit/tk_exception.h"

namespace {

constexpr long long k_clob_chars = 4000000;  // 8 MB as UTF-16: eight reads of at most 1 MiB after the first piece

const std::string k_schema = "CREATE TABLE LONG_TEXT (ID NUMBER(4) NOT NULL, C CLOB);\n"
                             "INSERT INTO LONG_TEXT VALUES (1, RPAD(TO_CLOB('x'), " +
                             std::to_string(k_clob_chars) + ", 'x'));\n";

}  // namespace

TEST(lob_stop, a_large_value_is_read_in_pieces_and_a_stop_between_them_ends_the_read) {
  const ocisim_service service("LOBSTOP", "SCOTT", "tiger", k_schema);
  oracle_session session(service);
  struct case_t {
    const char* name;
    bool watched;  // the thread watches a stop flag
    bool stop;     // the flag is set before the value is read
  };
  const case_t cases[] = {{"unwatched", false, false}, {"watched, no stop", true, false}, {"stopped", true, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = session.db->get_query(u"C", u"SELECT ID, C FROM LONG_TEXT", 1);
    ASSERT_FALSE(rows->is_eof());
    std::atomic<bool> flag{c.stop};
    std::optional<udb_read_stop> watch;
    if (c.watched) watch.emplace(flag);
    const unsigned long long before = ocisim_round_trips();
    if (c.stop) {
      try {
        rows->get_item();
        ADD_FAILURE() << "the stopped read went on to the value's end";
      } catch (const tk_exception& e) {
        EXPECT_NE(e.message().find("The read of a large value was stopped"), std::string::npos) << e.message();
      }
      // The first piece and the length: nothing of the rest.
      EXPECT_LE(ocisim_round_trips() - before, 2u);
      continue;
    }
    const udb_record* record = rows->get_item();
    ASSERT_NE(record, nullptr);
    const std::u16string_view text = (*record)[1]->text_view();
    EXPECT_EQ(static_cast<long long>(text.size()), k_clob_chars);
    EXPECT_EQ(text.find_first_not_of(u'x'), std::u16string_view::npos);
    // The first piece, the length, then reads of at most 1 MiB each.
    EXPECT_GE(ocisim_round_trips() - before, 2u + static_cast<unsigned long long>(k_clob_chars * 2 / (1 << 20)));
  }
}
