// ocisim's defines and fetch driven through the loaded client: each external type, NULL values with and
// without an indicator, cut values, and the end of the rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ocisim/oci_test_client.h"
#include "support/text.h"

namespace {

const char* const schema = R"(
CREATE TABLE vals (id NUMBER(4) PRIMARY KEY, n NUMBER, n38 NUMBER(38), v VARCHAR2(40), nv NVARCHAR2(10),
                   c CHAR(5), r RAW(8), l LONG);
INSERT INTO vals VALUES (1, 123, 12345678901234567890123456789012345678, 'héllo 😀', N'ünï', 'ab',
                         HEXTORAW('00ff10'), 'long text');
INSERT INTO vals (id, n, l) VALUES (2, 1.5, RPAD('x', 20000, 'y'));
INSERT INTO vals (id, n, n38) VALUES (3, 0.5, -98765432109876543210987654321098765432);
INSERT INTO vals (id, n) VALUES (4, -0.5);
INSERT INTO vals (id, n) VALUES (5, -123.25);
CREATE TABLE lr (id NUMBER(4), x LONG RAW);
INSERT INTO lr VALUES (1, HEXTORAW('0a1Bff'));
CREATE TABLE bins (id NUMBER(4), f BINARY_FLOAT, d BINARY_DOUBLE);
INSERT INTO bins VALUES (1, 1.5, 1.5);
INSERT INTO bins VALUES (2, 100, 100);
INSERT INTO bins VALUES (3, -0.1, 0.1);
INSERT INTO bins VALUES (4, 0, -2.5e-7);
INSERT INTO bins VALUES (5, 3.4e38, 1.7976931348623157e308);
INSERT INTO bins VALUES (6, 1e-5, 123456789.125);
)";

class oci_fetch_test : public oci_service_test {
 protected:
  static void SetUpTestSuite() { start_service("FETCH", schema); }

  // Runs a one-column query with one define and one iteration; returns the execute status.
  sword fetch_one(const std::string& sql, void* buffer, sb4 size, ub2 dty, sb2* indicator, ub2* rlen = nullptr,
                  ub2* rcode = nullptr) {
    OCIStmt* stmt = client_.prepare(sql);
    EXPECT_EQ(client_.define(stmt, 1, buffer, size, dty, indicator, rlen, rcode), OCI_SUCCESS) << sql;
    return client_.execute(stmt, 1);
  }

};

TEST_F(oci_fetch_test, text_defines_give_oracles_text_of_each_type) {
  struct {
    const char* sql;
    const char* text;
  } cases[] = {
      {"SELECT n FROM vals WHERE id = 1", "123"},
      {"SELECT n FROM vals WHERE id = 2", "1.5"},
      {"SELECT n FROM vals WHERE id = 3", ".5"},
      {"SELECT n FROM vals WHERE id = 4", "-.5"},
      {"SELECT n FROM vals WHERE id = 5", "-123.25"},
      {"SELECT n38 FROM vals WHERE id = 1", "12345678901234567890123456789012345678"},
      {"SELECT n38 FROM vals WHERE id = 3", "-98765432109876543210987654321098765432"},
      {"SELECT v FROM vals WHERE id = 1", "héllo 😀"},
      {"SELECT nv FROM vals WHERE id = 1", "ünï"},
      {"SELECT c FROM vals WHERE id = 1", "ab   "},
      {"SELECT r FROM vals WHERE id = 1", "00FF10"},
      {"SELECT l FROM vals WHERE id = 1", "long text"},
      {"SELECT x FROM lr WHERE id = 1", "0A1BFF"},
  };
  for (auto& c : cases) {
    char16_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    sb2 indicator = 99;
    ub2 rlen = 0;
    EXPECT_EQ(fetch_one(c.sql, buffer, sizeof buffer, SQLT_STR, &indicator, &rlen), OCI_SUCCESS)
        << c.sql << ": " << client_.error().second;
    EXPECT_EQ(tk_to_utf8(buffer), c.text) << c.sql;
    EXPECT_EQ(indicator, 0) << c.sql;
    EXPECT_EQ(rlen, wide(c.text).size() * 2) << c.sql;
  }
}

