// The table builders of the Oracle writer against ocisim: table, sequence, trigger and keys really created and
// read back by the reader, sequence naming, the privilege failure, and the index errors passed over.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_indexes_initializer.h"
#include "oracle/ora_schema_initializer.h"
#include "oracle/ora_stmt.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "support/text.h"
#include "support/test_env.h"

namespace {

// The classic 30-byte identifier limit of an older server, which every name the Oracle writer makes keeps within.
const scoped_env classic_identifier_limit("OCISIM_MAX_IDENTIFIER", "30");

struct source_table {
  std::vector<std::unique_ptr<t_ftd>> owned;
  udb_schema schema;
  udb_indexes indexes;

  t_ftd& add(const char16_t* name, VARTYPE vartype, int size, int reserved = 0) {
    auto d = std::make_unique<t_ftd>();
    d->name = name;
    d->vartype = vartype;
    d->size = size;
    d->reserved = reserved;
    owned.push_back(std::move(d));
    schema.push_back(owned.back().get());
    return *owned.back();
  }
};

// Mixed-case names throughout: the trigger must name them as they were created.
source_table orders() {
  source_table s;
  t_ftd& id = s.add(u"Id", VT_I4, 0);
  id.b_auto_increment = true;
  id.b_not_null = true;
  t_ftd& note = s.add(u"Note", VT_BSTR, 0);
  note.b_not_null = true;
  note.default_value = ole_variant(u"none");
  t_ftd& name = s.add(u"Name", VT_BSTR, 40);
  name.b_not_null = true;
  name.default_value = ole_variant(u"anon");
  s.add(u"Tag", VT_BLOB, 16);
  s.add(u"Price", VT_DECIMAL, 0, t_ftd::decimal_reserved(12, 2)).default_value = ole_variant(u"0.5");
  s.indexes.emplace_back(u"PK_Orders", true, true, std::vector<std::u16string>{u"Id"});
  s.indexes.emplace_back(u"UQ_Orders", true, false, std::vector<std::u16string>{u"Name", u"Tag"});
  s.indexes.emplace_back(u"IX_Note", false, false, std::vector<std::u16string>{u"Note"});  // over a CLOB
  s.indexes.emplace_back(u"UQ_Id", true, false, std::vector<std::u16string>{u"Id"});       // the key again
  s.indexes.emplace_back(u"IX_Price", false, false, std::vector<std::u16string>{u"Price", u"Id"});
  return s;
}

void build(ora_database& db, const std::u16string& name, const source_table& s) {
  ora_schema_initializer table(name, s.schema, s.indexes, false);
  table.build_schema(db);
  ora_indexes_initializer keys(name, table.get_schema(), s.indexes, table.get_renames());
  keys.build_indexes();
  db.table_names.push_back(name);
}

int ora_error_of(ora_database& db, const std::u16string& sql) {
  try {
    db.query(sql);
  } catch (const ora_exception& e) {
    std::cerr << e.message() << "\n";
    return e.ora_number();
  }
  return 0;
}

TEST(ora_ddl_builders, table_sequence_trigger_and_keys_are_created_and_read_back) {
  ocisim_service service("BUILD", "KESTROVA", "pw");
  oracle_session session(service);
  build(*session.db, u"Orders", orders());

  auto table = session.db->get_table(u"Orders", 1);
  std::vector<std::string> columns;
  for (const t_ftd* d : table->schema) {
    columns.push_back(narrow(d->name) + ":" + std::to_string(d->vartype) + ":" + std::to_string(d->size) +
                      (d->b_not_null ? ":NN" : ""));
  }
  // The CLOB carries no NOT NULL (the key makes Id NOT NULL); NVARCHAR2(40) holds 40 characters.
  EXPECT_EQ(columns, (std::vector<std::string>{"Id:20:0:NN", "Note:8:0", "Name:8:40:NN", "Tag:65:16", "Price:14:0"}));
  std::vector<std::string> keys;
  for (const udb_index& index : table->indexes) {
    std::string cols;
    for (const std::u16string& c : index.field_names) cols += (cols.empty() ? "" : ",") + narrow(c);
    keys.push_back(narrow(index.name) + (index.primary ? " P " : index.unique ? " U " : " - ") + cols);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"PK_Orders P Id", "IX_Price - Price,Id", "UQ_Orders U Name,Tag"}));

  session.db->query(u"INSERT INTO \"Orders\" (\"Name\") VALUES ('first')");
  session.db->query(u"INSERT INTO \"Orders\" (\"Name\", \"Note\") VALUES ('second', 'n')");
  session.db->query(u"INSERT INTO \"Orders\" (\"Id\", \"Name\") VALUES (10, 'given')");
  auto rows = session.db->get_table(u"Orders", 1);
  const auto read = read_rows(*rows);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0][0], "1");
  EXPECT_EQ(read[0][1], "NULL");  // a large object gets no DEFAULT
  EXPECT_EQ(read[0][4], "0.5");   // the column default applies
  EXPECT_EQ(read[1][0], "2");
  EXPECT_EQ(read[2][0], "10");
}

