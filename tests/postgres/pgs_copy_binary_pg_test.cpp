// Binary COPY fields made from COPY text fields: the server stores from each binary field exactly what it
// stores from the text (or refuses both with the same SQLSTATE), and the encoder refuses every text it is not
// sure of, leaving its buffer as it was.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "postgres/pgs_copy_binary.h"
#include "support/pg_server.h"

namespace {

// One libpq connection: statements, and COPY FROM STDIN of a whole stream.
class pg_link {
 public:
  // PQconnectdb hands back a connection object even when the login fails, so the constructor
  // raises nothing; ok() has to be asked before the first statement. The deleter runs PQfinish on
  // a failed connection as well, which libpq requires to release it.
  explicit pg_link(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str()), &PQfinish) {}
  bool ok() const { return PQstatus(conn_.get()) == CONNECTION_OK; }
  std::string error() const { return PQerrorMessage(conn_.get()); }

  // Every row of a statement, its fields joined by "|"; a failing statement fails the test.
  std::vector<std::string> rows(const std::string& sql) {
    // PQexec accepts several statements separated by semicolons but returns only the last result.
    // The test relies on this to create its two tables in one call.
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn_.get(), sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(res.get());
    // A SELECT ends in PGRES_TUPLES_OK and a CREATE TABLE in PGRES_COMMAND_OK. The latter has no
    // tuples, so the loops below leave the result empty.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(res.get());
      // ADD_FAILURE does not stop the test, so the caller goes on with an empty vector and must
      // check its size before indexing it.
      return {};
    }
    std::vector<std::string> out;
    for (int r = 0; r < PQntuples(res.get()); ++r) {
      std::string line;
      for (int c = 0; c < PQnfields(res.get()); ++c) {
        if (c) line += "|";
        // A NULL and the string "NULL" print alike here; a query that must tell them apart has to
        // select IS NULL as well.
        line += PQgetisnull(res.get(), r, c) ? "NULL" : PQgetvalue(res.get(), r, c);
      }
      out.push_back(line);
    }
    return out;
  }

  // Runs the COPY statement with the data; the SQLSTATE of its refusal, empty when the rows landed.
  std::string copy(const std::string& sql, const std::string& data) {
    // For COPY FROM STDIN, PQexec returns as soon as the server waits for data. Any other status
    // means the connection never entered copy mode, and no data may be sent.
    std::unique_ptr<PGresult, decltype(&PQclear)> start(PQexec(conn_.get(), sql.c_str()), &PQclear);
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(start.get());
      // This can be mistaken neither for the empty string of a success nor for a five-character
      // SQLSTATE.
      return "no COPY";
    }
    // The length is passed explicitly because a binary stream contains zero bytes. The null
    // argument of PQputCopyEnd ends the copy normally, where a message would make the server fail
    // it. The server's verdict on the rows is not known here; it comes with the results below.
    if (PQputCopyData(conn_.get(), data.data(), static_cast<int>(data.size())) != 1 ||
        PQputCopyEnd(conn_.get(), nullptr) != 1) {
      ADD_FAILURE() << sql << ": " << error();
    }
    std::string state;
    // Results must be read until PQgetResult returns null, or the connection stays busy and
    // refuses the next statement. Each one is owned here and has to be cleared.
    while (PGresult* res = PQgetResult(conn_.get())) {
      if (PQresultStatus(res) != PGRES_COMMAND_OK) {
        const char* code = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        // An error raised by libpq itself may carry no SQLSTATE; the "?" keeps it from reading as
        // the empty string, which means success.
        state = code ? code : "?";
      }
      PQclear(res);
    }
    return state;
  }

 private:
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
};

// A run of one character, for long fields.
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// The field is written in COPY text form, and the encoder must accept it: binary_stream expects
// that. The refusal is therefore the server's, for a width, a precision or a byte sequence the
// column cannot hold, and not the encoder's.
struct refused_field {
  std::string field;
  std::string sqlstate;  // what text COPY refuses it with
};

// One column type with its sample fields. The stored fields travel together in one COPY, while
// each refused field gets a COPY of its own, since the first error ends the whole statement.
struct column_case {
  std::string column_type;       // as CREATE TABLE declares it
  pgs_binary_type binary_type;   // what the catalogue's name of that type maps to
  // These are COPY text fields inside C++ literals, so escapes are doubled twice: "\\N" is the
  // NULL mark, and "\\\\x" reaches COPY as two backslashes and an x, which it reads as \x.
  std::vector<std::string> stored;  // fields text COPY stores
  std::vector<refused_field> refused;
  // Comparing the bytes shows a difference in the last bit or in the sign of a zero without
  // depending on how the server prints floats.
  bool is_float = false;         // compare the stored bits too
};

