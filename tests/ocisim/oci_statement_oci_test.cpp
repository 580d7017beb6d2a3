// ocisim's statement calls driven through the loaded client: describe of every Oracle type, executes with
// 0 and 1 iterations, parse only, statement errors and parameter positions.
#include <gtest/gtest.h>

#include <string>

#include "ocisim/oci_test_client.h"

namespace {

const char* const schema = R"(
CREATE TABLE all_types (
  c_varchar2 VARCHAR2(20) NOT NULL,
  c_nvarchar2 NVARCHAR2(10),
  c_char CHAR(5),
  c_number NUMBER,
  c_number_p NUMBER(9),
  c_number_ps NUMBER(10,2),
  c_float FLOAT,
  c_bfloat BINARY_FLOAT,
  c_bdouble BINARY_DOUBLE,
  c_date DATE,
  c_ts TIMESTAMP(6),
  c_tstz TIMESTAMP(6) WITH TIME ZONE,
  c_iym INTERVAL YEAR(2) TO MONTH,
  c_ids INTERVAL DAY(2) TO SECOND(6),
  c_raw RAW(16),
  c_long LONG,
  c_clob CLOB,
  c_nclob NCLOB,
  c_blob BLOB
);
CREATE TABLE long_raws (id NUMBER(4) PRIMARY KEY, c_long_raw LONG RAW);
CREATE TABLE few (id NUMBER(4) PRIMARY KEY, name VARCHAR2(30));
INSERT INTO few VALUES (1, 'one');
INSERT INTO few VALUES (2, 'two');
)";

class oci_statement_test : public oci_service_test {
 protected:
  static void SetUpTestSuite() { start_service("STMTS", schema); }
};

struct described {
  std::string name;
  ub2 type = 0;
  ub2 size = 0;
  sb2 precision = 0;
  sb1 scale = 0;
  ub1 nullable = 0;
  ub1 form = 0;
};

described describe(oci_test_client& c, OCIStmt* stmt, ub4 position) {
  described d;
  void* param = nullptr;
  EXPECT_EQ(c.fn.OCIParamGet(stmt, OCI_HTYPE_STMT, c.err, &param, position), OCI_SUCCESS) << position;
  OraText* name = nullptr;
  ub4 name_bytes = 0;
  EXPECT_EQ(c.fn.OCIAttrGet(param, OCI_DTYPE_PARAM, &name, &name_bytes, OCI_ATTR_NAME, c.err), OCI_SUCCESS);
  d.name = tk_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(name), name_bytes / 2));
  c.fn.OCIAttrGet(param, OCI_DTYPE_PARAM, &d.type, nullptr, OCI_ATTR_DATA_TYPE, c.err);
  c.fn.OCIAttrGet(param, OCI_DTYPE_PARAM, &d.size, nullptr, OCI_ATTR_DATA_SIZE, c.err);
  c.fn.OCIAttrGet(param, OCI_DTYPE_PARAM, &d.precision, nullptr, OCI_ATTR_PRECISION, c.err);
  c.fn.OCIAttrGet(param, OCI_DTYPE_PARAM, &d.scale, nullptr, OCI_ATTR_SCALE, c.err);
  c.fn.OCIAttrGet(param, OCI_DTYPE_PARAM, &d.nullable, nullptr, OCI_ATTR_IS_NULL, c.err);
  c.fn.OCIAttrGet(param, OCI_DTYPE_PARAM, &d.form, nullptr, OCI_ATTR_CHARSET_FORM, c.err);
  return d;
}