TEST(ora_ddl_builders, a_taken_sequence_name_moves_on_to_the_next_number) {
  ocisim_service service("SEQS", "KESTROVA", "pw", "CREATE SEQUENCE ORDERS_0;");
  oracle_session session(service);
  source_table s;
  s.add(u"ID", VT_I4, 0).b_auto_increment = true;
  ora_schema_initializer table(u"ORDERS", s.schema, s.indexes, false);
  table.build_schema(*session.db);
  EXPECT_EQ(ora_error_of(*session.db, u"CREATE SEQUENCE \"ORDERS_1\""), 955);
  session.db->query(u"INSERT INTO ORDERS (ID) VALUES (NULL)");
  session.db->table_names.push_back(u"ORDERS");
  auto rows = session.db->get_table(u"ORDERS", 1);
  EXPECT_EQ(read_rows(*rows), (std::vector<std::vector<std::string>>{{"1"}}));

  // A 30-character table name: every try stays within 30 characters, the tenth included.
  const std::u16string long_name = u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
  for (int i = 0; i < 10; ++i) session.db->query(u"CREATE SEQUENCE ABCDEFGHIJABCDEFGHIJABCDEFGH_" + wide(std::to_string(i)));
  source_table l;
  l.add(u"ID", VT_I4, 0).b_auto_increment = true;
  ora_schema_initializer long_table(long_name, l.schema, l.indexes, false);
  long_table.build_schema(*session.db);
  EXPECT_EQ(ora_error_of(*session.db, u"CREATE SEQUENCE ABCDEFGHIJABCDEFGHIJABCDEFG_10"), 955);
  session.db->query(u"INSERT INTO " + long_name + u" (ID) VALUES (NULL)");
}

TEST(ora_ddl_builders, missing_privilege_for_the_sequence_is_a_continuable_error_after_the_table) {
  ocisim_service service("PRIV", "KESTROVA", "pw");
  service.add_fault("execute", "CREATE SEQUENCE%", 1031);
  oracle_session session(service);
  source_table s;
  s.add(u"ID", VT_I4, 0).b_auto_increment = true;
  ora_schema_initializer table(u"T", s.schema, s.indexes, false);
  try {
    table.build_schema(*session.db);
    FAIL() << "no error";
  } catch (const ora_exception& e) {
    FAIL() << e.message();
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.message(), "Insufficient privileges to create sequence.\nAuto increment will not be converted.");
    EXPECT_EQ(e.level(), 0);
  }
  session.db->query(u"INSERT INTO \"T\" (\"ID\") VALUES (5)");  // the table is there
}

