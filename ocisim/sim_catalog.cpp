// The meta tables that hold the Oracle truth of a service, the catalogue views over them, and the describe
// of result columns (from the base column's Oracle type, or inferred for expressions).
#include <cctype>

#include "sim_engine.h"
#include "sim_translate.h"

namespace ocisim {

void engine::create_schema(sqlite3* db) {
  static const char* ddl = R"sql(
BEGIN;
CREATE TABLE "oci$meta" (KEY PRIMARY KEY, VALUE);
INSERT INTO "oci$meta" VALUES ('BANNER', 'Oracle Database 11g Enterprise Edition Release 11.2.0.1.0 - 64bit Production');
INSERT INTO "oci$meta" VALUES ('NEXT_ID', 1);
CREATE TABLE "oci$users" (USERNAME PRIMARY KEY, PASSWORD_HASH, SALT, ACCOUNT_STATUS);
CREATE TABLE "oci$tables" (TABLE_NAME PRIMARY KEY, TEMPORARY, NESTED, IOT_TYPE);
CREATE TABLE "oci$columns" (TABLE_NAME, COLUMN_ID, COLUMN_NAME, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE,
  CHAR_USED, CHAR_LENGTH, NULLABLE, DATA_DEFAULT, PRIMARY KEY (TABLE_NAME, COLUMN_NAME));
CREATE TABLE "oci$constraints" (CONSTRAINT_NAME PRIMARY KEY, CONSTRAINT_TYPE, TABLE_NAME, R_CONSTRAINT_NAME, DELETE_RULE,
  SEARCH_CONDITION, GENERATED, STATUS, VALIDATED, INDEX_NAME);
CREATE TABLE "oci$identity" (TABLE_NAME, COLUMN_NAME, GENERATION_TYPE, SEQUENCE_NAME, PRIMARY KEY (TABLE_NAME, COLUMN_NAME));
CREATE TABLE "oci$cons_columns" (CONSTRAINT_NAME, TABLE_NAME, COLUMN_NAME, POSITION);
CREATE TABLE "oci$indexes" (INDEX_NAME PRIMARY KEY, TABLE_NAME, UNIQUENESS, GENERATED);
CREATE TABLE "oci$ind_columns" (INDEX_NAME, TABLE_NAME, COLUMN_NAME, COLUMN_POSITION, DESCEND, COLUMN_EXPRESSION);
CREATE TABLE "oci$views" (VIEW_NAME PRIMARY KEY, TEXT);
CREATE TABLE "oci$faults" (MATCH, PHASE, AFTER_ROWS, ORA_CODE, MESSAGE);
CREATE TABLE "oci$sequences" (SEQUENCE_NAME PRIMARY KEY, INCREMENT_BY, LAST_NUMBER, MAX_VALUE);
CREATE TABLE "oci$triggers" (TRIGGER_NAME PRIMARY KEY, TABLE_NAME, COLUMN_NAME, SEQUENCE_NAME, STATUS);
CREATE VIEW USER_TABLES AS SELECT TABLE_NAME, TEMPORARY, NESTED, IOT_TYPE FROM "oci$tables";
CREATE VIEW ALL_TABLES AS SELECT m.VALUE AS OWNER, t.TABLE_NAME, t.TEMPORARY, t.NESTED, t.IOT_TYPE
  FROM "oci$tables" t, "oci$meta" m WHERE m.KEY = 'OWNER';
CREATE VIEW USER_TAB_COLUMNS AS SELECT c.TABLE_NAME, c.COLUMN_NAME, c.DATA_TYPE, c.DATA_LENGTH, c.DATA_PRECISION, c.DATA_SCALE,
  c.NULLABLE, c.COLUMN_ID, c.DATA_DEFAULT, c.CHAR_LENGTH, c.CHAR_USED,
  CASE WHEN i.COLUMN_NAME IS NULL THEN 'NO' ELSE 'YES' END AS IDENTITY_COLUMN
  FROM "oci$columns" c LEFT JOIN "oci$identity" i ON i.TABLE_NAME = c.TABLE_NAME AND i.COLUMN_NAME = c.COLUMN_NAME;
CREATE VIEW USER_TAB_IDENTITY_COLS AS SELECT TABLE_NAME, COLUMN_NAME, GENERATION_TYPE, SEQUENCE_NAME FROM "oci$identity";
CREATE VIEW ALL_TAB_COLUMNS AS SELECT m.VALUE AS OWNER, c.TABLE_NAME, c.COLUMN_NAME, c.DATA_TYPE, c.DATA_LENGTH, c.DATA_PRECISION,
  c.DATA_SCALE, c.NULLABLE, c.COLUMN_ID, c.DATA_DEFAULT, c.CHAR_LENGTH, c.CHAR_USED FROM "oci$columns" c, "oci$meta" m WHERE m.KEY = 'OWNER';
CREATE VIEW USER_CONSTRAINTS AS SELECT CONSTRAINT_NAME, CONSTRAINT_TYPE, TABLE_NAME, R_CONSTRAINT_NAME, DELETE_RULE,
  SEARCH_CONDITION, GENERATED, STATUS, VALIDATED, INDEX_NAME FROM "oci$constraints";
CREATE VIEW USER_CONS_COLUMNS AS SELECT CONSTRAINT_NAME, TABLE_NAME, COLUMN_NAME, POSITION FROM "oci$cons_columns";
CREATE VIEW USER_INDEXES AS SELECT INDEX_NAME, TABLE_NAME, UNIQUENESS, GENERATED FROM "oci$indexes";
CREATE VIEW USER_IND_COLUMNS AS SELECT INDEX_NAME, TABLE_NAME, COLUMN_NAME, COLUMN_POSITION, DESCEND FROM "oci$ind_columns";
CREATE VIEW USER_IND_EXPRESSIONS AS SELECT INDEX_NAME, TABLE_NAME, COLUMN_EXPRESSION, COLUMN_POSITION FROM "oci$ind_columns"
  WHERE COLUMN_EXPRESSION IS NOT NULL;
CREATE VIEW USER_VIEWS AS SELECT VIEW_NAME, TEXT FROM "oci$views";
CREATE VIEW USER_SEQUENCES AS SELECT SEQUENCE_NAME, INCREMENT_BY, LAST_NUMBER FROM "oci$sequences";
CREATE VIEW USER_TRIGGERS AS SELECT TRIGGER_NAME, TABLE_NAME, STATUS FROM "oci$triggers";
CREATE VIEW "V$VERSION" AS SELECT VALUE AS BANNER FROM "oci$meta" WHERE KEY = 'BANNER';
CREATE VIEW DUAL AS SELECT 'X' AS DUMMY;
COMMIT;
)sql";
  char* err = nullptr;
  if (sqlite3_exec(db, ddl, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw sim_error{1501, ora_text(1501, "CREATE DATABASE failed: " + msg)};
  }
}

namespace {

oracle_type varchar2(int n) {
  oracle_type t;
  t.family = type_family::text;
  t.data_type = "VARCHAR2";
  t.length = t.char_length = n;
  return t;
}

oracle_type plain_number() {
  oracle_type t;
  t.family = type_family::number;
  t.data_type = "NUMBER";
  t.length = 22;
  return t;
}

oracle_type long_text() {
  oracle_type t;
  t.family = type_family::long_text;
  t.data_type = "LONG";
  return t;
}

// The describe of a column of a meta table, as Oracle describes the catalogue column behind it.
result_column meta_column(const std::string& column) {
  result_column r;
  r.name = column;
  if (column == "DATA_DEFAULT" || column == "TEXT" || column == "SEARCH_CONDITION" || column == "COLUMN_EXPRESSION")
    r.type = long_text();
  else if (column == "DATA_LENGTH" || column == "DATA_PRECISION" || column == "DATA_SCALE" || column == "COLUMN_ID" ||
           column == "POSITION" || column == "COLUMN_POSITION" || column == "CHAR_LENGTH")
    r.type = plain_number();
  else if (column == "VALUE") r.type = varchar2(128);  // OWNER and BANNER come from the meta table
  else if (column == "NULLABLE" || column == "TEMPORARY" || column == "CHAR_USED" || column == "CONSTRAINT_TYPE")
    r.type = varchar2(1);
  else if (column == "STATUS" || column == "VALIDATED" || column == "GENERATED" || column == "GENERATION_TYPE")
    r.type = varchar2(14);
  else if (column == "UNIQUENESS" || column == "NESTED" || column == "DESCEND" || column == "DELETE_RULE" || column == "IOT_TYPE")
    r.type = varchar2(12);
  else r.type = varchar2(128);  // names, and DATA_TYPE
  return r;
}

}  // namespace

std::vector<result_column> engine::describe(sqlite3_stmt* stmt, const std::vector<cell>* first_row) {
  std::vector<result_column> out;
  int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) {
    result_column r;
    const char* name = sqlite3_column_name(stmt, i);
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    std::string nm = name ? name : "";
    bool done = false;
    if (table && origin) {
      std::string tb = table, og = origin;
      if (tb.rfind("oci$", 0) == 0) {
        r = meta_column(og);
        if (og == "VALUE" && nm == "BANNER") r.type = varchar2(80);
        done = true;
      } else {
        try {
          const column_meta& m = table_column(tb, og);
          r.type = m.type;
          r.nullable = m.nullable;
          done = true;
        } catch (const sim_error&) {
        }
      }
    }
    if (!done) {
      r.expression = true;
      // An expression: its type follows the value of the first row.
      cell::kind k = first_row && static_cast<std::size_t>(i) < first_row->size() ? (*first_row)[static_cast<std::size_t>(i)].type : cell::kind::null;
      if (k == cell::kind::integer || k == cell::kind::real) r.type = plain_number();
      else if (k == cell::kind::blob) { r.type.family = type_family::raw; r.type.data_type = "RAW"; r.type.length = 2000; }
      else if (k == cell::kind::text && (*first_row)[static_cast<std::size_t>(i)].text.size() > 4000) {
        r.type.family = type_family::clob;  // longer than any VARCHAR2: only a CLOB holds it
        r.type.data_type = "CLOB";
        r.type.length = 4000;
      }
      else r.type = varchar2(4000);
    }
    r.name = nm;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace ocisim
