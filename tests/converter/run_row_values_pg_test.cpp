// The values of ordinary columns through a whole run, each row's fields refilled from the row before: whole
// numbers read as binary integers at the ends of their declared digits, exact decimals narrow and wider than 64
// bits, text beyond the BMP and with the characters COPY escapes, dates at the ends of the range, byte strings
// whose length changes from row to row, and NULL in every column, all landing exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/run_fixture.h"
#include "support/ocisim_suite.h"

using namespace run_test;

namespace {

const char* const k_source = R"sql(
CREATE TABLE ROWVALS (ID NUMBER(9) NOT NULL, I2 NUMBER(2), I4 NUMBER(4), I18 NUMBER(18), HUNDREDS NUMBER(4,-2),
  AMOUNT NUMBER(12,2), WIDE NUMBER(38,10), TXT VARCHAR2(40), D DATE, TS TIMESTAMP(6), R RAW(16),
  CONSTRAINT PK_ROWVALS PRIMARY KEY (ID));
INSERT INTO ROWVALS VALUES (1, 99, 9999, 999999999999999999, 999900, 9999999999.99,
  1234567890123456789012345678.0123456789, 'Grüße ''q'' \ naïve — ✓', TO_DATE('0001-01-01', 'YYYY-MM-DD'),
  TO_TIMESTAMP('9999-12-31 23:59:59.999999', 'YYYY-MM-DD HH24:MI:SS.FF6'), HEXTORAW('00FF'));
INSERT INTO ROWVALS VALUES (2, -99, -9999, -999999999999999999, -999900, -9999999999.99, -0.0000000001,
  '𝄞 clef 😀 end', TO_DATE('9999-12-31 23:59:59', 'YYYY-MM-DD HH24:MI:SS'),
  TO_TIMESTAMP('0001-01-01 00:00:00.000001', 'YYYY-MM-DD HH24:MI:SS.FF6'), HEXTORAW('DEADBEEF00112233445566778899AABB'));
INSERT INTO ROWVALS VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO ROWVALS VALUES (4, 0, 0, 0, 0, 0, 0, 'tab' || CHR(9) || 'nl' || CHR(10) || 'cr' || CHR(13) || 'bs\\',
  TO_DATE('2024-02-29 12:34:56', 'YYYY-MM-DD HH24:MI:SS'), TO_TIMESTAMP('2024-02-29 00:00:00', 'YYYY-MM-DD HH24:MI:SS'),
  HEXTORAW('01'));
INSERT INTO ROWVALS VALUES (5, 1, -1, 9223372036854775, 100, 0.01, 18446744073709551616, '''', NULL, NULL,
  HEXTORAW('0102030405060708090A0B0C0D0E0F10'));
)sql";

class run_row_values : public ocisim_suite<run_row_values> {
 public:
  static std::unique_ptr<ocisim_service> make_service() {
    return std::make_unique<ocisim_service>("ROWVALS", "KESTROVA", "pw", k_source);
  }
};

TEST_F(run_row_values, every_value_of_the_ordinary_kinds_lands_exactly) {
  destination_db dest;
  run_setup setup(*service_, dest, converter_policy::agent());
  setup.converter.selected.tables = {u"ROWVALS"};
  setup.converter.settings.mode = conversion_mode_of(0).value();
  setup.check_and_run();
  const run_record front = setup.front.record();
  EXPECT_TRUE(front.all_errors().empty()) << front.first_error();
  EXPECT_EQ(dest.rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'rowvals' "
                      "ORDER BY ordinal_position"),
            (std::vector<std::string>{"integer", "smallint", "smallint", "bigint", "integer", "numeric", "numeric",
                                      "character varying", "timestamp without time zone",
                                      "timestamp without time zone", "bytea"}));
  // Control characters shown by name, the bytes in hexadecimal: a value one byte off does not compare equal.
  EXPECT_EQ(
      dest.rows("SELECT id, i2, i4, i18, hundreds, amount, wide, "
                "replace(replace(replace(txt, E'\\t', '<tab>'), E'\\n', '<nl>'), E'\\r', '<cr>'), "
                "encode(convert_to(txt, 'UTF8'), 'hex'), d::text, ts::text, encode(r, 'hex') FROM rowvals ORDER BY id"),
      (std::vector<std::string>{
          "1|99|9999|999999999999999999|999900|9999999999.99|1234567890123456789012345678.0123456789|"
          "Grüße 'q' \\ naïve — ✓|4772c3bcc39f6520277127205c206e61c3af766520e2809420e29c93|"
          "0001-01-01 00:00:00|9999-12-31 23:59:59.999999|00ff",
          "2|-99|-9999|-999999999999999999|-999900|-9999999999.99|-0.0000000001|𝄞 clef 😀 end|"
          "f09d849e20636c656620f09f988020656e64|9999-12-31 23:59:59|0001-01-01 00:00:00.000001|"
          "deadbeef00112233445566778899aabb",
          "3|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
          "4|0|0|0|0|0.00|0.0000000000|tab<tab>nl<nl>cr<cr>bs\\\\|74616209" "6e6c0a63720d62735c5c|"
          "2024-02-29 12:34:56|2024-02-29 00:00:00|01",
          "5|1|-1|9223372036854775|100|0.01|18446744073709551616.0000000000|'|27|NULL|NULL|"
          "0102030405060708090a0b0c0d0e0f10"}));
}

}  // namespace
