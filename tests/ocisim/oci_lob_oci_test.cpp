// ocisim's LOB and date-time calls driven through the loaded client: LOB reads in pieces (UTF-16 units for
// CLOBs, bytes for BLOBs), alike for a value left in its table and one a view's query hands over, at any offset
// and across the pages of a long value; character set forms, empty and NULL LOBs, a locator whose row is gone,
// and date-time descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocisim/oci_test_client.h"

namespace {

const char* const schema = R"(
CREATE TABLE lobs (id NUMBER(4), c CLOB, nc NCLOB, b BLOB);
INSERT INTO lobs VALUES (1, 'abc😀defgh', N'ünï', HEXTORAW('00112233445566778899'));
INSERT INTO lobs VALUES (2, EMPTY_CLOB(), EMPTY_CLOB(), EMPTY_BLOB());
INSERT INTO lobs VALUES (3, NULL, NULL, NULL);
INSERT INTO lobs (id, c) VALUES (4, RPAD('a', 40000, 'b'));
INSERT INTO lobs (id, c) VALUES (5, RPAD(TO_CLOB('é'), 60000, '€😀x'));
INSERT INTO lobs (id, c, b) VALUES (6, 'gone', HEXTORAW('0102'));
CREATE VIEW lobs_v AS SELECT * FROM lobs;
CREATE TABLE dts (id NUMBER(4), d DATE, ts TIMESTAMP(9), tz TIMESTAMP(6) WITH TIME ZONE);
INSERT INTO dts VALUES (1, TO_DATE('2024-02-29 13:45:30', 'YYYY-MM-DD HH24:MI:SS'),
                        TO_TIMESTAMP('1999-12-31 23:59:59.123456789', 'YYYY-MM-DD HH24:MI:SS.FF9'),
                        TIMESTAMP '2020-06-01 08:00:00.5 +02:00');
INSERT INTO dts (id) VALUES (2);
)";

struct piece {
  ub4 amount;
  sword status;
  bool operator==(const piece& o) const { return amount == o.amount && status == o.status; }
};

