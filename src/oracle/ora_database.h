// The open Oracle source database: its tables, views, readers of tables and queries, statements.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/udb_database.h"
#include "toolkit/tk_exception.h"

class ora_catalogue;

// Made by ora_engine::open_db. Readers from get_table and get_query refer to this database and to its
// foreign-key list, so they must be deleted before it. Table names compare exactly (case-sensitive).
// What the catalogue says of the user's tables is read for all of them at the first table and kept until the
// table list is read again or a statement runs through this database (a run starts with the table list).
class ora_database : public udb_database {
 public:
  // A mode that is not negative (as a signed byte) reads the views; views that cannot be read are
  // logged and the database opens with those read so far.
  ora_database(const std::u16string& name, int mode);
  ~ora_database() override;

  // Writing side (neither program uses it): creates the table with its keys, sequence and trigger unless the
  // list holds it already, then reads it back through the reader (ora_database_write.cpp).
  std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema& fields,
                                              const udb_indexes& indexes) override;
  // Each view text that is one SELECT becomes CREATE OR REPLACE VIEW; a failure is reported and the next view
  // goes on.
  void create_views(const udb_views_map& views) override;
  // Foreign keys between listed tables, each with a unique key on the parent's columns when it lacks one.
  void create_relationships(const udb_relationships& relationships) override;
  void create_fk_index_if(const std::u16string& table, const std::vector<std::u16string>& columns);
  std::u16string get_fn_mapped_name_ex(const std::u16string& table, const std::u16string& column) const;
  std::u16string get_tn_mapped_name_ex(const std::u16string& table);
  std::u16string refine_view_in(const std::u16string& text) const;
  std::u16string make_fk_index_name(const std::u16string& table);
  void set_upper_names(bool upper) noexcept { b_upper_names = upper; }

  // Where the writing side reports a view or foreign key that failed (the context names it; the error is
  // level 0). The front end installs its error handler here; it may throw to stop (tk_final_exception).
  // Without one, the error reaches the caller.
  std::function<void(const std::u16string& context, const tk_exception& error)> report_error;
  // A reader of a listed table; a name that is not in the list is an internal error.
  std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int mode) override;
  // A reader of a user query (ora_check_user_query): one that the rule refuses raises its reason as a
  // level-0 tk_exception and never reaches the server.
  std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& query_text,
                                           int mode) override;
  // Parses a user query without running it: true; false when the user-query rule refuses it (it never reaches
  // the server, which would run DDL even to parse it); ora_exception when Oracle refuses it.
  bool test_query(const std::u16string& statement) override;
  void query(const std::u16string& statement) override;
  // Reads the table list from the catalogue again and returns it.
  const std::vector<std::u16string>& get_tables() override;

  void init_tables(bool b_owned_by_user);
  void init_views();

  bool b_upper_names = false;

 private:
  // Readers read the catalogue afresh from here on.
  void forget_catalogue() noexcept;

  std::unique_ptr<ora_catalogue> catalogue_;
};