std::vector<column_case> column_cases() {
  // 1 + 998 + 1 makes 1000 digits before the point; the strict-form test below expects 1001 to be
  // refused.
  const std::string big_whole = "1" + repeated('0', 998) + "7";
  // 1 + 997 + 2 makes 1000 digits after the point. The last is a zero, which numeric prints back,
  // so the encoder has to keep the scale as well as the value.
  const std::string big_fraction = "3" + repeated('0', 997) + "40";
  return {
      {"smallint", pgs_binary_type::int2,
       {"0", "-0", "+7", "32767", "-32768", "00012", "-300", "\\N"},
       {}},
      {"integer", pgs_binary_type::int4, {"2147483647", "-2147483648", "-1", "65536", "\\N"}, {}},
      {"bigint", pgs_binary_type::int8,
       {"9223372036854775807", "-9223372036854775808", "-0", "4294967296", "-123"},
       {}},
      {"real", pgs_binary_type::float4,
       {"1.5", "-0.25", "0", "-0", "0.1", "3.4028235e+38", "3.40282356e+38", "-3.4028235e+38", "1.17549435e-38",
        "16777217", "1e+20", ".5", "5.", "1.0000001", "-1E-5", "+2.5e3", "0.000", "\\N"},
       {},
       true},
      {"double precision", pgs_binary_type::float8,
       {"0.1", "-0", "1.7976931348623157e+308", "2.2250738585072014e-308", "1e+20", "0.30000000000000004",
        "123456789012345678901234567890", "-2.5e-3", "4.9406564584124654e-300", "9007199254740993", "\\N"},
       {},
       true},
      {"numeric", pgs_binary_type::numeric,
       {"12", "-0.50", "1234567.89", ".5", "5.", "-0", "0.000", "-0.00", "12.50", "10000", "100000000",
        "0.0001", "0.00001", "-99999999.99990000", "00001.1000", "+3.14159",
        "123456789012345678901234567890.123456789012345678901", "-1" + repeated('0', 20) + ".0000000001",
        big_whole + "." + big_fraction, "-" + big_whole, "0." + big_fraction, "\\N"},
       {}},
      {"numeric(12,2)", pgs_binary_type::numeric,
       {"0.125", "-0.125", "9999999999.99", "9999999999.994", "1.005", "12", "-0", "0.001", "\\N"},
       {{"9999999999.995", "22003"}, {"12345678901", "22003"}}},
      {"numeric(4,2)", pgs_binary_type::numeric,
       {"99.99", "-99.994", "-0.001", "1.5", "0.005"},
       {{"123.45", "22003"}, {"99.995", "22003"}, {"-100", "22003"}}},
      {"date", pgs_binary_type::date,
       {"2000-01-01", "2024-02-29", "1999-12-31", "1900-03-01", "1600-02-29", "0001-01-01", "9999-12-31",
        "2021-03-04 12:34:56", "2021-03-04 23:59:59.999999", "1969-07-20 20:17:40.5", "\\N"},
       {}},
      {"timestamp", pgs_binary_type::timestamp,
       {"2000-01-01", "2000-01-01 00:00:00", "1999-12-31 23:59:59.999999", "0001-01-01 00:00:00",
        "9999-12-31 23:59:59.999999", "2024-02-29 12:00:00.5", "2021-03-04 05:06:07.12", "2021-03-04 05:06:07.123",
        "2021-03-04 05:06:07.1234", "2021-03-04 05:06:07.12345", "1970-01-01 00:00:01.000001", "1582-10-10 10:10:10",
        "0400-02-29 01:02:03", "\\N"},
       {}},
      {"timestamp(0)", pgs_binary_type::timestamp,
       {"2021-03-04 12:34:56.5", "2021-03-04 12:34:56.499999", "2021-12-31 23:59:59.5", "9999-12-31 23:59:59.5",
        "2021-03-04", "0001-01-01 00:00:00.4"},
       {}},
      {"varchar(5)", pgs_binary_type::text,
       {"abcde", "", "ab\\tc", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "ab", "abcde   ", "\\\\\\\\\\\\", "\\N"},
       {{"abcdef", "22001"}, {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "22001"}}},
      {"text", pgs_binary_type::text,
       {"", "a\\tb\\\\c\\nd", "\\r\\b\\f\\v", "\\001\\177x", "\\x41\\x7e", "\\1\\12z", "\xe6\x97\xa5\xe6\x9c\xac",
        "line\\\\N", "\\\\x00ff", "NULL", " \\\\. ", "\\033[0m", "\\N"},
       {{"\xc3(", "22021"}, {"ok\xff", "22021"}}},
      {"bytea", pgs_binary_type::bytea, {"\\\\x", "\\\\x00ff10", "\\\\xDEADbeef", "\\N"}, {}},
  };
}

