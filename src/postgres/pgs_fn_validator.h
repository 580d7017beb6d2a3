// The column-name validator: one per created table and per written row, seeded with the names in use.
#pragma once

#include <vector>

#include "model/t_ftd.h"
#include "model/udb_record.h"
#include "postgres/pgs_validator.h"

class pgs_fn_validator : public pgs_validator {
 public:
  // Every field's name, in field order, becomes an existing name.
  explicit pgs_fn_validator(const udb_record& record);
  // Every descriptor's column name, in order, becomes an existing name (a udb_schema fits here).
  explicit pgs_fn_validator(const std::vector<t_ftd*>& descriptors);
};
