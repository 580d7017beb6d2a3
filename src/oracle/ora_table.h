// The reader of one Oracle table or named user query: schema, defaults, keys, indexes, row count.
#pragma once

#include <memory>
#include <string>

#include "model/udb_relationships.h"
#include "oracle/ora_query_results.h"

class ora_array_insert;
class ora_catalogue;
class ora_database;
class ora_get_rowid;

// Construction reads everything from the catalogue and opens the rows; an Oracle error raises
// ora_exception out of the constructor. A table reader takes what the catalogue says of it from the catalogue it
// is given (kept by the database for the run), or reads it for itself without one. Then: while (!is_eof()) { get_item(); ...; next(); }.
// Every row of the cursor is read: record_count, taken by a statement of its own, only labels the progress (a live
// source may change between the two), and a read that ends at another number says so in the log.
class ora_table : public ora_query_results {
 public:
  ora_table(ora_database& database, const std::u16string& name, udb_relationships& relationships, int mode,
            ora_catalogue* catalogue = nullptr);
  ora_table(ora_database& database, const std::u16string& name, const std::u16string& query_text,
            udb_relationships& relationships, int mode);
  ~ora_table() override;

  // catalogue: null for a user query.
  void init_schema(ora_catalogue* catalogue);
  // The select list without columns of unsupported types (listed in left_out_columns); lowers column_count by
  // those left out. Empty when no column is left.
  std::u16string get_safe_select_query(ora_catalogue& catalogue, unsigned& column_count);
  // The value of a catalogue default for a column of that kind; empty when there is no usable one.
  static ole_variant get_def_value(VARTYPE vartype, const std::u16string& text);
  void init_indexes(ora_catalogue& catalogue);

  bool is_eof() override;
  void next() override;

  std::int64_t consumed = 0;

  // Writing side (ora_table_write.cpp; neither program uses it). One INSERT per record, its large objects
  // written afterwards through locators selected by the returned ROWID, each step committed.
  void append_record(const udb_record& record) override;
  // Changes the row found by the first primary or unique key's fields of the record.
  void update(const udb_record& record) override;
  // The INSERT value text of a field for the column at that schema position.
  std::u16string get_fld_append_wstr(int position, const udb_field& field, t_ftd& column);
  // Lets the column take NULL (its type and default unchanged).
  void reset_not_null_flag(int position);
  // The batch inserter: nothing installs one but a caller that wants one.
  void set_array_insert(std::unique_ptr<ora_array_insert> inserter);
  ora_array_insert* array_insert() const noexcept { return array_insert_.get(); }
  ora_database& database() const noexcept { return database_; }

 private:
  ora_database& database_;
  udb_relationships& relationships_;
  // Made at the first append: a table that is only read allocates no statement for it.
  std::unique_ptr<ora_get_rowid> rowid_inserter_;
  std::unique_ptr<ora_array_insert> array_insert_;
};