class oci_lob_test : public oci_service_test {
 protected:
  static void SetUpTestSuite() { start_service("LOBS", schema); }
  void SetUp() override {
    oci_service_test::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(client_.fn.OCIDescriptorAlloc(client_.env, reinterpret_cast<void**>(&lob_), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
  }
  void TearDown() override { client_.fn.OCIDescriptorFree(lob_, OCI_DTYPE_LOB); }

  // Fetches one LOB column into lob_; returns the execute status.
  sword select_lob(const std::string& sql, ub2 dty, sb2* indicator) {
    OCIStmt* stmt = client_.prepare(sql);
    EXPECT_EQ(client_.define(stmt, 1, &lob_, sizeof lob_, dty, indicator), OCI_SUCCESS);
    return client_.execute(stmt, 1);
  }

  // Reads the whole LOB as the programs do: amount 0 in, the offset advanced by each amount, until 0 comes back.
  std::vector<piece> read_all(ub4 buffer_bytes, ub1 form, std::vector<unsigned char>& content) {
    std::vector<piece> pieces;
    std::vector<unsigned char> buffer(buffer_bytes);
    ub4 offset = 1;
    for (int guard = 0; guard < 100; ++guard) {
      ub4 amount = 0;
      sword status = client_.fn.OCILobRead(client_.svc, client_.err, lob_, &amount, offset, buffer.data(),
                                           buffer_bytes, nullptr, nullptr, 0, form);
      pieces.push_back({amount, status});
      if (status == OCI_ERROR || amount == 0) break;
      ub1 csform = 0;
      client_.fn.OCILobCharSetForm(client_.env, client_.err, lob_, &csform);
      std::size_t unit = csform == 0 ? 1 : 2;
      content.insert(content.end(), buffer.begin(), buffer.begin() + amount * unit);
      offset += amount;
    }
    return pieces;
  }

  OCILobLocator* lob_ = nullptr;
};

std::u16string as_text(const std::vector<unsigned char>& bytes) {
  return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

// A query of the table leaves its LOBs there and reads them piece by piece; one of the view hands over values
// its locators hold. Both must read alike.
const char* const k_sources[] = {" lobs ", " lobs_v "};

std::string from(const std::string& sql, const char* source) {
  const std::size_t at = sql.find(" lobs ");
  return at == std::string::npos ? sql : sql.substr(0, at) + source + sql.substr(at + 6);
}

bool high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

TEST_F(oci_lob_test, lobs_are_read_in_pieces_of_their_own_units) {
  struct {
    const char* label;
    const char* sql;
    ub2 dty;
    ub4 buffer_bytes;
    std::vector<piece> pieces;
  } cases[] = {
      // 10 UTF-16 units; 3 per piece, the second piece holding the whole surrogate pair.
      {"clob, 3 units a piece", "SELECT c FROM lobs WHERE id = 1", SQLT_CLOB, 6,
       {{3, OCI_NEED_DATA}, {3, OCI_NEED_DATA}, {3, OCI_NEED_DATA}, {1, OCI_SUCCESS}, {0, OCI_SUCCESS}}},
      // 4 units a piece would end the first inside the pair: it stops before it instead.
      {"clob, no piece ends inside a pair", "SELECT c FROM lobs WHERE id = 1", SQLT_CLOB, 8,
       {{3, OCI_NEED_DATA}, {4, OCI_NEED_DATA}, {3, OCI_SUCCESS}, {0, OCI_SUCCESS}}},
      {"clob longer than one 0x8000-byte piece", "SELECT c FROM lobs WHERE id = 4", SQLT_CLOB, 0x8000,
       {{16384, OCI_NEED_DATA}, {16384, OCI_NEED_DATA}, {7232, OCI_SUCCESS}, {0, OCI_SUCCESS}}},
      {"blob, 4 bytes a piece", "SELECT b FROM lobs WHERE id = 1", SQLT_BLOB, 4,
       {{4, OCI_NEED_DATA}, {4, OCI_NEED_DATA}, {2, OCI_SUCCESS}, {0, OCI_SUCCESS}}},
      {"empty clob", "SELECT c FROM lobs WHERE id = 2", SQLT_CLOB, 64, {{0, OCI_SUCCESS}}},
      {"empty blob", "SELECT b FROM lobs WHERE id = 2", SQLT_BLOB, 64, {{0, OCI_SUCCESS}}},
  };
  for (const char* source : k_sources)
  for (auto& c : cases) {
    SCOPED_TRACE(source);
    sb2 indicator = 99;
    ASSERT_EQ(select_lob(from(c.sql, source), c.dty, &indicator), OCI_SUCCESS) << c.label << ": " << client_.error().second;
    EXPECT_EQ(indicator, 0) << c.label;
    ub1 form = 0;
    ASSERT_EQ(client_.fn.OCILobCharSetForm(client_.env, client_.err, lob_, &form), OCI_SUCCESS) << c.label;
    EXPECT_EQ(form, c.dty == SQLT_CLOB ? SQLCS_IMPLICIT : 0) << c.label;
    std::vector<unsigned char> content;
    std::vector<piece> pieces = read_all(c.buffer_bytes, c.dty == SQLT_CLOB ? form : SQLCS_IMPLICIT, content);
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.label << ": " << client_.error().second;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].amount, c.pieces[i].amount) << c.label << ", piece " << i;
      EXPECT_EQ(pieces[i].status, c.pieces[i].status) << c.label << ", piece " << i;
    }
    std::string sql = c.sql;
    if (sql == "SELECT c FROM lobs WHERE id = 1") {
      EXPECT_EQ(as_text(content), u"abc😀defgh") << c.label;
    } else if (sql == "SELECT b FROM lobs WHERE id = 1") {
      EXPECT_EQ(content, (std::vector<unsigned char>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}))
          << c.label;
    } else if (sql == "SELECT c FROM lobs WHERE id = 4") {
      EXPECT_EQ(as_text(content), u"a" + std::u16string(39999, u'b')) << c.label;
    } else {
      EXPECT_TRUE(content.empty()) << c.label;
    }
  }
}

