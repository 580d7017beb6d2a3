// Oracle as a destination through ocisim: tables created by the database, rows written by append_record and by
// the batch inserter and read back by the reader, large objects seen from a second session, NULL into NOT NULL,
// update by key, views and foreign keys.
#include <gtest/gtest.h>

#include <memory>

#include "ocisim/oci_test_client.h"
#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_array_insert.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_query_results.h"
#include "oracle/ora_stmt.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "support/text.h"

namespace {

struct columns {
  std::vector<std::unique_ptr<t_ftd>> owned;
  udb_schema schema;
  udb_indexes indexes;

  t_ftd& add(const char16_t* name, VARTYPE vartype, int size, int reserved = 0, bool not_null = false) {
    auto d = std::make_unique<t_ftd>();
    d->name = name;
    d->vartype = vartype;
    d->size = size;
    d->reserved = reserved;
    d->b_not_null = not_null;
    owned.push_back(std::move(d));
    schema.push_back(owned.back().get());
    return *owned.back();
  }
};

// One column of every kind the writer handles.
columns every_kind() {
  columns c;
  c.add(u"ID", VT_I4, 0, 0, true);
  c.add(u"NAME", VT_BSTR, 40);
  c.add(u"NOTE", VT_BSTR, 0);  // CLOB
  c.add(u"DATA", VT_BLOB, 0);  // BLOB
  c.add(u"TAG", VT_BLOB, 16);  // RAW(16)
  c.add(u"DAY", VT_DATE, 0, t_ftd::date_column);
  c.add(u"AT", VT_DATE, 0, t_ftd::date_column);
  c.add(u"CLOCK", VT_DATE, 0, t_ftd::date_column);
  c.add(u"BIG", VT_DECIMAL, 0, t_ftd::decimal_reserved(38, 0));
  c.add(u"RATIO", VT_R8, 0);
  c.indexes.emplace_back(u"PK_KINDS", true, true, std::vector<std::u16string>{u"ID"});
  return c;
}

std::u16string long_text() {
  std::u16string text;
  const std::u16string piece = u"Grüße, €uro ÅÄÖ ";
  while (text.size() < 100000) text += piece;
  text.resize(100000);
  return text;
}

std::vector<unsigned char> blob_bytes() {
  std::vector<unsigned char> bytes(2 * 1024 * 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// A record of every kind; `nulls` leaves the optional fields NULL. Fields come in another order than the columns.
void fill(udb_record& r, int id, bool nulls) {
  auto add = [&](const char16_t* name, const ole_variant& value) { r.add(std::make_unique<udb_field>(name, 0, value)); };
  static const std::u16string text = long_text();
  static const std::vector<unsigned char> bytes = blob_bytes();
  const unsigned char tag[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
  add(u"RATIO", nulls ? ole_variant() : ole_variant(0.5));
  add(u"ID", ole_variant(id));
  add(u"NAME", nulls ? ole_variant() : ole_variant(u"Ünïcödé name"));
  add(u"NOTE", nulls ? ole_variant() : ole_variant(text));
  add(u"DATA", nulls ? ole_variant() : ole_variant(bytes.size(), bytes.data()));
  add(u"TAG", nulls ? ole_variant() : ole_variant(sizeof tag, tag));
  add(u"DAY", nulls ? ole_variant() : ole_variant::from_wstring(u"2019-12-31", VT_DATE));
  add(u"AT", nulls ? ole_variant() : ole_variant::from_wstring(u"2019-12-31 10:20:30", VT_DATE));
  add(u"CLOCK", nulls ? ole_variant() : ole_variant::from_wstring(u"10:20:30", VT_DATE));
  add(u"BIG", nulls ? ole_variant() : ole_variant::from_wstring(u"12345678901234567890123456789012345678", VT_DECIMAL));
}

std::vector<std::string> expected_row(int id, bool nulls) {
  // A NULL for a large object leaves the empty one its INSERT put there.
  if (nulls) return {std::to_string(id), "NULL", "", "x''", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"};
  std::string hex = "x'";
  static const char digits[] = "0123456789ABCDEF";
  for (unsigned char b : blob_bytes()) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  hex += "'";
  return {std::to_string(id), "Ünïcödé name", narrow(long_text()), hex, "x'000102030405060708090A0B0C0D0EFF'",
          "2019-12-31", "2019-12-31 10:20:30", "~10:20:30", "12345678901234567890123456789012345678", "0.5"};
}

void expect_rows(ora_database& db, const std::u16string& table, const std::vector<std::vector<std::string>>& expected) {
  auto rows = db.get_table(table, 1);
  const auto read = read_rows(*rows);
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t r = 0; r < read.size(); ++r) {
    ASSERT_EQ(read[r].size(), expected[r].size());
    for (std::size_t c = 0; c < read[r].size(); ++c) {
      if (expected[r][c].starts_with("~")) {
        // A time alone lands on some day: only its time is compared.
        ASSERT_GE(read[r][c].size(), 8u);
        EXPECT_EQ(read[r][c].substr(read[r][c].size() - 8), expected[r][c].substr(1)) << "row " << r;
        continue;
      }
      EXPECT_EQ(read[r][c], expected[r][c]) << "row " << r << " column " << c;
    }
  }
}

int count(ora_engine& engine, const std::u16string& sql) { return engine.select_count(sql); }

TEST(ora_destination, rows_of_every_kind_round_trip_through_append_record) {
  ocisim_service service("DEST", "KESTROVA", "pw");
  oracle_session session(service);
  columns c = every_kind();
  auto table = session.db->create_table(u"KINDS", c.schema, c.indexes);
  ASSERT_NE(table, nullptr);
  for (int id : {1, 2, 3}) {
    udb_record r;
    fill(r, id, id == 2);
    table->append_record(r);
  }
  EXPECT_EQ(table->record_count, 3);
  expect_rows(*session.db, u"KINDS", {expected_row(1, false), expected_row(2, true), expected_row(3, false)});

  // A second session sees both rows' large objects whole: each row's writes were committed.
  oci_test_client other;
  ASSERT_EQ(other.connect(service.connect_text(), service.user(), service.password()), OCI_SUCCESS);
  OCIStmt* stmt = other.prepare("SELECT COUNT(*) FROM KINDS WHERE LENGTH(NOTE) = 100000 AND LENGTH(DATA) = 2097152");
  int whole = 0;
  ASSERT_EQ(other.define(stmt, 1, &whole, sizeof whole, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(other.execute(stmt, 1), OCI_SUCCESS);
  EXPECT_EQ(whole, 2);
}

TEST(ora_destination, the_batch_inserter_writes_the_same_rows) {
  ocisim_service service("BATCH", "KESTROVA", "pw");
  oracle_session session(service);
  columns c = every_kind();
  auto created = session.db->create_table(u"KINDS", c.schema, c.indexes);
  auto* table = dynamic_cast<ora_table*>(created.get());
  ASSERT_NE(table, nullptr);
  table->set_array_insert(std::make_unique<ora_array_insert>(*table));
  for (int id : {1, 2, 3}) {
    udb_record r;
    fill(r, id, id == 2);
    table->array_insert()->add(r);
  }
  EXPECT_EQ(count(*session.engine, u"SELECT COUNT(*) FROM KINDS"), 0);  // nothing sent before the flush
  table->array_insert()->flush();
  EXPECT_EQ(table->array_insert()->buffered(), 0u);
  expect_rows(*session.db, u"KINDS", {expected_row(1, false), expected_row(2, true), expected_row(3, false)});

  // A failing flush is reported to the caller; in destruction it is only logged.
  udb_record duplicate;
  fill(duplicate, 1, true);
  table->array_insert()->add(duplicate);
  EXPECT_THROW(table->array_insert()->flush(), ora_exception);
  table->array_insert()->add(duplicate);
  EXPECT_NO_THROW(table->set_array_insert(nullptr));
}

TEST(ora_destination, null_into_a_not_null_column_relaxes_it_without_changing_its_type) {
  ocisim_service service("NULLS", "KESTROVA", "pw");
  oracle_session session(service);
  columns c;
  c.add(u"ID", VT_I4, 0, 0, true);
  c.add(u"NAME", VT_BSTR, 20, 0, true);
  c.add(u"DAY", VT_DATE, 0, t_ftd::date_column, true);
  c.indexes.emplace_back(u"PK_N", true, true, std::vector<std::u16string>{u"ID"});
  auto table = session.db->create_table(u"N", c.schema, c.indexes);
  udb_record r;
  r.add(std::make_unique<udb_field>(u"ID", 0, ole_variant(1)));
  r.add(std::make_unique<udb_field>(u"NAME", 0, ole_variant()));
  r.add(std::make_unique<udb_field>(u"DAY", 0, ole_variant()));
  table->append_record(r);
  ora_engine& e = *session.engine;
  EXPECT_EQ(count(e, u"SELECT COUNT(*) FROM USER_TAB_COLUMNS WHERE TABLE_NAME = 'N' AND NULLABLE = 'Y' AND "
                     u"((COLUMN_NAME = 'DAY' AND DATA_TYPE = 'DATE') OR (COLUMN_NAME = 'NAME' AND DATA_TYPE = 'NVARCHAR2'))"),
            2);
  // A NULL key is written as NULL and refused by the server.
  udb_record keyless;
  keyless.add(std::make_unique<udb_field>(u"ID", 0, ole_variant()));
  keyless.add(std::make_unique<udb_field>(u"NAME", 0, ole_variant(u"x")));
  keyless.add(std::make_unique<udb_field>(u"DAY", 0, ole_variant()));
  try {
    table->append_record(keyless);
    FAIL() << "accepted";
  } catch (const ora_exception& ex) {
    EXPECT_EQ(ex.ora_number(), 1400);
  }
  // A record lacking a column writes nothing.
  udb_record short_record;
  short_record.add(std::make_unique<udb_field>(u"NOPE", 0, ole_variant(1)));
  try {
    table->append_record(short_record);
    FAIL() << "accepted";
  } catch (const tk_exception& ex) {
    EXPECT_EQ(ex.message(), "The structure of data source does not conform to the destination table.");
    EXPECT_EQ(ex.level(), 0);
  }
}

TEST(ora_destination, an_update_by_key_changes_exactly_that_row) {
  ocisim_service service("UPD", "KESTROVA", "pw");
  oracle_session session(service);
  columns c;
  c.add(u"Id", VT_I4, 0, 0, true);
  c.add(u"Name", VT_BSTR, 20);
  c.indexes.emplace_back(u"PK_U", true, true, std::vector<std::u16string>{u"Id"});
  auto table = session.db->create_table(u"Upd", c.schema, c.indexes);
  for (int id : {1, 2}) {
    udb_record r;
    r.add(std::make_unique<udb_field>(u"Id", 0, ole_variant(id)));
    r.add(std::make_unique<udb_field>(u"Name", 0, ole_variant(u"old")));
    table->append_record(r);
  }
  auto keyed = session.db->get_table(u"Upd", 1);
  udb_record change;
  // The record spells the names in another case: the schema's spelling is written.
  change.add(std::make_unique<udb_field>(u"NAME", 0, ole_variant(u"new")));
  change.add(std::make_unique<udb_field>(u"ID", 0, ole_variant(2)));
  keyed->update(change);
  expect_rows(*session.db, u"Upd", {{"1", "old"}, {"2", "new"}});
}

TEST(ora_destination, views_and_foreign_keys) {
  ocisim_service service("REL", "KESTROVA", "pw");
  oracle_session session(service);
  ora_database& db = *session.db;
  std::vector<std::string> reported;
  db.report_error = [&](const std::u16string& context, const tk_exception& e) {
    reported.push_back(narrow(context) + ": " + e.message());
  };
  columns parent;
  parent.add(u"ID", VT_I4, 0, 0, true);
  parent.add(u"CODE", VT_I4, 0, 0, true);
  parent.indexes.emplace_back(u"PK_P", true, true, std::vector<std::u16string>{u"ID"});
  db.create_table(u"P", parent.schema, parent.indexes);
  columns child;
  child.add(u"ID", VT_I4, 0, 0, true);
  child.add(u"PID", VT_I4, 0);
  child.add(u"PCODE", VT_I4, 0);
  db.create_table(u"C", child.schema, child.indexes);

  udb_relationships keys;
  keys.emplace_back(u"FK_C_P", u"PK_P", u"C", u"P", std::vector<std::u16string>{u"PID"}, std::vector<std::u16string>{u"ID"},
                    u"ON DELETE CASCADE");
  keys.emplace_back(u"FK_C_CODE", u"", u"C", u"P", std::vector<std::u16string>{u"PCODE"},
                    std::vector<std::u16string>{u"CODE"}, u"ON DELETE NO ACTION");
  keys.emplace_back(u"FK_C_CODE2", u"", u"C", u"P", std::vector<std::u16string>{u"ID"},
                    std::vector<std::u16string>{u"CODE"}, u"");
  keys.emplace_back(u"FK_MISSING", u"", u"C", u"NOSUCH", std::vector<std::u16string>{u"PID"},
                    std::vector<std::u16string>{u"ID"}, u"");
  keys.emplace_back(u"FK_BAD", u"", u"C", u"P", std::vector<std::u16string>{u"NOPE"}, std::vector<std::u16string>{u"ID"}, u"");
  db.create_relationships(keys);
  ora_engine& e = *session.engine;
  // CODE got its unique key once (P_UI); the second key onto it found it.
  EXPECT_EQ(count(e, u"SELECT COUNT(*) FROM USER_CONSTRAINTS WHERE TABLE_NAME = 'P' AND CONSTRAINT_TYPE = 'U' AND "
                     u"CONSTRAINT_NAME = 'P_UI'"),
            1);
  EXPECT_EQ(count(e, u"SELECT COUNT(*) FROM USER_CONSTRAINTS WHERE TABLE_NAME = 'C' AND CONSTRAINT_TYPE = 'R'"), 3);
  EXPECT_EQ(count(e, u"SELECT COUNT(*) FROM USER_CONSTRAINTS WHERE TABLE_NAME = 'C' AND DELETE_RULE = 'CASCADE'"), 1);
  EXPECT_EQ(reported, (std::vector<std::string>{"Foreign key 'FK_BAD': Can't create foreign key."}));

  udb_views_map views;
  views[u"V_OK"] = u"select ID, CODE from [P];";
  views[u"2024_SALES"] = u"SELECT DISTINCTROW ID FROM P";
  views[u"V_DELETE"] = u"DELETE FROM P";
  views[u"V_BAD"] = u"select NOPE from P";
  db.create_views(views);
  EXPECT_EQ(count(e, u"SELECT COUNT(*) FROM SYS.USER_VIEWS WHERE VIEW_NAME IN ('V_OK', 'A2024_SALES')"), 2);
  EXPECT_EQ(count(e, u"SELECT COUNT(*) FROM SYS.USER_VIEWS"), 2);
  EXPECT_EQ(narrow(db.names_map.get_tn_mapped_name(u"2024_SALES", true)), "A2024_SALES");
  EXPECT_EQ(reported.back(), "View 'V_BAD': Can't create view.");
  EXPECT_EQ(narrow(db.refine_view_in(u"SELECT DISTINCTROW [ID] FROM [EMP];")), "SELECT  \"ID\" FROM \"EMP\" ");

  db.mode = 8;
  db.create_relationships(keys);  // append mode: nothing
  EXPECT_EQ(count(e, u"SELECT COUNT(*) FROM USER_CONSTRAINTS WHERE TABLE_NAME = 'C' AND CONSTRAINT_TYPE = 'R'"), 3);
}

TEST(ora_destination, ocisim_writes_large_objects_in_pieces_and_binds_by_position) {
  ocisim_service service("PIECES", "KESTROVA", "pw", "CREATE TABLE L (ID NUMBER(5), DOC CLOB, BIN BLOB);");
  oracle_session session(service);
  ora_engine& e = *session.engine;
  const oci_functions& f = e.oci();
  {
    ora_stmt insert;
    e.check_err(insert.prepare(u"INSERT INTO L (ID, DOC, BIN) VALUES (:1, EMPTY_CLOB(), :2)"));
    int ids[2] = {7, 8};
    unsigned char bins[2][2] = {{1, 2}, {3, 4}};
    OCIBind* b1 = nullptr;
    OCIBind* b2 = nullptr;
    e.check_err(f.OCIBindByPos(insert.get(), &b1, e.err(), 1, ids, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr, 0,
                               nullptr, OCI_DEFAULT));
    e.check_err(f.OCIBindByPos(insert.get(), &b2, e.err(), 2, bins, 2, SQLT_BIN, nullptr, nullptr, nullptr, 0, nullptr,
                               OCI_DEFAULT));
    e.check_err(f.OCIStmtExecute(e.svc(), insert.get(), e.err(), 2, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS));
  }
  OCILobLocator* lob = nullptr;
  e.check_err(f.OCIDescriptorAlloc(e.env(), reinterpret_cast<void**>(&lob), OCI_DTYPE_LOB, 0, nullptr));
  {
    ora_stmt select;
    e.check_err(select.prepare(u"SELECT DOC FROM L WHERE ROWID = (SELECT ROWID FROM L WHERE ID = 8) FOR UPDATE"));
    OCIDefine* define = nullptr;
    e.check_err(f.OCIDefineByPos(select.get(), &define, e.err(), 1, &lob, -1, SQLT_CLOB, nullptr, nullptr, nullptr,
                                 OCI_DEFAULT));
    e.check_err(f.OCIStmtExecute(e.svc(), select.get(), e.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT));
    // Not selected by a ROWID literal: the locator cannot be written.
    ub4 amount = 1;
    char16_t x = u'x';
    EXPECT_EQ(f.OCILobWrite(e.svc(), e.err(), lob, &amount, 1, &x, 2, OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_ERROR);
  }
  std::u16string rowid;
  {
    ora_query_results rows(1, u"SELECT ROWID FROM L WHERE ID = 8");
    const udb_record* row = rows.is_eof() ? nullptr : rows.get_item();
    if (row != nullptr) rowid = (*row)[0]->to_wstring();
  }
  ASSERT_EQ(rowid.size(), 18u);
  {
    ora_stmt select;
    e.check_err(select.prepare(u"SELECT DOC FROM L WHERE ROWID = '" + rowid + u"' FOR UPDATE"));
    OCIDefine* define = nullptr;
    e.check_err(f.OCIDefineByPos(select.get(), &define, e.err(), 1, &lob, -1, SQLT_CLOB, nullptr, nullptr, nullptr,
                                 OCI_DEFAULT));
    e.check_err(f.OCIStmtExecute(e.svc(), select.get(), e.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT));
    std::u16string pieces[3] = {u"ab", u"cd€", u"𝄞"};
    ub4 amount = 0;
    EXPECT_EQ(f.OCILobWrite(e.svc(), e.err(), lob, &amount, 1, pieces[0].data(), 4, OCI_FIRST_PIECE, nullptr, nullptr, 0,
                            SQLCS_IMPLICIT),
              OCI_NEED_DATA);
    EXPECT_EQ(f.OCILobWrite(e.svc(), e.err(), lob, &amount, 1, pieces[1].data(), 6, OCI_NEXT_PIECE, nullptr, nullptr, 0,
                            SQLCS_IMPLICIT),
              OCI_NEED_DATA);
    EXPECT_EQ(f.OCILobWrite(e.svc(), e.err(), lob, &amount, 1, pieces[2].data(), 4, OCI_LAST_PIECE, nullptr, nullptr, 0,
                            SQLCS_IMPLICIT),
              OCI_SUCCESS);
    EXPECT_EQ(amount, 7u);  // UTF-16 units
    e.check_err(f.OCITransCommit(e.svc(), e.err(), OCI_DEFAULT));
  }
  f.OCIDescriptorFree(lob, OCI_DTYPE_LOB);
  session.db->table_names.push_back(u"L");
  expect_rows(*session.db, u"L", {{"7", "", "x'0102'"}, {"8", "abcd€𝄞", "x'0304'"}});
}

}  // namespace
