// A database of some kind: tables and queries to open or create, statements to run, its table list,
// views, names map and foreign keys.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/udb_indexes.h"
#include "model/udb_names_map.h"
#include "model/udb_recordset.h"
#include "model/udb_relationships.h"
#include "model/udb_schema.h"

// View name -> its SQL text.
using udb_views_map = std::map<std::u16string, std::u16string>;

// The record sets that create_table, get_table and get_query hand out belong to the caller, must be
// deleted before the database, and see the database's one foreign-key list (`relationships`) by reference.
// The open options go through to the record set unchanged (1: source tables and queries of a run;
// 2: PostgreSQL create_table).
class udb_database {
 public:
  udb_database(const std::u16string& name, int mode, bool case_sensitive);
  udb_database(const udb_database&) = delete;
  udb_database& operator=(const udb_database&) = delete;
  virtual ~udb_database();

  virtual std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema& fields,
                                                      const udb_indexes& indexes) = 0;
  // Removes the name from the table list (comparison by case_sensitive); a name that is not there is an
  // internal assertion.
  virtual bool delete_tab(const std::u16string& name);
  virtual std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int open_options) = 0;
  virtual std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& query_text,
                                                   int open_options) = 0;
  virtual bool test_query(const std::u16string& query_text) = 0;
  // Base: an internal assertion (running SQL on a database that does not override it is an error).
  virtual void query(const std::u16string& sql);
  virtual void create_views(const udb_views_map& views);                  // base: nothing
  virtual void create_relationships(const udb_relationships& relationships);  // base: nothing
  // Base: the current list, without reading anything.
  virtual const std::vector<std::u16string>& get_tables();
  // Exact comparison with case_sensitive set, case ignored otherwise; the first equal entry decides.
  virtual bool is_table_exist(const std::u16string& name);

  int mode = 0;  // meaning given by the derived classes
  std::u16string name;
  bool case_sensitive = false;
  udb_views_map views;
  std::vector<std::u16string> table_names;
  udb_names_map names_map;
  udb_relationships relationships;

 protected:
  // Position of the first table-list entry equal to the name under the case_sensitive rule, -1 when none.
  int find_table(const std::u16string& name) const;
};