TEST_F(oci_statement_test, describes_each_type_as_oracle_does) {
  const described expected[] = {
      {"C_VARCHAR2", SQLT_CHR, 20, 0, 0, 0, 1},
      {"C_NVARCHAR2", SQLT_CHR, 20, 0, 0, 1, 2},
      {"C_CHAR", SQLT_AFC, 5, 0, 0, 1, 1},
      {"C_NUMBER", SQLT_NUM, 22, 0, -127, 1, 0},
      {"C_NUMBER_P", SQLT_NUM, 22, 9, 0, 1, 0},
      {"C_NUMBER_PS", SQLT_NUM, 22, 10, 2, 1, 0},
      {"C_FLOAT", SQLT_NUM, 22, 126, -127, 1, 0},
      {"C_BFLOAT", SQLT_IBFLOAT, 4, 0, 0, 1, 0},
      {"C_BDOUBLE", SQLT_IBDOUBLE, 8, 0, 0, 1, 0},
      {"C_DATE", SQLT_DAT, 7, 0, 0, 1, 0},
      {"C_TS", SQLT_TIMESTAMP, 11, 0, 6, 1, 0},
      {"C_TSTZ", SQLT_TIMESTAMP_TZ, 13, 0, 6, 1, 0},
      {"C_IYM", SQLT_INTERVAL_YM, 5, 2, 0, 1, 0},
      {"C_IDS", SQLT_INTERVAL_DS, 11, 2, 6, 1, 0},
      {"C_RAW", SQLT_BIN, 16, 0, 0, 1, 0},
      {"C_LONG", SQLT_LNG, 0, 0, 0, 1, 1},
      {"C_CLOB", SQLT_CLOB, 4000, 0, 0, 1, 1},
      {"C_NCLOB", SQLT_CLOB, 4000, 0, 0, 1, 2},
      {"C_BLOB", SQLT_BLOB, 4000, 0, 0, 1, 0},
  };
  OCIStmt* stmt = client_.prepare("SELECT * FROM all_types");
  ASSERT_EQ(client_.execute(stmt, 0), OCI_SUCCESS) << client_.error().second;
  ub4 count = 0;
  ASSERT_EQ(client_.fn.OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, client_.err),
            OCI_SUCCESS);
  ASSERT_EQ(count, std::size(expected));
  for (ub4 i = 0; i < count; ++i) {
    described got = describe(client_, stmt, i + 1);
    const described& want = expected[i];
    EXPECT_EQ(got.name, want.name) << "column " << i + 1;
    EXPECT_EQ(got.type, want.type) << want.name;
    EXPECT_EQ(got.size, want.size) << want.name;
    EXPECT_EQ(got.precision, want.precision) << want.name;
    EXPECT_EQ(got.scale, want.scale) << want.name;
    EXPECT_EQ(got.nullable, want.nullable) << want.name;
    EXPECT_EQ(got.form, want.form) << want.name;
  }
  described long_raw;
  OCIStmt* lr = client_.prepare("SELECT c_long_raw FROM long_raws");
  ASSERT_EQ(client_.execute(lr, 0), OCI_SUCCESS) << client_.error().second;
  long_raw = describe(client_, lr, 1);
  EXPECT_EQ(long_raw.type, SQLT_LBI);
  EXPECT_EQ(long_raw.name, "C_LONG_RAW");
}

TEST_F(oci_statement_test, iterations_decide_whether_the_first_row_arrives) {
  struct {
    const char* label;
    const char* sql;
    ub4 iters;
    sword status;
    const char* first_value;  // in the define after execute, or "" when none arrives
  } cases[] = {
      {"query with one iteration", "SELECT name FROM few ORDER BY id", 1, OCI_SUCCESS, "one"},
      {"query with no row", "SELECT name FROM few WHERE id = 99", 1, OCI_NO_DATA, ""},
      {"query with zero iterations", "SELECT name FROM few ORDER BY id", 0, OCI_SUCCESS, ""},
  };
  for (auto& c : cases) {
    OCIStmt* stmt = client_.prepare(c.sql);
    char16_t buffer[40] = {};
    ASSERT_EQ(client_.define(stmt, 1, buffer, sizeof buffer, SQLT_STR), OCI_SUCCESS);
    EXPECT_EQ(client_.execute(stmt, c.iters), c.status) << c.label << ": " << client_.error().second;
    EXPECT_EQ(tk_to_utf8(buffer), c.first_value) << c.label;
    if (c.iters == 0) {
      // Nothing was fetched: the first fetch delivers the first row.
      EXPECT_EQ(client_.fetch(stmt), OCI_SUCCESS) << c.label;
      EXPECT_EQ(tk_to_utf8(buffer), "one") << c.label;
    }
  }
}

TEST_F(oci_statement_test, statement_errors_carry_oracle_numbers) {
  struct {
    const char* label;
    const char* sql;
    ub4 iters;
    ub4 mode;
    int ora;  // 0: success
  } cases[] = {
      {"unknown table", "SELECT * FROM no_such_table", 0, OCI_DEFAULT, 942},
      {"unknown column", "SELECT no_such_column FROM few", 0, OCI_DEFAULT, 904},
      {"not a statement", "FROBNICATE few", 1, OCI_DEFAULT, 900},
      {"parse only, bad table", "SELECT * FROM no_such_table", 1, OCI_PARSE_ONLY, 942},
      {"parse only, good query", "SELECT id FROM few", 1, OCI_PARSE_ONLY, 0},
      {"non-query with zero iterations", "INSERT INTO few VALUES (3, 'three')", 0, OCI_DEFAULT, 24333},
      {"duplicate key", "INSERT INTO few VALUES (1, 'again')", 1, OCI_DEFAULT, 1},
      {"parse only does not run the insert", "INSERT INTO few VALUES (4, 'four')", 1, OCI_PARSE_ONLY, 0},
      // A placeholder that nothing binds is an error of the execute, as on a server (not a NULL).
      {"unbound placeholder, query", "SELECT id FROM few WHERE id > :x", 0, OCI_DEFAULT, 1008},
      {"unbound placeholder, query with its first row", "SELECT id FROM few WHERE id > :x", 1, OCI_DEFAULT, 1008},
      {"unbound numbered placeholder", "SELECT id FROM few WHERE id = :1 OR name = :2", 1, OCI_DEFAULT, 1008},
      {"unbound placeholder, delete", "DELETE FROM few WHERE id > :x", 1, OCI_DEFAULT, 1008},
      {"unbound placeholder, update", "UPDATE few SET name = :n", 1, OCI_DEFAULT, 1008},
      {"a describe needs no binds", "SELECT id FROM few WHERE id > :x", 0, OCI_DESCRIBE_ONLY, 0},
      {"parsing needs no binds", "SELECT id FROM few WHERE id > :x", 1, OCI_PARSE_ONLY, 0},
      {"a colon inside a quote is text", "SELECT ':x', q'[:y]' FROM few", 0, OCI_DEFAULT, 0},
  };
  for (auto& c : cases) {
    OCIStmt* stmt = client_.prepare(c.sql);
    sword status = client_.execute(stmt, c.iters, c.mode);
    auto [code, text] = client_.error();
    EXPECT_EQ(status, c.ora == 0 ? OCI_SUCCESS : OCI_ERROR) << c.label << ": " << text;
    EXPECT_EQ(code, c.ora) << c.label << ": " << text;
  }
  // Neither the refused nor the parse-only insert left a row.
  OCIStmt* count = client_.prepare("SELECT COUNT(*) FROM few");
  int rows = 0;
  client_.define(count, 1, &rows, sizeof rows, SQLT_INT);
  ASSERT_EQ(client_.execute(count, 1), OCI_SUCCESS) << client_.error().second;
  EXPECT_EQ(rows, 2);
}