// Each test gets its own fixture object, and with it its own db_ and connection, so table names
// need to be unique only within one test.
class PgsCopyBinary : public testing::Test {
 protected:
  void SetUp() override {
    link_ = std::make_unique<pg_link>(pg_admin_conninfo(db_.name()));
    // A fatal failure in SetUp makes gtest skip the test body, so no statement runs on a dead
    // connection.
    ASSERT_TRUE(link_->ok()) << link_->error();
  }
  // The connection is closed before db_ is destroyed; PostgreSQL does not drop a database that
  // still has sessions in it.
  void TearDown() override { link_.reset(); }

  // The text COPY stream of (id, field) rows, numbered from `first`.
  static std::string text_stream(const std::vector<std::string>& fields, int first) {
    std::string data;
    // Fields go in unescaped because they are already in COPY text form. With first = 1, the field
    // "32767" at index 3 becomes the line "4", tab, "32767".
    for (std::size_t i = 0; i < fields.size(); ++i) data += std::to_string(first + i) + "\t" + fields[i] + "\n";
    return data;
  }
  // The binary COPY stream of the same rows; fails the test when the encoder refuses a field.
  static std::string binary_stream(const std::vector<std::string>& fields, int first, pgs_binary_type type,
                                   const std::string& column_type) {
    std::string data(pgs_binary_copy_header());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The row start announces two fields, id and v, and exactly two must follow, or the server
      // reads the rest of the stream out of step.
      pgs_append_binary_row_start(data, 2);
      // The id column is an integer, so its field must be encoded as int4; binary COPY does not
      // convert between integer widths.
      EXPECT_TRUE(pgs_append_binary_field(data, std::to_string(first + i), pgs_binary_type::int4));
      EXPECT_TRUE(pgs_append_binary_field(data, fields[i], type))
          << column_type << " field \"" << fields[i] << "\" is in the writer's form but was refused";
    }
    data += pgs_binary_copy_trailer();
    return data;
  }

  pg_scratch_db db_{"kt_copybin"};
  std::unique_ptr<pg_link> link_;
};

