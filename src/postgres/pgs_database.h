// The destination database of a conversion run: its tables, their creation and removal, record sets on
// them, statements, and foreign keys.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/udb_database.h"
#include "postgres/pgs_indexes_initializer.h"

// A relation the destination schema holds (a table, index, sequence, view, composite type...): its name as the
// server holds it and, for an index, the name of the table it belongs to (empty for any other relation).
struct pgs_relation {
  std::u16string name;
  std::u16string index_of;
};

// Made by pgs_engine::create_db or pgs_engine::open_db after the session has connected to the database;
// every statement goes to the session's one connection. The table list holds full names ("schema.table");
// names are compared exactly. mode: 2 a database just created, 4 an existing one emptied for the run,
// 8 an existing one appended to (only bit 8 is tested). Record sets it hands out must be deleted before it.
class pgs_database : public udb_database {
 public:
  // Reads the table list from the catalogue (schemas other than pg_catalog and information_schema, or only
  // the named schema). Throws pgs_exception with the library's message.
  pgs_database(const std::u16string& name, const std::u16string& schema_pattern, int mode);
  ~pgs_database() override;

  // Creates the table (lower-cased when names are not case-sensitive; "public" when unqualified) with its
  // keys and indexes, or, in mode 8, opens an existing one; returns a record set on the full name. A key or
  // index the server refuses does not stop the table: create_deferred_keys reports it.
  std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema& fields,
                                              const udb_indexes& indexes) override;
  // Makes, once its rows are in, the plain indexes of a table created here and the keys the source does not
  // enforce (disabled or not validated). Each is tried; returns those that failed (after a lost connection,
  // those not tried too), together with the keys that create_table could not make, named as the server holds
  // them; the table and its rows stay. Nothing to do the second time.
  pgs_keys_not_made create_deferred_keys(const std::u16string& name);
  // The keys and indexes that create_deferred_keys would make for the table, named as the server would hold them.
  std::vector<std::u16string> deferred_key_names(const std::u16string& name) const;
  // Drops the table; pgs_exception "Cannot drop table: <name>" when the server refuses (the list keeps it).
  bool delete_tab(const std::u16string& name) override;
  // A record set on a table of the list; a table the list lacks is an internal assertion.
  std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int open_options) override;
  std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& query_text,
                                           int open_options) override;
  // Runs the statement in a transaction that is never committed; false on any failure.
  bool test_query(const std::u16string& query_text) override;
  // Runs the statement in its own committed transaction; the library's exceptions reach the caller.
  void query(const std::u16string& sql) override;
  // Adds the foreign keys (none in mode 8); the first failure throws pgs_exception "Cannot create foreign key:..".
  void create_relationships(const udb_relationships& relationships) override;
  // Whether the table has a key merge and synchronize match rows by (pgs_merge_key: a primary key, or a unique
  // index neither partial nor over expressions). Throws pgs_exception.
  bool has_unique_key(const std::u16string& name);
  // Every relation of the schema that tables named without one go to ("public"). Throws pgs_exception.
  std::vector<pgs_relation> get_relations();
  // Whether the table list holds get_full_name of the name (lower-cased when names are not case-sensitive).
  bool is_table_exist(const std::u16string& name) override;

  void get_schema_info(const std::u16string& schema_pattern);
  void add_full_name(const std::u16string& schema, const std::u16string& table);
  // "public." before a name without a dot; any other name unchanged.
  std::u16string get_full_name(const std::u16string& name) const;
  // (schema, table) recorded for a full name, or two empty names.
  std::pair<std::u16string, std::u16string> get_full_name_pair(const std::u16string& full_name) const;
  // The name as it goes into statements: "public." and quote_pgs_name of a name without a dot, else
  // quote_pgs_name of the whole name.
  std::u16string get_safe_name(const std::u16string& name) const;

  // The statement that adds one foreign key (names through the names map, each quoted).
  std::u16string build_relationship_statement(const udb_relationship& record) const;

 private:
  // The name as the server stores it: lower-cased when names are not case-sensitive.
  static std::u16string effective_name(const std::u16string& name);
  // get_table with the row count when the caller knows it (see pgs_recordset).
  std::unique_ptr<udb_recordset> open_table(const std::u16string& name, int open_options,
                                            std::optional<long long> known_rows);

  std::map<std::u16string, std::pair<std::u16string, std::u16string>> full_names_;
  std::map<std::u16string, std::vector<pgs_deferred_key>> deferred_keys_;  // by effective table name
  std::map<std::u16string, pgs_keys_not_made> index_failures_;             // by effective table name
};
