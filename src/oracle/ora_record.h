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
};
