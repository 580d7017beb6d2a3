// One fetched Oracle row as a record of named fields.
#pragma once

#include <memory>
#include <vector>

#include "model/udb_record.h"
#include "oracle/ora_type.h"

// A field per column, in select-list order, each with the column's name and size; NULL is an empty
// value. A value cut by the fetch raises ORA-01406 instead of passing on shortened.
class ora_record : public udb_record {
 public:
  explicit ora_record(const std::vector<std::unique_ptr<ora_type>>& columns);
  ~ora_record() override;

  // Puts the values of the next fetched row into the same fields: a row costs no new fields and no copies.
  // False when the record no longer has one field per column (it was moved from); the caller makes a new one.
  bool refill(const std::vector<std::unique_ptr<ora_type>>& columns);
};