TEST_F(oci_fetch_test, integer_defines_of_each_width) {
  struct {
    const char* label;
    const char* sql;
    sb4 size;
    long long value;  // when ora is 0
    int ora;
  } cases[] = {
      {"2 bytes", "SELECT n FROM vals WHERE id = 1", 2, 123, 0},
      {"4 bytes", "SELECT id FROM vals WHERE id = 5", 4, 5, 0},
      {"8 bytes", "SELECT COUNT(*) FROM vals", 8, 5, 0},
      {"38 digits into 8 bytes", "SELECT n38 FROM vals WHERE id = 1", 8, 0, 1455},
      {"2^31 into 4 bytes", "SELECT 2147483648 FROM dual", 4, 0, 1455},
      {"-2^31 - 1 into 4 bytes", "SELECT -2147483649 FROM dual", 4, 0, 1455},
      {"2^31 - 1 into 4 bytes", "SELECT 2147483647 FROM dual", 4, 2147483647LL, 0},
      {"3 000 000 000 into 8 bytes", "SELECT 3000000000 FROM dual", 8, 3000000000LL, 0},
      {"123 fits 1 byte, -123.25 does too", "SELECT n FROM vals WHERE id = 5", 1, -123, 0},
      {"text is not a number", "SELECT v FROM vals WHERE id = 1", 4, 0, 1722},
  };
  for (auto& c : cases) {
    unsigned char buffer[8] = {};
    sb2 indicator = 99;
    sword status = fetch_one(c.sql, buffer, c.size, SQLT_INT, &indicator);
    if (c.ora != 0) {
      EXPECT_EQ(status, OCI_ERROR) << c.label;
      EXPECT_EQ(client_.error().first, c.ora) << c.label;
      continue;
    }
    ASSERT_EQ(status, OCI_SUCCESS) << c.label << ": " << client_.error().second;
    long long got = 0;
    switch (c.size) {
      case 1: { std::int8_t v; std::memcpy(&v, buffer, 1); got = v; break; }
      case 2: { std::int16_t v; std::memcpy(&v, buffer, 2); got = v; break; }
      case 4: { std::int32_t v; std::memcpy(&v, buffer, 4); got = v; break; }
      default: { std::int64_t v; std::memcpy(&v, buffer, 8); got = v; break; }
    }
    EXPECT_EQ(got, c.value) << c.label;
    EXPECT_EQ(indicator, 0) << c.label;
  }
}

// A server writes BINARY_FLOAT and BINARY_DOUBLE into text in its scientific form, with the shortest digits
// that give the value back: a client that reads them must read that form.
TEST_F(oci_fetch_test, binary_floats_and_doubles_come_as_text_in_the_servers_scientific_form) {
  struct {
    int id;
    const char* binary_float;
    const char* binary_double;
  } cases[] = {
      {1, "1.5E+000", "1.5E+000"},
      {2, "1.0E+002", "1.0E+002"},
      {3, "-1.0E-001", "1.0E-001"},
      {4, "0", "-2.5E-007"},
      {5, "3.4E+038", "1.7976931348623157E+308"},
      {6, "1.0E-005", "1.23456789125E+008"},
  };
  for (auto& c : cases) {
    OCIStmt* stmt = client_.prepare("SELECT f, d FROM bins WHERE id = " + std::to_string(c.id));
    char16_t f[40] = {}, d[40] = {};
    sb2 fi = 0, di = 0;
    ASSERT_EQ(client_.define(stmt, 1, f, sizeof f, SQLT_STR, &fi), OCI_SUCCESS);
    ASSERT_EQ(client_.define(stmt, 2, d, sizeof d, SQLT_STR, &di), OCI_SUCCESS);
    ASSERT_EQ(client_.execute(stmt, 1), OCI_SUCCESS) << c.id << ": " << client_.error().second;
    EXPECT_EQ(tk_to_utf8(f), c.binary_float) << c.id;
    EXPECT_EQ(tk_to_utf8(d), c.binary_double) << c.id;
  }
}

