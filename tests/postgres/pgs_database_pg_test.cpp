// The destination database against the server: table list, existence tests in both case modes, table
// creation and removal, statements, foreign keys, database creation and opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "fixtures/pg_catalog.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"

namespace {

// Sorted so that comparisons do not depend on the order of the catalogue. The order is by byte,
// which puts public.Z before public.items.
std::vector<std::string> narrow_list(const std::vector<std::u16string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(narrow(s));
  std::sort(out.begin(), out.end());
  return out;
}

class PgsDatabase : public pg_session_test {
 protected:
  // Mode 2 treats the scratch database as a new one being filled, mode 8 opens it for appending.
  // Each call gives a separate object with its own table list, but they share the one engine.
  std::unique_ptr<pgs_database> open(int mode) { return engine().open_db(tk_from_utf8(db()), mode, u""); }
};

TEST_F(PgsDatabase, NewDatabaseHasNoTablesAndOtherSchemasAreListed) {
  settings().case_sensitive = false;
  EXPECT_TRUE(open(2)->table_names.empty());
  admin_exec("CREATE SCHEMA sales; CREATE TABLE sales.orders (id int); CREATE TABLE public.\"Z\u00e4hlung\" (id int);"
             "CREATE TABLE public.items (id int)");
  // Opened again because the tables were made over another connection, after the first object was
  // gone. Names come back with their schema and in the letter case of the catalogue.
  EXPECT_EQ(narrow_list(open(8)->table_names),
            (std::vector<std::string>{"public.Z\u00e4hlung", "public.items", "sales.orders"}));
}

TEST_F(PgsDatabase, IsTableExistByCaseMode) {
  // Tables and schemas that differ in letter case alone stand side by side, so a look-up that
  // ignores the mode gives a wrong answer for names such as SALES.Orders.
  admin_exec("CREATE SCHEMA sales; CREATE SCHEMA \"Sales\"; CREATE TABLE public.orders (id int); "
             "CREATE TABLE sales.orders (id int); CREATE TABLE public.\"Orders\" (id int); "
             "CREATE TABLE \"Sales\".\"Orders\" (id int); CREATE TABLE public.\u00e4pfel (id int)");
  struct exist_case {
    bool case_sens;
    const char16_t* name;
    bool expected;
  };
  const exist_case cases[] = {
      {false, u"Orders", true},          // public.orders
      {false, u"Sales.Orders", true},    // sales.orders
      {false, u"public.ORDERS", true},
      {false, u"Customers", false},
      {true, u"Orders", true},           // public.Orders
      {true, u"Sales.Orders", true},
      {true, u"sales.orders", true},
      {true, u"SALES.Orders", false},
      {true, u"public.ORDERS", false},
      {false, u"\u00e4pfel", true},      // a non-ASCII name read from the catalogue is found again
  };
  for (const exist_case& c : cases) {
    // The mode is set before opening, so the list is read and searched under the same setting.
    settings().case_sensitive = c.case_sens;
    auto database = open(8);
    EXPECT_EQ(database->is_table_exist(c.name), c.expected)
        << narrow(c.name) << (c.case_sens ? " (case-sensitive)" : " (not case-sensitive)");
  }
}

TEST_F(PgsDatabase, FullNamesAndSafeNames) {
  settings().case_sensitive = true;
  auto database = open(2);
  EXPECT_EQ(narrow(database->get_full_name(u"Orders")), "public.Orders");
  EXPECT_EQ(narrow(database->get_full_name(u"x.Orders")), "x.Orders");
  // The public prefix that is added for an unqualified name stays unquoted; a schema given by the
  // caller is quoted, as the next line shows, and a quote inside a name is doubled.
  EXPECT_EQ(narrow(database->get_safe_name(u"Orders")), "public.\"Orders\"");
  EXPECT_EQ(narrow(database->get_safe_name(u"Sales.Or\"ders")), "\"Sales\".\"Or\"\"ders\"");
  database->add_full_name(u"s", u"t");
  EXPECT_EQ(database->get_full_name_pair(u"s.t"), std::make_pair(std::u16string(u"s"), std::u16string(u"t")));
  // The pair is looked up among the registered names and not split at the dot, so s.u gives two
  // empty strings although it has the same form as s.t.
  EXPECT_EQ(database->get_full_name_pair(u"s.u"), std::make_pair(std::u16string(), std::u16string()));
}

TEST_F(PgsDatabase, CreateTableUnqualifiedGoesToPublic) {
  settings().case_sensitive = false;
  auto database = open(2);
  // Owns the descriptors while fields holds plain pointers to them. It has to outlive the three
  // create_table calls below that use the same fields.
  std::vector<std::unique_ptr<t_ftd>> owned;
  udb_schema fields;
  owned.push_back(std::make_unique<t_ftd>(0, u"Id", VT_I4, true, false, ole_variant(), 0, u""));
  owned.push_back(std::make_unique<t_ftd>(30, u"Title", VT_BSTR, false, false, ole_variant(), 0, u""));
  for (auto& o : owned) fields.push_back(o.get());
  udb_indexes keys;
  keys.push_back(udb_index(u"PK_Books", true, true, {u"Id"}));
  auto table = database->create_table(u"Books", fields, keys);
  EXPECT_EQ(narrow(table->name), "public.books");
  // The new table has to appear in the list held in memory as well as on the server, which the
  // next line checks.
  EXPECT_EQ(narrow_list(database->table_names), std::vector<std::string>{"public.books"});
  EXPECT_TRUE(pg_has_table(db(), "books"));
  ASSERT_EQ(table->schema.size(), 2u);
  EXPECT_EQ(narrow(table->schema[1]->name), "title");
  // Stops here on failure, since the next line takes the first index. Its column must carry the
  // stored name id, not the source's Id.
  ASSERT_EQ(table->n_u_index, 0);
  EXPECT_EQ(narrow(table->indexes[0].field_names.at(0)), "id");
  table.reset();

  // Again in a database opened for appending: opened, not created; in a new database an internal error.
  auto appended = open(8);
  // Without case sensitivity BOOKS finds the existing books, so appending opens it with no second
  // CREATE TABLE.
  auto again = appended->create_table(u"BOOKS", fields, keys);
  EXPECT_EQ(narrow(again->name), "public.books");
  again.reset();
  auto fresh = open(2);
  // Mode 2 expects to create its tables itself, so one that is already there counts as an internal
  // error, as does asking for a table that does not exist.
  EXPECT_THROW(fresh->create_table(u"Books", fields, keys), tk_mail_assertion);
  EXPECT_THROW(fresh->get_table(u"Nowhere", 1), tk_mail_assertion);
}

TEST_F(PgsDatabase, DeleteTable) {
  settings().case_sensitive = false;
  // The view makes the server refuse to drop keep, because PostgreSQL does not drop a table that
  // other objects depend on unless CASCADE is given.
  admin_exec("CREATE TABLE keep (id int); CREATE VIEW keep_view AS SELECT id FROM keep; CREATE TABLE gone (id int)");
  auto database = open(8);
  EXPECT_TRUE(database->delete_tab(u"Gone"));
  EXPECT_FALSE(pg_has_table(db(), "gone"));
  // Asks the object's own list, which must lose the entry along with the server.
  EXPECT_FALSE(database->is_table_exist(u"gone"));
  try {
    database->delete_tab(u"Keep");
    ADD_FAILURE() << "a table with a dependent view was dropped";
  } catch (const pgs_exception& e) {
    // rfind with position 0 looks at the start alone, so this tests that the message begins with
    // the operation and the table name.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot drop table: keep: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("depend"), std::string::npos) << "the server's reason: " << e.what();
  }
  // A refused drop must leave the list as it was, or the object would deny a table that still
  // exists.
  EXPECT_TRUE(database->is_table_exist(u"keep"));
  EXPECT_TRUE(pg_has_table(db(), "keep"));
}

TEST_F(PgsDatabase, TestQueryAndQuery) {
  settings().case_sensitive = false;
  auto database = open(2);
  // A statement that fails gives false instead of an exception, and one that works is rolled back:
  // tried is accepted, yet it never appears on the server.
  EXPECT_FALSE(database->test_query(u"CREAT TABLE broken (id int)"));
  EXPECT_TRUE(database->test_query(u"CREATE TABLE tried (id int)"));
  EXPECT_FALSE(pg_has_table(db(), "tried"));  // never committed
  database->query(u"CREATE TABLE made (id int)");
  EXPECT_TRUE(pg_has_table(db(), "made"));
  // Unlike test_query, this commits its work and lets the server error through as pqxx::sql_error,
  // not wrapped in pgs_exception.
  EXPECT_THROW(database->query(u"CREATE TABLE made (id int)"), pqxx::sql_error);
  // The session is usable after both failures.
  EXPECT_TRUE(database->test_query(u"SELECT 1"));
}

TEST_F(PgsDatabase, ForeignKeys) {
  settings().case_sensitive = false;
  // parent needs its primary key, since a foreign key can refer only to columns with a unique
  // constraint.
  admin_exec("CREATE TABLE parent (id int PRIMARY KEY); CREATE TABLE child (id int, parent_id int)");
  udb_relationships records;
  // After the two constraint names come the child table and the parent table, then their columns
  // in the same order, and last the delete rule.
  records.push_back(udb_relationship(u"FK_Child", u"PK_Parent", u"CHILD", u"PARENT", {u"PARENT_ID"}, {u"ID"}, u""));

  auto appended = open(8);
  appended->create_relationships(records);  // not in append mode
  auto conn = admin();
  // Counts foreign keys by the catalogue's code for their delete action: a is no action, c is
  // cascade. The transaction ends with each call, which frees the connection for the next one and
  // lets it see what was committed since.
  auto constraint_count = [&conn](const char* kind) {
    pqxx::nontransaction tx(*conn);
    return tx.exec_params("SELECT count(*) FROM pg_constraint WHERE contype = 'f' AND confdeltype = $1", kind)[0][0].as<int>();
  };
  EXPECT_EQ(constraint_count("a"), 0);

  auto database = open(2);
  // Names are folded to lower case first and then quoted, so they match tables that were created
  // without quotes.
  EXPECT_EQ(narrow(database->build_relationship_statement(records[0])),
            "ALTER TABLE \"child\" ADD CONSTRAINT \"fk_child\" FOREIGN KEY (\"parent_id\") REFERENCES \"parent\"(\"id\")");
  // A second constraint on the same columns, which PostgreSQL allows. Both records go in one call,
  // one without a rule and one with CASCADE.
  records.push_back(udb_relationship(u"FK_Child2", u"PK_Parent", u"CHILD", u"PARENT", {u"PARENT_ID"}, {u"ID"},
                                     u"ON DELETE CASCADE"));
  database->create_relationships(records);
  EXPECT_EQ(constraint_count("a"), 1);  // no rule: no action
  EXPECT_EQ(constraint_count("c"), 1);

  udb_relationships bad;
  // The rule is raw text that goes into the statement, so anything beyond a known rule must be
  // refused. The check on parent at the end shows the added statement did not run.
  bad.push_back(udb_relationship(u"FK_Bad", u"PK_Parent", u"CHILD", u"PARENT", {u"PARENT_ID"}, {u"ID"},
                                 u"ON DELETE CASCADE; DROP TABLE parent"));
  EXPECT_THROW(database->create_relationships(bad), pgs_exception);
  udb_relationships missing;
  missing.push_back(udb_relationship(u"FK_Missing", u"PK", u"CHILD", u"NOWHERE", {u"PARENT_ID"}, {u"ID"}, u""));
  try {
    database->create_relationships(missing);
    ADD_FAILURE() << "a foreign key to a missing table was reported as added";
  } catch (const pgs_exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create foreign key:", 0), 0u) << e.what();
    EXPECT_EQ(e.sqlstate(), "42P01") << e.what();  // undefined table
  }
  EXPECT_TRUE(pg_has_table(db(), "parent"));
}

TEST_F(PgsDatabase, CreateDbCreatesOpensAndReportsFailure) {
  settings().case_sensitive = false;
  // Mixed case on purpose: without case sensitivity the database must be created, opened and
  // logged under the lower-case name.
  const std::string name = pg_unique_name("kt_NewDb");
  std::string lower = name;
  // The unsigned char parameter matters, because std::tolower is undefined for negative values,
  // which a plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  temp_dir dir;
  // Started before create_db so that the creation message lands in this file, which is read while
  // the logger is still open.
  scoped_logger log(dir.file("run.log"), true, 3);
  {
    auto database = engine().create_db(tk_from_utf8(name));
    EXPECT_EQ(database->mode, 2);
    EXPECT_TRUE(database->table_names.empty());
    EXPECT_EQ(engine().database(), lower);  // the session now works on the new database
    EXPECT_TRUE(engine().is_db_exist(tk_from_utf8(name)));
  }
  EXPECT_NE(read_file_bytes(dir.file("run.log")).find("Creating PostgreSQL database '" + lower + "'"), std::string::npos);
  EXPECT_THROW(engine().create_db(tk_from_utf8(name)), pgs_exception);  // it exists already
  // Back to the scratch database so the new one can go.
  engine().connect(pg_server().host, pg_server().user, pg_server().password, db(), pg_server().port);
  // PostgreSQL refuses to drop the database a session is connected to, hence the reconnect above.
  // FORCE ends any other session still on it.
  pg_admin_exec("DROP DATABASE " + lower + " WITH (FORCE)");
}

}  // namespace
