// A table or query of some database, readable row by row and writable record by record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/t_ftd.h"
#include "model/udb_batch_writer.h"
#include "model/udb_indexes.h"

#include "model/udb_record.h"
#include "model/udb_schema.h"

// Derived classes fill the schema (with add_field), the indexes (with add_index) and the record count when
// they open. Reading: reset(); while (!is_eof()) { record = get_item(); ...; next(); }. The record that
// get_item returns belongs to the record set and stays valid until the next get_item or its destruction.
class udb_recordset {
 public:
  // A query record set.
  udb_recordset(const std::u16string& name, const std::u16string& query_text);
  // A table record set (empty query text).
  explicit udb_recordset(const std::u16string& name);
  udb_recordset(const udb_recordset&) = delete;
  udb_recordset& operator=(const udb_recordset&) = delete;
  virtual ~udb_recordset();

  virtual void append_record(const udb_record& record) = 0;
  virtual void update(const udb_record& record);  // base: logs only
  // The writer of this table's rows for a run, set up by the plan (see udb_batch_writer); null when the
  // record set takes no rows in batches (base).
  virtual udb_batch_writer* begin_batches(udb_batch_writer::plan plan);
  virtual udb_record* get_item();                 // base: no record (null)
  virtual bool is_eof();                          // base: true
  virtual bool is_query() const;                  // the query text is not empty
  virtual void next();                            // base: nothing
  virtual void reset();                           // base: nothing

  // Appends the index unless one of that name (case ignored) is there; the first primary or unique index
  // added sets n_u_index.
  void add_index(const udb_index& index);
  // Appends the descriptor to the schema; the record set owns it from now on.
  t_ftd& add_field(std::unique_ptr<t_ftd> descriptor);

  std::u16string query_text;
  std::u16string name;
  udb_schema schema;
  udb_indexes indexes;
  std::int64_t record_count = 0;  // a source table may hold more than 2^31 - 1 rows
  int n_u_index = -1;  // position of the first primary or unique index, -1 while there is none
  // Source columns the reader cannot read and left out, each with its type name, for the run to report.
  std::vector<std::pair<std::u16string, std::u16string>> left_out_columns;

 private:
  std::vector<std::unique_ptr<t_ftd>> owned_descriptors_;
};
