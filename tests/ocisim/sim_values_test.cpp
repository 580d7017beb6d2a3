// Values through the engine: every Oracle type inserted with Oracle literals and read back in its exact stored
// form, with the describe a client sees; plus the conversions behind them (decimals, formats, intervals).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocisim/fixtures/service_fixture.h"
#include "sim_values.h"

namespace {

using ocisim::cell;

class values_test : public service_fixture {
 protected:
  // The single value of a one-row, one-column query.
  cell one(const std::string& sql) {
    auto c = svc_->query(sql);
    EXPECT_TRUE(c->next()) << sql;
    cell v = c->value(0);
    EXPECT_FALSE(c->next()) << sql;
    return v;
  }
};

cell integer(std::int64_t v) { cell c; c.type = cell::kind::integer; c.integer = v; return c; }
cell text(const std::string& v) { cell c; c.type = cell::kind::text; c.text = v; return c; }
cell bytes(std::vector<unsigned char> v) { cell c; c.type = cell::kind::blob; c.bytes = std::move(v); return c; }
cell null() { return cell{}; }
cell real(double v) { cell c; c.type = cell::kind::real; c.real = v; return c; }

bool same(const cell& a, const cell& b) {
  return a.type == b.type && a.integer == b.integer && a.real == b.real && a.text == b.text && a.bytes == b.bytes;
}

std::string show(const cell& c) {
  switch (c.type) {
    case cell::kind::null: return "NULL";
    case cell::kind::integer: return "int " + std::to_string(c.integer);
    case cell::kind::real: return "real " + std::to_string(c.real);
    case cell::kind::text: return "text '" + c.text + "'";
    case cell::kind::blob: return "blob of " + std::to_string(c.bytes.size()) + " bytes " + ocisim::bytes_to_hex(c.bytes);
  }
  return "?";
}

struct value_case {
  const char* type;     // column type as declared
  const char* literal;  // Oracle literal inserted
  cell expected;        // stored form read back
};

TEST_F(values_test, every_type_keeps_its_exact_value) {
  const value_case cases[] = {
      {"NUMBER", "12345678901234567890123456789012345678", text("12345678901234567890123456789012345678")},
      {"NUMBER", "-99999999999999999999999999999999999999", text("-99999999999999999999999999999999999999")},
      {"NUMBER", "9223372036854775807", integer(9223372036854775807LL)},
      {"NUMBER", "9223372036854775808", text("9223372036854775808")},
      {"NUMBER", "0.1", text("0.1")},
      {"NUMBER", "-.5", text("-0.5")},
      {"NUMBER", "1.0E+3", integer(1000)},
      {"NUMBER", "'007.50'", text("7.5")},
      {"NUMBER(5,2)", "123.456", text("123.46")},
      {"NUMBER(5,2)", "-0.005", text("-0.01")},
      {"NUMBER(4)", "1234.5", integer(1235)},
      {"NUMBER(38)", "12345678901234567890123456789012345678", text("12345678901234567890123456789012345678")},
      {"NUMBER(38)", "-99999999999999999999999999999999999999", text("-99999999999999999999999999999999999999")},
      {"NUMBER(38,2)", "-.5", text("-0.5")},
      {"NUMBER", "3 - 1", integer(2)},
      {"NUMBER(*,2)", "1.239", text("1.24")},
      {"NUMBER(3,-2)", "12345", integer(12300)},
      {"INTEGER", "42", integer(42)},
      {"FLOAT", "3.14159265358979323846264338327950288", text("3.14159265358979323846264338327950288")},
      {"FLOAT(10)", "0.001", text("0.001")},
      {"BINARY_DOUBLE", "2.5", real(2.5)},
      {"BINARY_FLOAT", "0.5", real(0.5)},
      {"VARCHAR2(10)", "'it''s'", text("it's")},
      {"VARCHAR2(10)", "''", null()},
      {"VARCHAR2(10)", "NULL", null()},
      {"VARCHAR2(3 CHAR)", "'日本語'", text("日本語")},
      {"NVARCHAR2(5)", "N'Zoë 😀'", text("Zoë 😀")},
      {"CHAR(5)", "'ab'", text("ab   ")},
      {"NCHAR(3)", "N'é'", text("é  ")},
      {"VARCHAR2(20)", "'semi;colon'", text("semi;colon")},
      {"VARCHAR2(20)", "'a' || 'b' || NULL", text("ab")},
      {"VARCHAR2(20)", "concat('x', NULL)", text("x")},
      {"DATE", "DATE '2020-02-29'", text("2020-02-29 00:00:00")},
      {"DATE", "'01-JAN-2000'", text("2000-01-01 00:00:00")},
      {"DATE", "'2000-01-02 03:04:05'", text("2000-01-02 03:04:05")},
      {"DATE", "TO_DATE('31/12/1999 23:59:58', 'DD/MM/YYYY HH24:MI:SS')", text("1999-12-31 23:59:58")},
      {"DATE", "TO_DATE('05-JAN-2021 01:02:03 PM', 'DD-MON-YYYY HH:MI:SS AM')", text("2021-01-05 13:02:03")},
      {"TIMESTAMP", "TIMESTAMP '2021-03-04 05:06:07.1234567'", text("2021-03-04 05:06:07.123457")},
      {"TIMESTAMP(9)", "TO_TIMESTAMP('2021-03-04 05:06:07.123456789', 'YYYY-MM-DD HH24:MI:SS.FF9')", text("2021-03-04 05:06:07.123456789")},
      {"TIMESTAMP(0)", "TIMESTAMP '2021-03-04 05:06:07'", text("2021-03-04 05:06:07")},
      {"TIMESTAMP(2)", "TIMESTAMP '2020-12-31 23:59:59.999'", text("2021-01-01 00:00:00.00")},
      {"TIMESTAMP(3) WITH TIME ZONE", "TIMESTAMP '2021-03-04 05:06:07.5 -08:00'", text("2021-03-04 05:06:07.500 -08:00")},
      {"TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP '2021-03-04 05:06:07'", text("2021-03-04 05:06:07.000000")},
      {"INTERVAL YEAR TO MONTH", "INTERVAL '2-3' YEAR TO MONTH", text("+02-03")},
      {"INTERVAL YEAR(3) TO MONTH", "INTERVAL '-15' MONTH", text("-001-03")},
      {"INTERVAL DAY TO SECOND", "INTERVAL '4 05:06:07.5' DAY TO SECOND", text("+04 05:06:07.500000")},
      {"INTERVAL DAY(3) TO SECOND(2)", "INTERVAL '36' HOUR", text("+001 12:00:00.00")},
      {"RAW(4)", "HEXTORAW('DEADbeef')", bytes({0xDE, 0xAD, 0xBE, 0xEF})},
      {"RAW(4)", "'0A0B'", bytes({0x0A, 0x0B})},
      {"LONG RAW", "UTL_RAW.COPIES(HEXTORAW('00FF'), 3)", bytes({0, 0xFF, 0, 0xFF, 0, 0xFF})},
      {"LONG", "'long text'", text("long text")},
      {"CLOB", "EMPTY_CLOB()", text("")},
      {"NCLOB", "TO_CLOB('ü')", text("ü")},
      {"BLOB", "EMPTY_BLOB()", bytes({})},
      {"BLOB", "HEXTORAW('01')", bytes({1})},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const value_case& c = cases[i];
    std::string table = "V" + std::to_string(i);
    SCOPED_TRACE(std::string(c.type) + " <- " + c.literal);
    try {
      svc_->execute("CREATE TABLE " + table + " (x " + c.type + ")");
      EXPECT_EQ(svc_->execute("INSERT INTO " + table + " VALUES (" + c.literal + ")"), 1);
      cell got = one("SELECT x FROM " + table);
      EXPECT_TRUE(same(got, c.expected)) << "got " << show(got) << ", expected " << show(c.expected);
    } catch (const ocisim::sim_error& e) {
      ADD_FAILURE() << e.message;
    }
  }
}

TEST_F(values_test, large_lobs_from_script_functions_arrive_whole) {
  svc_->run_script(
      "CREATE TABLE docs (id NUMBER PRIMARY KEY, body CLOB, data BLOB);\n"
      "INSERT INTO docs VALUES (1, RPAD('x', 1500000, 'yz') || 'END', UTL_RAW.COPIES(HEXTORAW('0102030405'), 300000));\n");
  cell body = one("SELECT body FROM docs");
  ASSERT_EQ(body.type, cell::kind::text);
  EXPECT_EQ(body.text.size(), 1500003u);
  EXPECT_EQ(body.text.substr(0, 4), "xyzy");
  EXPECT_EQ(body.text.substr(body.text.size() - 4), "yEND");
  cell data = one("SELECT data FROM docs");
  ASSERT_EQ(data.type, cell::kind::blob);
  ASSERT_EQ(data.bytes.size(), 1500000u);
  EXPECT_EQ(data.bytes[1499999], 5);
  EXPECT_EQ(data.bytes[5], 1);
}

TEST_F(values_test, defaults_apply_when_a_column_is_left_out) {
  svc_->run_script(
      "CREATE TABLE d (id NUMBER, n NUMBER(5,1) DEFAULT 7.25, s VARCHAR2(9) DEFAULT 'abc', t DATE DEFAULT SYSDATE, e VARCHAR2(3) DEFAULT NULL,"
      " f DATE DEFAULT '01-JAN-2000', m NUMBER DEFAULT -1);\n"
      "INSERT INTO d (id) VALUES (1);\n");
  EXPECT_TRUE(same(one("SELECT n FROM d"), text("7.3")));
  EXPECT_TRUE(same(one("SELECT s FROM d"), text("abc")));
  EXPECT_TRUE(same(one("SELECT e FROM d"), null()));
  EXPECT_TRUE(same(one("SELECT f FROM d"), text("2000-01-01 00:00:00")));
  EXPECT_TRUE(same(one("SELECT m FROM d"), integer(-1)));
  cell t = one("SELECT t FROM d");
  ASSERT_EQ(t.type, cell::kind::text);
  EXPECT_TRUE(ocisim::parse_iso_date_time(t.text).has_value()) << t.text;
  EXPECT_EQ(t.text.size(), 19u) << t.text;
}

TEST_F(values_test, insert_select_update_and_delete_convert_like_insert) {
  svc_->run_script(
      "CREATE TABLE src (a VARCHAR2(20), b VARCHAR2(20));\n"
      "INSERT INTO src VALUES ('0012.50', 'x');\n"
      "INSERT INTO src VALUES ('3', 'y');\n"
      "CREATE TABLE dst (n NUMBER(6,1), c CHAR(4) NOT NULL);\n"
      "INSERT INTO dst (n, c) SELECT a, b FROM src;\n");
  auto c = svc_->query("SELECT n, c FROM dst ORDER BY c");
  ASSERT_TRUE(c->next());
  EXPECT_TRUE(same(c->value(0), text("12.5")));
  EXPECT_TRUE(same(c->value(1), text("x   ")));
  ASSERT_TRUE(c->next());
  EXPECT_TRUE(same(c->value(0), integer(3)));
  EXPECT_EQ(svc_->execute("UPDATE dst SET n = '4.44' WHERE c = 'y   '"), 1);
  EXPECT_TRUE(same(one("SELECT n FROM dst WHERE c = 'y   '"), text("4.4")));
  EXPECT_EQ(error_of("UPDATE dst SET c = ''"), 1407);
  EXPECT_EQ(svc_->execute("DELETE FROM dst WHERE n > 10"), 1);
  EXPECT_EQ(svc_->execute("DELETE dst"), 1);
}

TEST_F(values_test, constraints_and_conversions_refuse_bad_rows) {
  svc_->run_script(
      "CREATE TABLE k (id NUMBER(3) CONSTRAINT k_pk PRIMARY KEY, code VARCHAR2(3) NOT NULL, u NUMBER, r RAW(2), d DATE,"
      " CONSTRAINT k_u UNIQUE (u));\n"
      "INSERT INTO k VALUES (1, 'a', 1, NULL, NULL);\n");
  struct error_case { const char* sql; int ora; const char* text; };
  const error_case cases[] = {
      {"INSERT INTO k VALUES (1, 'b', 2, NULL, NULL)", 1, "ORA-00001: unique constraint (SCOTT.K_PK) violated"},
      {"INSERT INTO k VALUES (2, 'b', 1, NULL, NULL)", 1, "ORA-00001: unique constraint (SCOTT.K_U) violated"},
      {"INSERT INTO k VALUES (NULL, 'b', 3, NULL, NULL)", 1400, "ORA-01400: cannot insert NULL into (\"SCOTT\".\"K\".\"ID\")"},
      {"INSERT INTO k (id, code) VALUES (3, '')", 1400, "ORA-01400: cannot insert NULL into (\"SCOTT\".\"K\".\"CODE\")"},
      {"INSERT INTO k (id) VALUES (4)", 1400, nullptr},
      {"INSERT INTO k (id, code) VALUES (1000, 'x')", 1438, nullptr},
      {"INSERT INTO k (id, code) VALUES ('abc', 'x')", 1722, nullptr},
      {"INSERT INTO k (id, code) VALUES (5, 'wxyz')", 12899, nullptr},
      {"INSERT INTO k (id, code, r) VALUES (5, 'x', HEXTORAW('ABCDEF'))", 12899, nullptr},
      {"INSERT INTO k (id, code, r) VALUES (5, 'x', 'XYZ')", 1465, nullptr},
      {"INSERT INTO k (id, code, d) VALUES (5, 'x', TO_DATE('2021-02-30', 'YYYY-MM-DD'))", 1847, nullptr},
      {"INSERT INTO k (id, code, d) VALUES (5, 'x', TO_DATE('2021-13-01', 'YYYY-MM-DD'))", 1843, nullptr},
      {"INSERT INTO k (id, code) VALUES (5)", 947, nullptr},
      {"INSERT INTO k (id) VALUES (5, 'x')", 913, nullptr},
      {"INSERT INTO k (id, nosuch) VALUES (5, 'x')", 904, nullptr},
      {"INSERT INTO nosuch VALUES (1)", 942, nullptr},
      {"UPDATE k SET id = 1 WHERE id = 1 OR u = 1", 0, nullptr},
  };
  for (const error_case& c : cases) {
    try {
      svc_->execute(c.sql);
      EXPECT_EQ(c.ora, 0) << c.sql << " succeeded";
    } catch (const ocisim::sim_error& e) {
      EXPECT_EQ(e.ora_code, c.ora) << c.sql << ": " << e.message;
      if (c.text) {
        EXPECT_EQ(e.message, c.text) << c.sql;
      }
    }
  }
  EXPECT_TRUE(same(one("SELECT COUNT(*) FROM k"), integer(1)));
}

struct describe_case {
  const char* type;
  int oracle_type, size, precision, scale, form;
};

TEST_F(values_test, every_type_is_described_as_oracle_does) {
  const describe_case cases[] = {
      {"VARCHAR2(30)", 1, 30, 0, 0, 1},       {"VARCHAR2(30 CHAR)", 1, 120, 0, 0, 1}, {"VARCHAR(7)", 1, 7, 0, 0, 1},
      {"NVARCHAR2(10)", 1, 20, 0, 0, 2},      {"CHAR(4)", 96, 4, 0, 0, 1},            {"NCHAR(4)", 96, 8, 0, 0, 2},
      {"NUMBER", 2, 22, 0, -127, 1},          {"NUMBER(10)", 2, 22, 10, 0, 1},         {"NUMBER(12,3)", 2, 22, 12, 3, 1},
      {"INTEGER", 2, 22, 38, 0, 1},           {"FLOAT", 2, 22, 126, -127, 1},          {"FLOAT(20)", 2, 22, 20, -127, 1},
      {"BINARY_FLOAT", 100, 4, 0, 0, 1},      {"BINARY_DOUBLE", 101, 8, 0, 0, 1},      {"DATE", 12, 7, 0, 0, 1},
      {"TIMESTAMP(3)", 187, 11, 0, 3, 1},     {"TIMESTAMP WITH TIME ZONE", 188, 13, 0, 6, 1},
      {"TIMESTAMP WITH LOCAL TIME ZONE", 232, 11, 0, 6, 1},
      {"INTERVAL YEAR(4) TO MONTH", 189, 5, 4, 0, 1}, {"INTERVAL DAY TO SECOND(3)", 190, 11, 2, 3, 1},
      {"RAW(16)", 23, 16, 0, 0, 1},           {"LONG", 8, 0, 0, 0, 1},                 {"LONG RAW", 24, 0, 0, 0, 1},
      {"CLOB", 112, 4000, 0, 0, 1},           {"NCLOB", 112, 4000, 0, 0, 2},           {"BLOB", 113, 4000, 0, 0, 1},
      {"ROWID", 104, 10, 0, 0, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const describe_case& c = cases[i];
    std::string table = "D" + std::to_string(i);
    svc_->execute("CREATE TABLE " + table + " (col_x " + c.type + " NOT NULL)");
    auto cur = svc_->query("SELECT col_x FROM " + table);
    ASSERT_EQ(cur->columns().size(), 1u) << c.type;
    const ocisim::column_desc& d = cur->columns()[0];
    EXPECT_EQ(d.name, "COL_X") << c.type;
    EXPECT_EQ(d.oracle_type, c.oracle_type) << c.type;
    EXPECT_EQ(d.size, c.size) << c.type;
    EXPECT_EQ(d.precision, c.precision) << c.type;
    EXPECT_EQ(d.scale, c.scale) << c.type;
    EXPECT_EQ(d.charset_form, c.form) << c.type;
    EXPECT_FALSE(d.nullable) << c.type;
  }
}

TEST(decimal_text, canonical_and_rounded_forms) {
  struct c { const char* in; const char* canonical; };
  const c cases[] = {{"0", "0"}, {"-0.000", "0"}, {"+12", "12"}, {"0012.3400", "12.34"}, {".5", "0.5"}, {"-.5", "-0.5"},
                     {"1e3", "1000"}, {"1.5E-3", "0.0015"}, {"123e-5", "0.00123"}, {" 7 ", "7"}};
  for (const c& k : cases) EXPECT_EQ(ocisim::canonical_decimal(k.in).value_or("<none>"), k.canonical) << k.in;
  for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "."}) EXPECT_FALSE(ocisim::canonical_decimal(bad).has_value()) << bad;
  struct r { const char* in; int scale; const char* out; };
  const r rounds[] = {{"1.25", 1, "1.3"}, {"-1.25", 1, "-1.3"}, {"9.99", 1, "10"}, {"0.004", 2, "0"}, {"0.005", 2, "0.01"},
                      {"1234", -2, "1200"}, {"1250", -2, "1300"}, {"99999.5", 0, "100000"}, {"1.5", 3, "1.5"}};
  for (const r& k : rounds) EXPECT_EQ(ocisim::round_decimal(k.in, k.scale), k.out) << k.in << " to " << k.scale;
}