// The client's streamed read goes on from where the last piece ended: the calls after the first may pass the
// first offset again (as Oracle's own examples do) or any other, and still read each part once, in order.
TEST_F(oci_lob_test, a_streamed_read_continues_where_the_last_piece_ended) {
  struct {
    const char* label;
    const char* sql;
    ub2 dty;
    ub4 first_amount;  // 0: to the end; else the amount the caller asks for
    ub4 buffer_bytes;
    ub4 later_offset;  // what each call after the first names
    std::vector<piece> pieces;
    std::vector<unsigned char> content;
  } cases[] = {
      {"blob, every call names offset 1", "SELECT b FROM lobs WHERE id = 1", SQLT_BLOB, 0, 4, 1,
       {{4, OCI_NEED_DATA}, {4, OCI_NEED_DATA}, {2, OCI_SUCCESS}},
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}},
      {"blob, later calls name a wrong offset", "SELECT b FROM lobs WHERE id = 1", SQLT_BLOB, 0, 4, 9,
       {{4, OCI_NEED_DATA}, {4, OCI_NEED_DATA}, {2, OCI_SUCCESS}},
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}},
      // An amount larger than the buffer streams too, and stops at the amount.
      {"blob, 7 bytes asked through a 4-byte buffer", "SELECT b FROM lobs WHERE id = 1", SQLT_BLOB, 7, 4, 1,
       {{4, OCI_NEED_DATA}, {3, OCI_SUCCESS}},
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"clob, every call names offset 1", "SELECT c FROM lobs WHERE id = 1", SQLT_CLOB, 0, 8, 1,
       {{3, OCI_NEED_DATA}, {4, OCI_NEED_DATA}, {3, OCI_SUCCESS}},
       {}},
  };
  for (const char* source : k_sources)
  for (auto& c : cases) {
    SCOPED_TRACE(source);
    sb2 indicator = 0;
    ASSERT_EQ(select_lob(from(c.sql, source), c.dty, &indicator), OCI_SUCCESS) << c.label << ": " << client_.error().second;
    ub1 form = c.dty == SQLT_CLOB ? SQLCS_IMPLICIT : 0;
    std::size_t unit = c.dty == SQLT_CLOB ? 2 : 1;
    std::vector<unsigned char> buffer(c.buffer_bytes), content;
    std::vector<piece> pieces;
    ub4 amount = c.first_amount;
    ub4 offset = 1;
    for (int guard = 0; guard < 20; ++guard) {
      sword status = client_.fn.OCILobRead(client_.svc, client_.err, lob_, &amount, offset, buffer.data(),
                                           c.buffer_bytes, nullptr, nullptr, 0, form);
      pieces.push_back({amount, status});
      if (status != OCI_NEED_DATA) break;
      content.insert(content.end(), buffer.begin(), buffer.begin() + amount * unit);
      offset = c.later_offset;
    }
    if (pieces.back().status == OCI_SUCCESS)
      content.insert(content.end(), buffer.begin(), buffer.begin() + pieces.back().amount * unit);
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.label << ": " << client_.error().second;
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], c.pieces[i]) << c.label << ", piece " << i;
    if (c.dty == SQLT_CLOB) {
      EXPECT_EQ(as_text(content), u"abc😀defgh") << c.label;
    } else {
      EXPECT_EQ(content, c.content) << c.label;
    }
  }
}

