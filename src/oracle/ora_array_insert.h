// The batch inserter of an Oracle table: up to 200 records bound as arrays and sent in one execution, their
// large objects written afterwards through the ROWIDs the execution returns.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/udb_record.h"
#include "oracle/ora_row_writers.h"
#include "oracle/ora_stmt.h"
#include "platform/oci.h"

class ora_table;

// Built over a table's columns (values matched by name, as append_record matches them). Call flush() to send
// what is buffered; destruction flushes too, but only logs a failure there.
class ora_array_insert {
 public:
  static constexpr unsigned max_rows = 200;

  explicit ora_array_insert(ora_table& owner);
  ~ora_array_insert();
  ora_array_insert(const ora_array_insert&) = delete;
  ora_array_insert& operator=(const ora_array_insert&) = delete;

  // Buffers a copy of the record; a full buffer is flushed first. A record without one of the table's columns
  // raises the level-0 structure error and buffers nothing.
  void add(const udb_record& record);
  // One execution over the buffered rows, then their large objects. The buffer is emptied whatever happens; an
  // Oracle error reaches the caller.
  void flush();
  unsigned buffered() const noexcept { return buffered_; }

 private:
  struct bind_column {
    int schema_position = -1;  // -1: the ROWIDs
    ub4 width = 0;             // bytes per element
    std::vector<char16_t> data;
    std::vector<sb2> indicators;
    std::vector<ub4> lengths;
    OCIBind* bind = nullptr;
  };
  static sb4 cbf_no_data(void* context, OCIBind* bind, ub4 iter, ub4 index, void** buffer, ub4* length, ub1* piece,
                         void** indicator);
  static sb4 cbf_get_rowid(void* context, OCIBind* bind, ub4 iter, ub4 index, void** buffer, ub4** length,
                           ub1* piece, void** indicator, ub2** return_code);
  void lob_pass();
  void clear() noexcept;

  unsigned buffered_ = 0;
  std::map<ub4, bind_column> binds_;
  ora_stmt stmt_;
  ora_table& owner_;
  std::vector<udb_record> records_;
  std::vector<ora_lob_column> lobs_;
};