// The client fetches a row only into defines: a query with no column defined fails the execute that fetches
// and every fetch, with ORA-24374; a column left undefined beside defined ones is not fetched.
TEST_F(oci_fetch_test, a_fetch_without_a_define_is_refused) {
  struct {
    const char* label;
    std::vector<ub4> defined;
    bool fetch_in_execute;
    int ora;
  } cases[] = {
      {"no define, execute fetches", {}, true, 24374},
      {"no define, fetch", {}, false, 24374},
      {"second column undefined, fetch", {1}, false, 0},
      {"first column undefined, execute fetches", {2}, true, 0},
  };
  for (auto& c : cases) {
    OCIStmt* stmt = client_.prepare("SELECT id, v FROM vals WHERE id = 1");
    int id = 0;
    char16_t v[40] = {};
    sb2 indicator = 0;
    for (ub4 position : c.defined) {
      ASSERT_EQ(position == 1 ? client_.define(stmt, 1, &id, sizeof id, SQLT_INT, &indicator)
                              : client_.define(stmt, 2, v, sizeof v, SQLT_STR, &indicator),
                OCI_SUCCESS);
    }
    sword status = client_.execute(stmt, c.fetch_in_execute ? 1 : 0);
    if (!c.fetch_in_execute) {
      ASSERT_EQ(status, OCI_SUCCESS) << c.label << ": " << client_.error().second;
      status = client_.fetch(stmt);
    }
    EXPECT_EQ(status, c.ora == 0 ? OCI_SUCCESS : OCI_ERROR) << c.label;
    EXPECT_EQ(client_.error().first, c.ora) << c.label;
  }
  // Defined whole, the same query fetches.
  OCIStmt* stmt = client_.prepare("SELECT id, v FROM vals WHERE id = 1");
  int id = 0;
  char16_t v[40] = {};
  sb2 indicator = 0;
  ASSERT_EQ(client_.define(stmt, 1, &id, sizeof id, SQLT_INT, &indicator), OCI_SUCCESS);
  ASSERT_EQ(client_.define(stmt, 2, v, sizeof v, SQLT_STR, &indicator), OCI_SUCCESS);
  EXPECT_EQ(client_.execute(stmt, 1), OCI_SUCCESS) << client_.error().second;
  EXPECT_EQ(id, 1);
}

TEST_F(oci_fetch_test, null_values_need_an_indicator) {
  struct {
    const char* label;
    ub2 dty;
    bool with_indicator;
  } cases[] = {{"text with indicator", SQLT_STR, true},
               {"text without indicator", SQLT_STR, false},
               {"integer with indicator", SQLT_INT, true},
               {"integer without indicator", SQLT_INT, false},
               {"binary with indicator", SQLT_BIN, true}};
  for (auto& c : cases) {
    char16_t buffer[16] = {u'u', u'n', u't', u'o', u'u', u'c', u'h', u'e', u'd', 0};
    sb2 indicator = 0;
    sb4 size = c.dty == SQLT_INT ? 4 : static_cast<sb4>(sizeof buffer);
    sword status = fetch_one(c.dty == SQLT_BIN ? "SELECT r FROM vals WHERE id = 4" : "SELECT n38 FROM vals WHERE id = 4",
                             buffer, size, c.dty, c.with_indicator ? &indicator : nullptr);
    if (c.with_indicator) {
      EXPECT_EQ(status, OCI_SUCCESS) << c.label << ": " << client_.error().second;
      EXPECT_EQ(indicator, -1) << c.label;
    } else {
      EXPECT_EQ(status, OCI_ERROR) << c.label;
      auto [code, text] = client_.error();
      EXPECT_EQ(code, 1405) << c.label;
      EXPECT_EQ(text, "ORA-01405: fetched column value is NULL\n") << c.label;
    }
  }
}

