// The open Oracle source database: its tables, views, readers of tables and queries, statements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/udb_database.h"

// Made by ora_engine::open_db. Readers from get_table and get_query refer to this database and to its
// foreign-key list, so they must be deleted before it. Table names compare exactly (case-sensitive).
class ora_database : public udb_database {
 public:
  // A mode that is not negative (as a signed byte) reads the views; views that cannot be read are
  // logged and the database opens with those read so far.
  ora_database(const std::u16string& name, int mode);
  ~ora_database() override;

  // Writing to an Oracle database is not part of these programs: internal error.
  std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema& fields,
                                              const udb_indexes& indexes) override;
  // A reader of a listed table; a name that is not in the list is an internal error.
  std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int mode) override;
  std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& query_text,
                                           int mode) override;
  // Parses the statement without running it: true, or ora_exception when Oracle refuses it.
  bool test_query(const std::u16string& statement) override;
  void query(const std::u16string& statement) override;
  // Reads the table list from the catalogue again and returns it.
  const std::vector<std::u16string>& get_tables() override;

  void init_tables(bool b_owned_by_user);
  void init_views();

  bool b_upper_names = false;
};
