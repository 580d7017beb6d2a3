// ocisim's round trips as a real client makes them: an execute is one, a fetch is one unless an earlier round
// trip prefetched its row, LONG columns switch prefetching off, LOB reads cost one each, and a delay can be
// charged per round trip.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ocisim/oci_test_client.h"
#include "support/test_env.h"

namespace {

std::string schema() {
  std::string sql = "CREATE TABLE rt (id NUMBER(4), l LONG, c CLOB);\n";
  for (int i = 1; i <= 25; ++i) sql += "INSERT INTO rt VALUES (" + std::to_string(i) + ", 'x', 'clob text');\n";
  return sql;
}

class oci_round_trips_test : public oci_service_test {
 protected:
  static void SetUpTestSuite() { start_service("TRIPS", schema()); }

  // Round trips of one query read to its end with the given prefetch settings (rows, memory; -1 leaves the
  // client's default), executed with `iters`; the rows read come back through `rows`.
  unsigned long long read_all(const std::string& sql, long long prefetch_rows, long long prefetch_memory, ub4 iters,
                              int& rows) {
    OCIStmt* stmt = client_.prepare(sql);
    if (prefetch_rows >= 0) {
      ub4 value = static_cast<ub4>(prefetch_rows);
      EXPECT_EQ(client_.fn.OCIAttrSet(stmt, OCI_HTYPE_STMT, &value, sizeof value, OCI_ATTR_PREFETCH_ROWS, client_.err),
                OCI_SUCCESS);
    }
    if (prefetch_memory >= 0) {
      ub4 value = static_cast<ub4>(prefetch_memory);
      EXPECT_EQ(
          client_.fn.OCIAttrSet(stmt, OCI_HTYPE_STMT, &value, sizeof value, OCI_ATTR_PREFETCH_MEMORY, client_.err),
          OCI_SUCCESS);
    }
    int id = 0;
    EXPECT_EQ(client_.define(stmt, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    const unsigned long long before = ocisim_round_trips();
    rows = 0;
    sword status = client_.execute(stmt, iters);
    if (iters > 0 && status == OCI_SUCCESS) ++rows;
    while (status == OCI_SUCCESS && (status = client_.fetch(stmt)) == OCI_SUCCESS) ++rows;
    EXPECT_EQ(status, OCI_NO_DATA) << client_.error().second;
    return ocisim_round_trips() - before;
  }
};

// A NUMBER column takes 22 bytes of prefetch memory, so 110 bytes hold five rows.
TEST_F(oci_round_trips_test, fetches_served_from_prefetched_rows_cost_nothing) {
  struct case_t {
    const char* name;
    const char* sql;
    long long prefetch_rows, prefetch_memory;
    ub4 iters;
    unsigned long long trips;
  };
  const case_t cases[] = {
      // execute, then a round trip for rows 1, 3, 5 ... 25 (each brings one more); the end came with row 25's
      {"client default of one row", "SELECT id FROM rt", -1, -1, 0, 1 + 13},
      {"no prefetch", "SELECT id FROM rt", 0, 0, 0, 1 + 25 + 1},
      {"ten rows", "SELECT id FROM rt", 10, 0, 0, 1 + 3},
      {"ten rows, first row with the execute", "SELECT id FROM rt", 10, 0, 1, 1 + 2},
      {"a thousand rows", "SELECT id FROM rt", 1000, 0, 0, 1 + 1},
      {"memory for five rows", "SELECT id FROM rt", 1000, 110, 0, 1 + 5},
      {"memory alone", "SELECT id FROM rt", 0, 110, 0, 1 + 5},
      {"a LONG column switches prefetching off", "SELECT id, l FROM rt", 1000, 0, 0, 1 + 25 + 1},
      {"LOB locators are prefetched", "SELECT id, c FROM rt", 1000, 0, 0, 1 + 1},
  };
  for (const case_t& c : cases) {
    int rows = 0;
    EXPECT_EQ(read_all(c.sql, c.prefetch_rows, c.prefetch_memory, c.iters, rows), c.trips) << c.name;
    EXPECT_EQ(rows, 25) << c.name;
  }
}

TEST_F(oci_round_trips_test, prefetch_settings_read_back) {
  OCIStmt* stmt = client_.prepare("SELECT id FROM rt");
  ub4 rows = 0, memory = 7;
  EXPECT_EQ(client_.fn.OCIAttrGet(stmt, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_PREFETCH_ROWS, client_.err),
            OCI_SUCCESS);
  EXPECT_EQ(client_.fn.OCIAttrGet(stmt, OCI_HTYPE_STMT, &memory, nullptr, OCI_ATTR_PREFETCH_MEMORY, client_.err),
            OCI_SUCCESS);
  EXPECT_EQ(rows, 1u) << "the client's default";
  EXPECT_EQ(memory, 0u);
}

// A LOB read is a round trip; the pieces of one streamed read travel in it.
TEST_F(oci_round_trips_test, each_lob_read_is_a_round_trip) {
  OCIStmt* stmt = client_.prepare("SELECT c FROM rt WHERE id = 1");
  OCILobLocator* lob = nullptr;
  ASSERT_EQ(client_.fn.OCIDescriptorAlloc(client_.env, reinterpret_cast<void**>(&lob), OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(client_.define(stmt, 1, &lob, sizeof lob, SQLT_CLOB), OCI_SUCCESS);
  ASSERT_EQ(client_.execute(stmt, 1), OCI_SUCCESS) << client_.error().second;
  ub1 form = 0;
  ASSERT_EQ(client_.fn.OCILobCharSetForm(client_.env, client_.err, lob, &form), OCI_SUCCESS);
  const unsigned long long before = ocisim_round_trips();
  char16_t buffer[4];
  ub4 amount = 0;
  sword status = client_.fn.OCILobRead(client_.svc, client_.err, lob, &amount, 1, buffer, sizeof buffer, nullptr,
                                       nullptr, OCI_UTF16ID, form);
  int pieces = 1;
  while (status == OCI_NEED_DATA) {
    status = client_.fn.OCILobRead(client_.svc, client_.err, lob, &amount, 1, buffer, sizeof buffer, nullptr, nullptr,
                                   OCI_UTF16ID, form);
    ++pieces;
  }
  EXPECT_EQ(status, OCI_SUCCESS) << client_.error().second;
  EXPECT_EQ(pieces, 3) << "9 characters in pieces of 4";
  EXPECT_EQ(ocisim_round_trips() - before, 1u) << "one streamed read";
  amount = 2;
  ASSERT_EQ(client_.fn.OCILobRead(client_.svc, client_.err, lob, &amount, 6, buffer, sizeof buffer, nullptr, nullptr,
                                  OCI_UTF16ID, form),
            OCI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer, 2), u"te");
  EXPECT_EQ(ocisim_round_trips() - before, 2u) << "a read of a given amount";
  client_.fn.OCIDescriptorFree(lob, OCI_DTYPE_LOB);
}

// The delay setting charges each round trip: 27 round trips at 4 ms cannot take less than 108 ms.
TEST_F(oci_round_trips_test, a_delay_is_charged_per_round_trip) {
  scoped_env delay("OCISIM_ROUND_TRIP_DELAY_US", "4000");
  const auto started = std::chrono::steady_clock::now();
  int rows = 0;
  EXPECT_EQ(read_all("SELECT id FROM rt", 0, 0, 0, rows), 27u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(108));
}

}  // namespace
