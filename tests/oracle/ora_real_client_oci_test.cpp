// The reader against what a real Oracle client and server do and ocisim now does too: every column defined,
// whole error texts, counts past 2^31, binary floating-point text, a query described without being run, and
// user queries that reach the server only as one reading SELECT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "support/text.h"
#include "toolkit/tk_exception.h"

namespace {

const char* const k_schema = R"sql(
CREATE TABLE FILES (ID NUMBER(4) NOT NULL, DOC BFILE);
INSERT INTO FILES VALUES (1, BFILENAME('DOCS', 'a.txt'));
INSERT INTO FILES VALUES (2, NULL);
CREATE TABLE BINS (ID NUMBER(4) NOT NULL, F BINARY_FLOAT, D BINARY_DOUBLE);
INSERT INTO BINS VALUES (1, 1.5, 0.1);
INSERT INTO BINS VALUES (2, -0.1, 123456789.125);
INSERT INTO BINS VALUES (3, 3.4e38, -2.5e-7);
INSERT INTO BINS VALUES (4, 1e-5, 1.7976931348623157e308);
INSERT INTO BINS VALUES (5, 0, 0);
)sql";

class real_client : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = std::make_unique<ocisim_service>("REAL", "KESTROVA", "pw", k_schema); }
  static void TearDownTestSuite() { service_.reset(); }
  static inline std::unique_ptr<ocisim_service> service_;
};

// A select list of columns the reader cannot read is still defined (and discarded): a client refuses to
// fetch a row with a column left undefined (ORA-24374).
TEST_F(real_client, a_query_of_unsupported_columns_only_is_read_with_the_placeholder) {
  oracle_session session(*service_);
  const struct {
    const char16_t* query;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {u"SELECT DOC FROM FILES ORDER BY ID", {{"<unsupported type>"}, {"<unsupported type>"}}},
      {u"SELECT DOC, ID FROM FILES ORDER BY ID", {{"<unsupported type>", "1"}, {"<unsupported type>", "2"}}},
  };
  for (const auto& c : cases) {
    auto query = session.db->get_query(u"q", c.query, 1);
    EXPECT_EQ(query->record_count, 2) << narrow(c.query);
    EXPECT_EQ(read_rows(*query), c.rows) << narrow(c.query);
  }
}

// Recent servers append a help address to their messages: the whole text reaches the user, not 255 units of it.
TEST_F(real_client, a_long_error_message_arrives_whole) {
  std::string long_name(128, 'N');
  const std::string text = "table or view \"KESTROVA\".\"" + long_name + "\" does not exist, nor does \"" +
                           long_name + "_2\" or \"" + long_name + "_3\". Help: https://docs.oracle.com/error-help/db/"
                           "ora-00942/ and " + std::string(200, 'h');
  ASSERT_GT(text.size(), 700u);
  service_->add_fault("execute", "%LONG_MESSAGE%", 942, text);
  oracle_session session(*service_);
  try {
    session.engine->get_records_cnt(u"SELECT 1 AS LONG_MESSAGE FROM dual", true);
    ADD_FAILURE() << "no error";
  } catch (const ora_exception& e) {
    EXPECT_EQ(e.ora_number(), 942);
    EXPECT_EQ(e.message(), "ORA-00942: " + text);
  }
}

// A count is read as a 64-bit integer: a 4-byte define fails with ORA-01455 past 2^31 - 1.
TEST_F(real_client, counts_past_two_to_the_thirty_first_are_read_whole) {
  oracle_session session(*service_);
  EXPECT_EQ(session.engine->select_count(u"SELECT 3000000000 FROM dual"), 3000000000LL);
  EXPECT_EQ(session.engine->select_count(u"SELECT 2147483648 FROM dual"), 2147483648LL);
  EXPECT_EQ(session.engine->select_count(u"SELECT -5000000000 FROM dual"), -5000000000LL);
  const std::int64_t rows = session.engine->get_records_cnt(u"FILES", false);
  EXPECT_EQ(rows, 2);
}

// The server writes binary floating-point values into text as "1.5E+000": the reader takes each back exactly.
TEST_F(real_client, binary_floats_and_doubles_are_read_exactly_from_the_servers_text) {
  oracle_session session(*service_);
  auto table = session.db->get_table(u"BINS", 1);
  const struct {
    float f;
    double d;
  } expected[] = {
      {1.5f, 0.1}, {-0.1f, 123456789.125}, {3.4e38f, -2.5e-7}, {1e-5f, 1.7976931348623157e308}, {0.0f, 0.0},
  };
  std::size_t n = 0;
  while (!table->is_eof()) {
    udb_record* row = table->get_item();
    ASSERT_NE(row, nullptr);
    ASSERT_LT(n, std::size(expected));
    const udb_field& f = *(*row)[1];
    const udb_field& d = *(*row)[2];
    EXPECT_EQ(f.vartype(), VT_R4) << n;
    EXPECT_EQ(d.vartype(), VT_R8) << n;
    EXPECT_EQ(static_cast<float>(f.to_double()), expected[n].f) << n;
    EXPECT_EQ(d.to_double(), expected[n].d) << n;
    table->next();
    ++n;
  }
  EXPECT_EQ(n, std::size(expected));
}

// Describing a query does not run it: reading a user query runs it once for its row count and once for its
// rows, never a third time to learn its columns.
TEST_F(real_client, a_query_is_described_without_being_run) {
  oracle_session session(*service_);
  const unsigned long long before = ocisim_query_runs();
  auto query = session.db->get_query(u"q", u"SELECT ID, D FROM BINS WHERE ID < 3", 1);
  EXPECT_EQ(query->schema.size(), 2u);
  EXPECT_EQ(read_rows(*query).size(), 2u);
  EXPECT_EQ(ocisim_query_runs() - before, 2u);
}

// A user query reaches the server only as one SELECT that only reads; its trailing ';' is dropped first.
TEST_F(real_client, user_queries_reach_the_server_only_as_one_reading_select) {
  oracle_session session(*service_);
  auto query = session.db->get_query(u"q", u"SELECT ID FROM FILES ORDER BY ID;  -- both\n", 1);
  EXPECT_EQ(query->record_count, 2);
  EXPECT_EQ(read_rows(*query), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
  EXPECT_TRUE(session.db->test_query(u"SELECT ID FROM FILES;"));

  const struct {
    const char16_t* text;
    const char* refusal;
  } refused[] = {
      {u"SELECT ID FROM FILES FOR UPDATE", "The query locks the rows it selects (FOR UPDATE); it was not run."},
      {u"CREATE TABLE MADE_BY_A_TEST (A NUMBER)", "The query is not a single SELECT statement; it was not run."},
      {u"SELECT ID FROM FILES; DROP TABLE FILES", "The query is not a single SELECT statement; it was not run."},
  };
  for (const auto& c : refused) {
    try {
      session.db->get_query(u"q", c.text, 1);
      ADD_FAILURE() << narrow(c.text) << ": no error";
    } catch (const ora_exception& e) {
      ADD_FAILURE() << narrow(c.text) << ": reached the server: " << e.message();
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.message(), c.refusal) << narrow(c.text);
    }
    // Testing it does not send it either: a server would run the DDL even to parse it.
    EXPECT_FALSE(session.db->test_query(c.text)) << narrow(c.text);
  }
  const std::vector<std::u16string>& tables = session.db->get_tables();
  EXPECT_EQ(std::count(tables.begin(), tables.end(), u"MADE_BY_A_TEST"), 0);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), u"FILES"), 1);
}

}  // namespace
