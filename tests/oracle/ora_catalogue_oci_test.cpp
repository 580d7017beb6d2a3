// The catalogue of a run's tables is read for the whole schema in a few queries: each table then costs its own
// cursor and count, not a score of catalogue round trips, and reads exactly what a table's own catalogue read gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "oracle/fixtures/oracle_session.h"
#include "oracle/ora_catalogue.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_table.h"
#include "support/ocisim_service.h"
#include "toolkit/tk_strings.h"

namespace {

std::string utf8(const std::u16string& text) { return tk_to_utf8(text); }

// Tables of four shapes, round robin: a key, a text default and a unique column; a two-column key and a
// descending index; a foreign key onto the first shape, a CLOB, a number default and a BFILE (left out); no key,
// a unique index, a plain index and a LONG.
std::string many_tables(int count) {
  std::string sql;
  for (int i = 0; i < count; ++i) {
    const std::string t = "T" + std::to_string(i);
    switch (i % 4) {
      case 0:
        sql += "CREATE TABLE " + t + " (ID NUMBER(9) PRIMARY KEY, NAME VARCHAR2(30) DEFAULT 'x' NOT NULL, "
               "AMOUNT NUMBER(12,2), CREATED DATE, CODE CHAR(3) CONSTRAINT " + t + "_UQ UNIQUE);\n"
               "INSERT INTO " + t + " VALUES (1, 'one', 1.5, DATE '2020-01-02', 'abc');\n";
        break;
      case 1:
        sql += "CREATE TABLE " + t + " (A NUMBER(5), B NVARCHAR2(20), C TIMESTAMP(3), CONSTRAINT " + t +
               "_PK PRIMARY KEY (A, B));\nCREATE INDEX " + t + "_IX ON " + t + " (C DESC, A);\n";
        break;
      case 2:
        sql += "CREATE TABLE " + t + " (K NUMBER(9) PRIMARY KEY, PARENT NUMBER(9), DOC CLOB, "
               "F BINARY_DOUBLE DEFAULT 1.5, BF BFILE, CONSTRAINT " + t + "_FK FOREIGN KEY (PARENT) REFERENCES T" +
               std::to_string(i - 2) + " (ID) ON DELETE CASCADE);\n";
        break;
      default:
        sql += "CREATE TABLE " + t + " (X VARCHAR2(10 CHAR), Y RAW(16), Z LONG);\nCREATE UNIQUE INDEX " + t +
               "_UX ON " + t + " (X);\nCREATE INDEX " + t + "_YX ON " + t + " (Y);\n";
        break;
    }
  }
  return sql;
}

// Everything a reader tells the run about its table.
std::string description(const udb_recordset& table) {
  std::string out = "rows " + std::to_string(table.record_count) + "\n";
  for (const t_ftd* f : table.schema) {
    out += "column " + utf8(f->name) + " vt=" + std::to_string(f->vartype) + " size=" + std::to_string(f->size) +
           " reserved=" + std::to_string(f->reserved) + " not_null=" + std::to_string(f->b_not_null) +
           " auto=" + std::to_string(f->b_auto_increment) + " native=" + utf8(f->native_type_name) +
           " default=" + (f->default_value.is_empty() ? std::string("none") : value_text(f->default_value)) + "\n";
  }
  for (const udb_index& index : table.indexes) {
    out += "index " + utf8(index.name) + " unique=" + std::to_string(index.unique) +
           " primary=" + std::to_string(index.primary) + " enforced=" + std::to_string(index.enforced) + " (";
    for (const std::u16string& c : index.field_names) out += utf8(c) + ",";
    out += ")\n";
  }
  for (const auto& [column, type] : table.left_out_columns) out += "left out " + utf8(column) + " " + utf8(type) + "\n";
  return out;
}

std::string description(const udb_relationships& keys) {
  std::string out;
  for (const udb_relationship& r : keys) {
    out += "fk " + utf8(r.constraint_name) + " " + utf8(r.child_table) + " -> " + utf8(r.parent_table) + " via " +
           utf8(r.ref_key_name) + " " + utf8(r.rule) + " (";
    for (const std::u16string& c : r.child_columns) out += utf8(c) + ",";
    out += ") (";
    for (const std::u16string& c : r.parent_columns) out += utf8(c) + ",";
    out += ")\n";
  }
  return out;
}

// Every table of the session read once with the schema's catalogue and once with its own catalogue read: the
// same columns, types, sizes, defaults, keys, indexes, left-out columns, counts and foreign keys.
void expect_same_as_each_tables_own_read(oracle_session& session) {
  ora_catalogue schema_wide;
  udb_relationships keys_wide;
  udb_relationships keys_own;
  const std::vector<std::u16string> names = session.db->get_tables();
  ASSERT_FALSE(names.empty());
  for (const std::u16string& name : names) {
    SCOPED_TRACE(utf8(name));
    const ora_table wide(*session.db, name, keys_wide, 1, &schema_wide);
    const ora_table own(*session.db, name, keys_own, 1);
    EXPECT_EQ(description(wide), description(own));
    EXPECT_FALSE(wide.schema.empty());
  }
  EXPECT_EQ(description(keys_wide), description(keys_own));
}

TEST(catalogue, the_sample_schema_reads_as_each_tables_own_catalogue_read_gives_it) {
  const std::unique_ptr<ocisim_service> service = make_sample_service();
  oracle_session session(*service);
  expect_same_as_each_tables_own_read(session);
}

TEST(catalogue, many_tables_of_varied_columns_keys_and_indexes_read_as_each_tables_own_read_gives_them) {
  ocisim_service service("VARIED", "SCOTT", "tiger", many_tables(12));
  oracle_session session(service);
  expect_same_as_each_tables_own_read(session);
  // The shapes did reach the catalogue: the descending index stands on its column, the foreign key is there.
  udb_relationships keys;
  ora_catalogue schema_wide;
  const ora_table t1(*session.db, u"T1", keys, 1, &schema_wide);
  ASSERT_EQ(t1.indexes.size(), 2u);
  EXPECT_EQ(utf8(t1.indexes[1].name), "T1_IX");
  ASSERT_EQ(t1.indexes[1].field_names.size(), 2u);
  EXPECT_EQ(utf8(t1.indexes[1].field_names[0]), "C");
  const ora_table t0(*session.db, u"T0", keys, 1, &schema_wide);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(utf8(keys[0].child_table), "T2");
  EXPECT_EQ(value_text(t0.schema.find_field_desc(u"NAME").default_value), "x");
}

// A table dropped after the list was read fails with the error its own read gives, whether the schema's
// catalogue was read before or after the drop.
TEST(catalogue, a_table_dropped_after_the_list_fails_with_the_same_error) {
  ocisim_service service("DROPPED", "SCOTT", "tiger", many_tables(4));
  oracle_session session(service);
  udb_relationships keys;
  ora_catalogue read_before;
  { const ora_table first(*session.db, u"T0", keys, 1, &read_before); }  // its cursor closed: the drop is seen
  service.run("DROP TABLE T3;\n");
  ora_catalogue read_after;
  std::string own_error, before_error, after_error;
  try { ora_table t(*session.db, u"T3", keys, 1); } catch (const ora_exception& e) { own_error = e.message(); }
  try { ora_table t(*session.db, u"T3", keys, 1, &read_before); } catch (const ora_exception& e) { before_error = e.message(); }
  try { ora_table t(*session.db, u"T3", keys, 1, &read_after); } catch (const ora_exception& e) { after_error = e.message(); }
  EXPECT_NE(own_error.find("ORA-00942"), std::string::npos) << own_error << "/" << before_error << "/" << after_error;
  EXPECT_EQ(before_error, own_error);
  EXPECT_EQ(after_error, own_error);
}

// Round trips of opening and reading every table of a schema through the database, as a run does.
unsigned long long trips_to_read_all(int tables, bool own_reads) {
  ocisim_service service("TRIPS" + std::to_string(tables), "SCOTT", "tiger", many_tables(tables));
  oracle_session session(service);
  const unsigned long long before = ocisim_round_trips();
  const std::vector<std::u16string> names = session.db->get_tables();
  udb_relationships keys;
  for (const std::u16string& name : names) {
    std::unique_ptr<udb_recordset> table =
        own_reads ? std::make_unique<ora_table>(*session.db, name, keys, 1) : session.db->get_table(name, 1);
    read_rows(*table);
  }
  return ocisim_round_trips() - before;
}

TEST(catalogue, a_run_of_many_tables_makes_a_few_round_trips_per_table_not_a_score) {
  const unsigned long long ten = trips_to_read_all(10, false);
  const unsigned long long forty = trips_to_read_all(40, false);
  const unsigned long long ten_own = trips_to_read_all(10, true);
  const unsigned long long forty_own = trips_to_read_all(40, true);
  std::printf("round trips, 10 and 40 tables: %llu and %llu (each table's own catalogue read: %llu and %llu)\n",
              ten, forty, ten_own, forty_own);
  // Per table: its cursor (describe and execute), its count, and a default or a descending index column now and
  // then (LONG catalogue columns are never prefetched).
  EXPECT_LE(forty - ten, 30u * 5) << "round trips grow with the tables";
  // Each table reading its own catalogue makes many more: the comparison stands on a real difference.
  EXPECT_GE(forty_own - ten_own, 30u * 12);
}

}  // namespace