// Each case loads the same fields with the same ids into two tables of one column type, once as
// text and once as binary, and compares what the server reads back. The text table is the
// reference, so no expected values are written down. Refused fields follow, on the same tables.
TEST_F(PgsCopyBinary, ServerStoresFromEachBinaryFieldWhatItStoresFromItsText) {
  const std::vector<column_case> cases = column_cases();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const column_case& c = cases[n];
    SCOPED_TRACE(c.column_type);
    // The names use the case's index because a type such as "numeric(12,2)" cannot stand in an
    // unquoted name.
    const std::string as_text = "as_text_" + std::to_string(n);
    const std::string as_binary = "as_binary_" + std::to_string(n);
    link_->rows("CREATE TABLE " + as_text + " (id integer, v " + c.column_type + "); CREATE TABLE " + as_binary +
                " (id integer, v " + c.column_type + ")");

    // The catalogue's name of the column type maps to the binary type the case encodes with.
    const std::vector<std::string> data_type =
        link_->rows("SELECT data_type FROM information_schema.columns WHERE table_name = '" + as_text +
                    "' AND column_name = 'v'");
    ASSERT_EQ(data_type.size(), 1u);
    // information_schema gives the name without its modifier: varchar(5) appears as "character
    // varying" and numeric(12,2) as "numeric". The mapping therefore knows nothing of the limits,
    // which the server applies.
    EXPECT_EQ(pgs_binary_type_of(data_type[0]), c.binary_type) << data_type[0];

    // A refusal here leaves the reference table empty, so the test stops instead of comparing
    // nothing.
    ASSERT_EQ(link_->copy("COPY " + as_text + " FROM STDIN", text_stream(c.stored, 1)), "")
        << "the text COPY of the fields to store was refused";
    ASSERT_EQ(link_->copy("COPY " + as_binary + " FROM STDIN (FORMAT binary)",
                          binary_stream(c.stored, 1, c.binary_type, c.column_type)),
              "")
        << "the binary COPY of fields the text COPY stored was refused";

    // The send functions return the value's binary wire form, and hex makes it comparable as text.
    // Other types add no column.
    const std::string bits = c.binary_type == pgs_binary_type::float4   ? ", encode(float4send(v), 'hex')"
                             : c.binary_type == pgs_binary_type::float8 ? ", encode(float8send(v), 'hex')"
                                                                        : "";
    // IS NULL separates two samples of the text column that otherwise print alike: the string
    // gives "10|f|NULL" and the NULL mark gives "13|t|NULL".
    const std::string select = "SELECT id, v IS NULL, v::text" + bits + " FROM ";
    const std::vector<std::string> from_text = link_->rows(select + as_text + " ORDER BY id");
    const std::vector<std::string> from_binary = link_->rows(select + as_binary + " ORDER BY id");
    // Both sizes are asserted because the loop below indexes both vectors by the position in
    // c.stored.
    ASSERT_EQ(from_text.size(), c.stored.size());
    ASSERT_EQ(from_binary.size(), c.stored.size());
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(from_binary[i], from_text[i]) << "field \"" << c.stored[i] << "\"";
    }

    // A field the column refuses as text is refused as binary, with the same SQLSTATE.
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      const refused_field& r = c.refused[i];
      // Ids continue after the stored rows: numeric(12,2) stores 9 fields, so its refused ones get
      // ids 10 and 11.
      const int id = static_cast<int>(c.stored.size() + 1 + i);
      EXPECT_EQ(link_->copy("COPY " + as_text + " FROM STDIN", text_stream({r.field}, id)), r.sqlstate)
          << "text field \"" << r.field << "\"";
      EXPECT_EQ(link_->copy("COPY " + as_binary + " FROM STDIN (FORMAT binary)",
                            binary_stream({r.field}, id, c.binary_type, c.column_type)),
                r.sqlstate)
          << "binary field \"" << r.field << "\"";
    }
  }
}