TEST(ora_ddl_builders, index_errors_of_work_already_done_are_passed_over_and_others_reach_the_caller) {
  ocisim_service service("IDX", "KESTROVA", "pw", "CREATE TABLE T (A NUMBER(5), B NUMBER(5));");
  oracle_session session(service);
  source_table s;
  s.add(u"A", VT_I4, 0);
  s.add(u"B", VT_I4, 0);
  s.indexes.emplace_back(u"IX_A", false, false, std::vector<std::u16string>{u"A"});
  s.indexes.emplace_back(u"IX_A_AGAIN", false, false, std::vector<std::u16string>{u"A"});     // ORA-01408
  s.indexes.emplace_back(u"UQ_AB", true, false, std::vector<std::u16string>{u"A", u"B"});
  s.indexes.emplace_back(u"UQ_BA", true, false, std::vector<std::u16string>{u"B", u"A"});     // ORA-02261
  s.indexes.emplace_back(u"IX_B", false, false, std::vector<std::u16string>{u"B"});
  ora_indexes_initializer keys(u"T", s.schema, s.indexes, t_names_map());
  keys.build_indexes();
  session.db->table_names.push_back(u"T");
  auto table = session.db->get_table(u"T", 1);
  std::vector<std::string> names;
  for (const udb_index& index : table->indexes) names.push_back(narrow(index.name));
  EXPECT_EQ(names, (std::vector<std::string>{"IX_A", "IX_B", "UQ_AB"}));

  service.add_fault("execute", "CREATE INDEX \"IX_C\"%", 1652);
  source_table c;
  c.add(u"A", VT_I4, 0);
  c.indexes.emplace_back(u"IX_C", false, false, std::vector<std::u16string>{u"A"});
  ora_indexes_initializer failing(u"T", c.schema, c.indexes, t_names_map());
  try {
    failing.build_indexes();
    FAIL() << "no error";
  } catch (const ora_exception& e) {
    EXPECT_EQ(e.ora_number(), 1652);
  }
}

TEST(ora_ddl_builders, ocisim_sequences_triggers_and_name_errors) {
  ocisim_service service("SIMSEQ", "KESTROVA", "pw", "CREATE TABLE T (ID NUMBER(10), V NUMBER(5)); CREATE SEQUENCE S;");
  oracle_session session(service);
  ora_database& db = *session.db;
  struct error_case {
    const char16_t* sql;
    int ora;
  };
  const error_case cases[] = {
      {u"CREATE SEQUENCE S", 955},
      {u"CREATE TABLE S (X NUMBER)", 955},
      {u"CREATE SEQUENCE ABCDEFGHIJABCDEFGHIJABCDEFGHIJK", 972},
      {u"CREATE TABLE ABCDEFGHIJABCDEFGHIJABCDEFGHIJK (X NUMBER)", 972},
      {u"CREATE INDEX IX_T ON T (ID)", 0},
      {u"CREATE INDEX IX_T2 ON T (ID)", 1408},
      {u"ALTER TABLE T ADD CONSTRAINT PK_T PRIMARY KEY (ID)", 0},
      {u"ALTER TABLE T ADD CONSTRAINT UQ_T UNIQUE (ID)", 2261},
      {u"CREATE TRIGGER TR AFTER INSERT ON T FOR EACH ROW BEGIN NULL; END;", 3001},
      {u"CREATE TRIGGER TR BEFORE INSERT ON NOSUCH FOR EACH ROW WHEN (new.ID IS NULL) BEGIN select S.nextval into "
       u":new.ID from dual; END;",
       942},
      {u"DROP SEQUENCE NOSUCH", 2289},
  };
  for (const error_case& c : cases) EXPECT_EQ(ora_error_of(db, c.sql), c.ora) << narrow(c.sql);

  // A body naming a sequence that does not exist: created invalid, reported as success with information, and
  // every insert into the table fails until it is dropped.
  ora_engine& engine = *session.engine;
  {
    ora_stmt stmt;
    engine.check_err(stmt.prepare(u"CREATE TRIGGER TR BEFORE INSERT ON T FOR EACH ROW WHEN (new.ID IS NULL) BEGIN "
                                  u"select NOSEQ.nextval into :new.ID from dual; END;"));
    EXPECT_EQ(engine.oci().OCIStmtExecute(engine.svc(), stmt.get(), engine.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS_WITH_INFO);
  }
  EXPECT_EQ(ora_error_of(db, u"INSERT INTO T (V) VALUES (1)"), 4098);
  db.query(u"DROP TRIGGER TR");
  db.query(u"CREATE TRIGGER TR BEFORE INSERT ON T FOR EACH ROW WHEN (new.ID IS NULL) BEGIN select S.nextval into "
           u":new.ID from dual; END;");
  db.query(u"INSERT INTO T (V) VALUES (1)");
  db.query(u"INSERT INTO T (ID, V) VALUES (NULL, 2)");
  db.query(u"INSERT INTO T (ID, V) SELECT NULL, 3 FROM DUAL");
  db.table_names.push_back(u"T");
  auto rows = db.get_table(u"T", 1);
  EXPECT_EQ(read_rows(*rows), (std::vector<std::vector<std::string>>{{"1", "1"}, {"2", "2"}, {"3", "3"}}));
}

}  // namespace