TEST(date_formats, oracle_format_models) {
  struct c { const char* text; const char* format; const char* expected; };
  const c cases[] = {
      {"2021-03-04", "YYYY-MM-DD", "2021-03-04 00:00:00"},
      {"04.03.2021 17:05", "DD.MM.YYYY HH24:MI", "2021-03-04 17:05:00"},
      {"12-DEC-1999 12:00:00 AM", "DD-MON-YYYY HH:MI:SS AM", "1999-12-12 00:00:00"},
      {"march 1 2000", "MONTH DD YYYY", "2000-03-01 00:00:00"},
      {"20210304 010203", "YYYYMMDD HH24MISS", "2021-03-04 01:02:03"},
      {"01-JAN-2000", "DD-MON-RR", "2000-01-01 00:00:00"},
      {"15-MAR-99", "DD-MON-RR", "1999-03-15 00:00:00"},
      {"15-MAR-07", "DD-MON-RR", "2007-03-15 00:00:00"},
  };
  for (const c& k : cases) EXPECT_EQ(ocisim::format_date_time(ocisim::parse_with_format(k.text, k.format), 0, false), k.expected) << k.text;
  for (const char* bad : {"2021-02-29", "2021-04-31"}) {
    EXPECT_THROW(ocisim::parse_with_format(bad, "YYYY-MM-DD"), ocisim::sim_error) << bad;
  }
  EXPECT_THROW(ocisim::parse_with_format("2021-01-01 extra", "YYYY-MM-DD"), ocisim::sim_error);
}

}  // namespace