// q'...' and nq'...' texts are read as a server reads them: the quotes inside are part of the value.
TEST_F(oci_statement_test, q_quoted_literals_read_as_a_server_reads_them) {
  OCIStmt* stmt = client_.prepare("SELECT q'[it's]' AS a, Nq'{a}b'c}' AS b, q'!;!' AS c FROM few WHERE id = 1");
  char16_t a[16] = {}, b[16] = {}, c[16] = {};
  ASSERT_EQ(client_.define(stmt, 1, a, sizeof a, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(client_.define(stmt, 2, b, sizeof b, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(client_.define(stmt, 3, c, sizeof c, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(client_.execute(stmt, 1), OCI_SUCCESS) << client_.error().second;
  EXPECT_EQ(std::u16string(a), u"it's");
  EXPECT_EQ(std::u16string(b), u"a}b'c");
  EXPECT_EQ(std::u16string(c), u";");
}

// A server runs DDL even when it is asked only to parse it: testing a CREATE or DROP makes or drops.
TEST_F(oci_statement_test, parse_only_runs_ddl_as_a_server_does) {
  // Each statement on its own handle, freed at once: no open cursor stands in the way of the DDL.
  auto parse_only = [this](const std::string& sql) {
    OCIStmt* stmt = client_.prepare(sql);
    const sword status = client_.execute(stmt, 1, OCI_PARSE_ONLY);
    const int ora = client_.error().first;
    client_.fn.OCIHandleFree(stmt, OCI_HTYPE_STMT);
    return status == OCI_SUCCESS ? 0 : ora;
  };
  auto table_exists = [this](const std::string& table) {
    OCIStmt* stmt = client_.prepare("SELECT * FROM " + table);
    const sword status = client_.execute(stmt, 0);
    client_.fn.OCIHandleFree(stmt, OCI_HTYPE_STMT);
    return status == OCI_SUCCESS;
  };
  EXPECT_EQ(parse_only("CREATE TABLE parsed (a NUMBER)"), 0);
  EXPECT_TRUE(table_exists("parsed"));
  EXPECT_EQ(parse_only("CREATE TABLE few (a NUMBER)"), 955) << "checked as it is run";
  EXPECT_EQ(parse_only("DROP TABLE parsed"), 0);
  EXPECT_FALSE(table_exists("parsed"));
  EXPECT_EQ(client_.error().first, 942);
}

TEST_F(oci_statement_test, parameters_exist_only_for_select_list_positions) {
  OCIStmt* stmt = client_.prepare("SELECT id, name FROM few");
  void* param = nullptr;
  EXPECT_EQ(client_.fn.OCIParamGet(stmt, OCI_HTYPE_STMT, client_.err, &param, 1), OCI_ERROR);
  EXPECT_EQ(client_.error().first, 24338) << "before execute";
  ASSERT_EQ(client_.execute(stmt, 0), OCI_SUCCESS) << client_.error().second;
  for (ub4 position : {0u, 3u}) {
    EXPECT_EQ(client_.fn.OCIParamGet(stmt, OCI_HTYPE_STMT, client_.err, &param, position), OCI_ERROR) << position;
    EXPECT_EQ(client_.error().first, 24334) << position;
  }
  EXPECT_EQ(client_.fn.OCIParamGet(stmt, OCI_HTYPE_STMT, client_.err, &param, 2), OCI_SUCCESS);
  EXPECT_EQ(client_.fn.OCIDescriptorFree(param, OCI_DTYPE_PARAM), OCI_SUCCESS);
  // Freed once, the descriptor is no longer a handle.
  EXPECT_EQ(client_.fn.OCIDescriptorFree(param, OCI_DTYPE_PARAM), OCI_INVALID_HANDLE);
}

}  // namespace