TEST_F(oci_fetch_test, cut_values_warn_and_report_the_full_length) {
  struct {
    const char* label;
    const char* sql;
    ub2 dty;
    sb4 size;
    const char* kept;    // text kept (SQLT_STR) or its hex (SQLT_BIN)
    sb2 indicator;       // full length in bytes, -2 beyond an sb2
    ub2 returned;        // rlen
  } cases[] = {
      {"text cut", "SELECT v FROM vals WHERE id = 1", SQLT_STR, 6, "hé", 16, 4},
      {"text cut before a surrogate pair", "SELECT v FROM vals WHERE id = 1", SQLT_STR, 16, "héllo ", 16, 12},
      {"long text beyond an sb2", "SELECT l FROM vals WHERE id = 2", SQLT_STR, 10, "xyyy", -2, 8},
      {"raw cut", "SELECT r FROM vals WHERE id = 1", SQLT_BIN, 2, "00FF", 3, 2},
  };
  for (auto& c : cases) {
    unsigned char buffer[64] = {};
    sb2 indicator = 0;
    ub2 rlen = 0, rcode = 0;
    EXPECT_EQ(fetch_one(c.sql, buffer, c.size, c.dty, &indicator, &rlen, &rcode), OCI_SUCCESS_WITH_INFO) << c.label;
    auto [code, text] = client_.error();
    EXPECT_EQ(code, 1406) << c.label << ": " << text;
    EXPECT_EQ(indicator, c.indicator) << c.label;
    EXPECT_EQ(rcode, 1406) << c.label;
    EXPECT_EQ(rlen, c.returned) << c.label;
    std::string kept;
    if (c.dty == SQLT_STR) {
      kept = tk_to_utf8(reinterpret_cast<const char16_t*>(buffer));
    } else {
      static const char hex[] = "0123456789ABCDEF";
      for (ub2 i = 0; i < rlen; ++i) kept += std::string{hex[buffer[i] >> 4], hex[buffer[i] & 15]};
    }
    EXPECT_EQ(kept, c.kept) << c.label;
    // Nothing is written past the buffer the define declared.
    for (std::size_t i = static_cast<std::size_t>(c.size); i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], 0) << c.label << ": byte " << i;
  }
}

TEST_F(oci_fetch_test, binary_defines_return_the_length_of_shorter_values) {
  unsigned char buffer[8] = {};
  sb2 indicator = 99;
  ub2 rlen = 0;
  ASSERT_EQ(fetch_one("SELECT r FROM vals WHERE id = 1", buffer, sizeof buffer, SQLT_BIN, &indicator, &rlen),
            OCI_SUCCESS)
      << client_.error().second;
  EXPECT_EQ(rlen, 3);
  EXPECT_EQ(indicator, 0);
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 3), (std::vector<unsigned char>{0x00, 0xFF, 0x10}));
}

// After the end has been answered, the client refuses a further fetch with ORA-01002, as it does after a
// cancel (a fetch of no rows) and after an execute that found no row.
TEST_F(oci_fetch_test, one_row_per_fetch_then_no_data_once) {
  OCIStmt* stmt = client_.prepare("SELECT id FROM vals ORDER BY id");
  int id = 0;
  ASSERT_EQ(client_.define(stmt, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(client_.execute(stmt, 0), OCI_SUCCESS) << client_.error().second;
  std::vector<int> ids;
  sword status;
  while ((status = client_.fetch(stmt)) == OCI_SUCCESS) ids.push_back(id);
  EXPECT_EQ(status, OCI_NO_DATA) << client_.error().second;
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(client_.fetch(stmt), OCI_ERROR) << "after the end";
  EXPECT_EQ(client_.error().first, 1002);

  OCIStmt* none = client_.prepare("SELECT id FROM vals WHERE id = 99");
  ASSERT_EQ(client_.define(none, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(client_.execute(none, 1), OCI_NO_DATA) << client_.error().second;
  EXPECT_EQ(client_.fetch(none), OCI_ERROR) << "after an execute that found no row";
  EXPECT_EQ(client_.error().first, 1002);

  OCIStmt* cancelled = client_.prepare("SELECT id FROM vals ORDER BY id");
  ASSERT_EQ(client_.define(cancelled, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(client_.execute(cancelled, 1), OCI_SUCCESS) << client_.error().second;
  ASSERT_EQ(client_.fn.OCIStmtFetch(cancelled, client_.err, 0, OCI_FETCH_NEXT, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(client_.fetch(cancelled), OCI_ERROR) << "after a cancel";
  EXPECT_EQ(client_.error().first, 1002);
}

TEST_F(oci_fetch_test, a_define_beyond_the_select_list_fails_the_fetch) {
  OCIStmt* stmt = client_.prepare("SELECT id FROM vals");
  int values[2] = {};
  ASSERT_EQ(client_.define(stmt, 2, &values[1], sizeof(int), SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(client_.execute(stmt, 1), OCI_ERROR);
  EXPECT_EQ(client_.error().first, 1007);
}

}  // namespace
