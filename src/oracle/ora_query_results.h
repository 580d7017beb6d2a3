// The cursor over one Oracle SELECT: describe, one column object per item, one row per fetch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/udb_recordset.h"
#include "oracle/ora_record.h"
#include "oracle/ora_stmt.h"
#include "oracle/ora_type.h"

// Read it by alternating is_eof() and get_item(); get_item() alone fetches too. The record it returns
// belongs to the cursor and is replaced by the next get_item(). After the end no further fetch is
// made and get_item() returns null. Oracle errors raise ora_exception; the cursor is then good only
// for destruction.
class ora_query_results : public udb_recordset {
 public:
  // A table or query reader: its owner calls initialize() later.
  ora_query_results(const std::u16string& name, const std::u16string& query_text);
  // A catalogue read: opened at once; column_count 0 means every select-list item.
  ora_query_results(unsigned column_count, const std::u16string& select_text);
  ~ora_query_results() override;

  // Describes the select text, builds the columns and the schema, defines and opens the cursor.
  void initialize(unsigned column_count, const std::u16string& select_text);
  static std::unique_ptr<ora_type> gen_co_by_type(OCIParam* item, ub2 described_type);
  // The value kind of a NUMBER of that precision and scale; the precision of NUMBER(p,p) becomes p+1.
  static VARTYPE get_refined_num_type(int& precision, int scale);

  bool is_eof() override;
  udb_record* get_item() override;
  void append_record(const udb_record& record) override;  // a source is never written: internal error
  void next() override {}
  void reset() override {}

 protected:
  // Fetches one row; true when there was one.
  bool fetch_row();

  bool fetched = false;
  bool at_end = false;
  bool first_row_waiting = false;  // the execute fetched the first row; the next fetch_row takes it
  unsigned column_count = 0;
  bool initialized = false;
  std::unique_ptr<ora_stmt> statement;
  std::vector<std::unique_ptr<ora_type>> columns;
  std::unique_ptr<ora_record> current_row;
};