// Reads that name their offset (each amount fits the buffer: one piece) go forward, back, into the middle of a
// surrogate pair and past the end.
TEST_F(oci_lob_test, reads_at_any_offset_give_the_units_there) {
  struct read {
    ub4 offset, amount;
    std::u16string text;
  };
  const read clob_reads[] = {{2, 3, u"bc\xD83D"}, {5, 1, u"\xDE00"}, {9, 2, u"gh"}, {4, 2, u"😀"},
                             {1, 10, u"abc😀defgh"}, {10, 5, u"h"}, {11, 1, u""}, {6, 1, u"d"}};
  const read blob_reads[] = {{3, 4, u"\x22\x33\x44\x55"}, {9, 5, u"\x88\x99"}, {1, 1, std::u16string(1, u'\0')}, {11, 1, u""}};
  for (const char* source : k_sources) {
    SCOPED_TRACE(source);
    for (const bool clob : {true, false}) {
      sb2 indicator = 0;
      ASSERT_EQ(select_lob(from(clob ? "SELECT c FROM lobs WHERE id = 1" : "SELECT b FROM lobs WHERE id = 1", source),
                           clob ? SQLT_CLOB : SQLT_BLOB, &indicator),
                OCI_SUCCESS)
          << client_.error().second;
      ub4 length = 0;
      ASSERT_EQ(client_.fn.OCILobGetLength(client_.svc, client_.err, lob_, &length), OCI_SUCCESS);
      EXPECT_EQ(length, 10u);
      for (const read& r : clob ? std::vector<read>(std::begin(clob_reads), std::end(clob_reads))
                                : std::vector<read>(std::begin(blob_reads), std::end(blob_reads))) {
        char16_t buffer[32] = {};
        ub4 amount = r.amount;
        ASSERT_EQ(client_.fn.OCILobRead(client_.svc, client_.err, lob_, &amount, r.offset, buffer, sizeof buffer,
                                        nullptr, nullptr, 0, SQLCS_IMPLICIT),
                  OCI_SUCCESS)
            << r.offset << ": " << client_.error().second;
        std::u16string got;
        if (clob) {
          got.assign(buffer, amount);
        } else {
          for (ub4 i = 0; i < amount; ++i) got += static_cast<char16_t>(reinterpret_cast<unsigned char*>(buffer)[i]);
        }
        EXPECT_EQ(got, r.text) << (clob ? "clob" : "blob") << " at " << r.offset;
      }
    }
  }
}

// A long CLOB of one-, two- and four-byte characters read in pieces: the stored UTF-8 is decoded page after page,
// a character cut by a page boundary included, and no piece but the last ends inside a surrogate pair.
TEST_F(oci_lob_test, a_long_clob_of_wide_characters_reads_whole_in_pieces) {
  std::u16string expected = u"é";
  const std::u16string pattern = u"€😀x";  // three characters, four UTF-16 units
  for (std::size_t i = 0; i < 59999; ++i) {
    const std::size_t at = i % 3;
    expected += at == 1 ? pattern.substr(1, 2) : pattern.substr(at == 0 ? 0 : 3, 1);
  }
  for (const char* source : k_sources) {
    SCOPED_TRACE(source);
    sb2 indicator = 0;
    ASSERT_EQ(select_lob(from("SELECT c FROM lobs WHERE id = 5", source), SQLT_CLOB, &indicator), OCI_SUCCESS)
        << client_.error().second;
    ub4 length = 0;
    ASSERT_EQ(client_.fn.OCILobGetLength(client_.svc, client_.err, lob_, &length), OCI_SUCCESS);
    EXPECT_EQ(length, expected.size());
    std::vector<unsigned char> content;
    const std::vector<piece> pieces = read_all(0x8000, SQLCS_IMPLICIT, content);
    ASSERT_EQ(pieces.back(), (piece{0, OCI_SUCCESS})) << client_.error().second;
    const std::u16string text = as_text(content);
    EXPECT_EQ(text, expected);
    std::size_t end = 0;
    for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
      EXPECT_GE(pieces[i].amount, 16383u) << "piece " << i;
      end += pieces[i].amount;
      ASSERT_LT(end, text.size());
      EXPECT_FALSE(high_surrogate(text[end - 1])) << "piece " << i << " ends inside a pair";
    }
  }
}

TEST_F(oci_lob_test, a_locator_whose_row_is_gone_reads_nothing_and_says_so) {
  sb2 indicator = 0;
  ASSERT_EQ(select_lob("SELECT b FROM lobs WHERE id = 6", SQLT_BLOB, &indicator), OCI_SUCCESS)
      << client_.error().second;
  ASSERT_EQ(client_.execute(client_.prepare("DELETE FROM lobs WHERE id = 6"), 1), OCI_SUCCESS) << client_.error().second;
  unsigned char buffer[8];
  ub4 amount = 0;
  EXPECT_EQ(client_.fn.OCILobRead(client_.svc, client_.err, lob_, &amount, 1, buffer, sizeof buffer, nullptr, nullptr,
                                  0, SQLCS_IMPLICIT),
            OCI_ERROR);
  EXPECT_EQ(client_.error().first, 22922);
}