// These cases need no server, only the encoder. A refusal does not mean the text is wrong:
// PostgreSQL reads "1e5" as a numeric and "infinity" as a timestamp, yet neither is in the form
// the encoder accepts.
TEST(PgsCopyBinaryFields, TextsNotInAStrictFormAreRefusedAndLeaveTheBufferAlone) {
  struct doubtful {
    pgs_binary_type type;
    std::string field;
  };
  using t = pgs_binary_type;
  // Several samples lie just past one that is stored above. For float4, 3.40282356e+38 still
  // rounds down to the largest finite value, while 3.4028236e+38 is past the halfway point and
  // overflows. The zero byte in the "nul" sample survives only because its length is given.
  const std::vector<doubtful> cases = {
      {t::numeric, "1e5"}, {t::numeric, "NaN"}, {t::numeric, "Infinity"}, {t::numeric, "-Infinity"},
      {t::numeric, ""}, {t::numeric, " 12"}, {t::numeric, "12 "}, {t::numeric, "1.2.3"}, {t::numeric, "-"},
      {t::numeric, "."}, {t::numeric, "-."}, {t::numeric, "+-1"}, {t::numeric, "1_000"}, {t::numeric, "0x10"},
      {t::numeric, "\xef\xbc\x91"}, {t::numeric, "1" + repeated('0', 1000)}, {t::numeric, "0." + repeated('1', 1001)},
      {t::numeric, "1\\0602"},
      {t::float8, "inf"}, {t::float8, "Infinity"}, {t::float8, "-infinity"}, {t::float8, "NaN"},
      {t::float8, "1e-400"}, {t::float8, "-1e-400"}, {t::float8, "1e400"}, {t::float8, "4.9e-324"},
      {t::float8, "2.2250738585072009e-308"}, {t::float8, "0x1p3"}, {t::float8, "1e"}, {t::float8, "e5"},
      {t::float8, "1e+"}, {t::float8, "."}, {t::float8, ""}, {t::float8, " 1"}, {t::float8, "1.5 "},
      {t::float8, "1,5"}, {t::float8, "--1"},
      {t::float4, "3.5e38"}, {t::float4, "3.4028236e+38"}, {t::float4, "1e-39"}, {t::float4, "1e-46"}, {t::float4, "nan"}, {t::float4, "-inf"},
      {t::int2, "99999"}, {t::int2, "32768"}, {t::int2, "-32769"}, {t::int2, "1.0"}, {t::int2, ""},
      {t::int2, "+"}, {t::int2, "-"}, {t::int2, "1e3"}, {t::int2, " 12"}, {t::int2, "12 "}, {t::int2, "0x10"},
      {t::int4, "2147483648"}, {t::int4, "-2147483649"}, {t::int4, "1_000"},
      {t::int8, "9223372036854775808"}, {t::int8, "-9223372036854775809"}, {t::int8, "99999999999999999999999"},
      {t::timestamp, "00:05:06"}, {t::timestamp, "10000-01-01"}, {t::timestamp, "0000-01-01"},
      {t::timestamp, "2021-02-29"}, {t::timestamp, "1900-02-29"}, {t::timestamp, "2021-13-01"},
      {t::timestamp, "2021-00-10"}, {t::timestamp, "2021-04-31"}, {t::timestamp, "2021-01-00"},
      {t::timestamp, "2021-03-04 24:00:00"}, {t::timestamp, "2021-03-04 12:60:00"},
      {t::timestamp, "2021-03-04 12:00:60"}, {t::timestamp, "2021-03-04 12:34:56.1234567"},
      {t::timestamp, "2021-03-04 12:34:56."}, {t::timestamp, "21-03-04"}, {t::timestamp, "2021-3-4"},
      {t::timestamp, "2021-03-04T12:34:56"}, {t::timestamp, "2021-03-04 12:34"},
      {t::timestamp, "2021-03-04 12:34:56+02"}, {t::timestamp, "2021-03-04  12:34:56"},
      {t::timestamp, "2021-03-04 "}, {t::timestamp, "infinity"}, {t::timestamp, "epoch"},
      {t::timestamp, "2021-03-04 BC"}, {t::timestamp, "2021/03/04"}, {t::timestamp, "-2021-03-04"},
      {t::date, "2021-02-29"}, {t::date, "today"}, {t::date, "2021-03-04 25:00:00"}, {t::date, ""},
      {t::text, "a\\"}, {t::text, "a\\qb"}, {t::text, "a\\."}, {t::text, "a\\Nb"}, {t::text, "\\000"},
      {t::text, "\\x00"}, {t::text, "\\351"}, {t::text, "\\xe9"}, {t::text, "\\x"}, {t::text, "\\xg"},
      {t::text, "raw\ttab"}, {t::text, "raw\nline"}, {t::text, "raw\rreturn"}, {t::text, std::string("nul\0", 4)},
      {t::bytea, "\\\\x0"}, {t::bytea, "\\\\xzz"}, {t::bytea, "\\x00"}, {t::bytea, "\\\\000"}, {t::bytea, "abc"},
      {t::bytea, ""}, {t::bytea, "\\\\X00"}, {t::bytea, "\\\\x00 ff"}, {t::bytea, "\\\\x\\\\x00"},
  };
  for (const doubtful& c : cases) {
    // The buffer starts with content so that both a partial append and a clearing would show. A
    // caller builds rows by appending to one buffer, where leftover bytes of a refused field would
    // corrupt the stream.
    std::string out = "kept";
    EXPECT_FALSE(pgs_append_binary_field(out, c.field, c.type))
        << "field \"" << c.field << "\" of type " << static_cast<int>(c.type);
    EXPECT_EQ(out, "kept") << "field \"" << c.field << "\" of type " << static_cast<int>(c.type);
  }
}

// The lookup is exact. PostgreSQL's short names such as "int4" and "varchar", and "Integer" with a
// capital, map to nothing, just like types that have no encoding here and the empty name.
TEST(PgsCopyBinaryFields, OnlyTheCatalogueNamesOfEncodedTypesMapToABinaryType) {
  for (const char* name : {"time without time zone", "timestamp with time zone", "interval", "boolean", "character",
                           "money", "USER-DEFINED", "ARRAY", "int4", "Integer", "timestamp", "varchar", ""}) {
    EXPECT_EQ(pgs_binary_type_of(name), std::nullopt) << name;
  }
}

}  // namespace