TEST_F(oci_lob_test, a_national_clob_is_read_with_its_own_form) {
  sb2 indicator = 0;
  ASSERT_EQ(select_lob("SELECT nc FROM lobs WHERE id = 1", SQLT_CLOB, &indicator), OCI_SUCCESS)
      << client_.error().second;
  ub1 form = 0;
  ASSERT_EQ(client_.fn.OCILobCharSetForm(client_.env, client_.err, lob_, &form), OCI_SUCCESS);
  EXPECT_EQ(form, SQLCS_NCHAR);
  std::vector<unsigned char> content;
  std::vector<piece> wrong = read_all(64, SQLCS_IMPLICIT, content);
  EXPECT_EQ(wrong.front().status, OCI_ERROR);
  EXPECT_EQ(client_.error().first, 24806);
  content.clear();
  std::vector<piece> right = read_all(64, SQLCS_NCHAR, content);
  EXPECT_EQ(right.front(), (piece{3, OCI_SUCCESS}));
  EXPECT_EQ(as_text(content), u"ünï");
}

TEST_F(oci_lob_test, null_lobs_and_unfetched_locators) {
  sb2 indicator = 0;
  ASSERT_EQ(select_lob("SELECT b FROM lobs WHERE id = 3", SQLT_BLOB, &indicator), OCI_SUCCESS)
      << client_.error().second;
  EXPECT_EQ(indicator, -1);
  // The locator never received a value: reading it is refused, not answered with stale data.
  unsigned char buffer[8];
  ub4 amount = 0;
  EXPECT_EQ(client_.fn.OCILobRead(client_.svc, client_.err, lob_, &amount, 1, buffer, sizeof buffer, nullptr, nullptr,
                                  0, SQLCS_IMPLICIT),
            OCI_ERROR);
  EXPECT_EQ(client_.error().first, 22275);
  // A LOB column defined as the other LOB type is inconsistent.
  EXPECT_EQ(select_lob("SELECT c FROM lobs WHERE id = 1", SQLT_BLOB, &indicator), OCI_ERROR);
  EXPECT_EQ(client_.error().first, 932);
}

TEST_F(oci_lob_test, date_time_descriptors_hold_date_time_and_nanoseconds) {
  struct {
    const char* column;
    int year, month, day, hour, minute, second;
    ub4 nanos;
  } cases[] = {
      {"d", 2024, 2, 29, 13, 45, 30, 0},
      {"ts", 1999, 12, 31, 23, 59, 59, 123456789},
      {"tz", 2020, 6, 1, 8, 0, 0, 500000000},
  };
  for (auto& c : cases) {
    OCIDateTime* dt = nullptr;
    ASSERT_EQ(client_.fn.OCIDescriptorAlloc(client_.env, reinterpret_cast<void**>(&dt), OCI_DTYPE_TIMESTAMP, 0,
                                            nullptr),
              OCI_SUCCESS);
    OCIStmt* stmt = client_.prepare(std::string("SELECT ") + c.column + " FROM dts ORDER BY id");
    sb2 indicator = 99;
    ASSERT_EQ(client_.define(stmt, 1, &dt, sizeof dt, SQLT_TIMESTAMP, &indicator), OCI_SUCCESS);
    ASSERT_EQ(client_.execute(stmt, 1), OCI_SUCCESS) << c.column << ": " << client_.error().second;
    EXPECT_EQ(indicator, 0) << c.column;
    sb2 year = 0;
    ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
    ub4 nanos = 1;
    ASSERT_EQ(client_.fn.OCIDateTimeGetDate(client_.env, client_.err, dt, &year, &month, &day), OCI_SUCCESS);
    ASSERT_EQ(client_.fn.OCIDateTimeGetTime(client_.env, client_.err, dt, &hour, &minute, &second, &nanos), OCI_SUCCESS);
    EXPECT_EQ(year, c.year) << c.column;
    EXPECT_EQ(month, c.month) << c.column;
    EXPECT_EQ(day, c.day) << c.column;
    EXPECT_EQ(hour, c.hour) << c.column;
    EXPECT_EQ(minute, c.minute) << c.column;
    EXPECT_EQ(second, c.second) << c.column;
    EXPECT_EQ(nanos, c.nanos) << c.column;
    // The second row is NULL.
    EXPECT_EQ(client_.fetch(stmt), OCI_SUCCESS) << c.column;
    EXPECT_EQ(indicator, -1) << c.column;
    EXPECT_EQ(client_.fn.OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
  }
}

}  // namespace
