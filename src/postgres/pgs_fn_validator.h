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

  // Also refuses PostgreSQL's system column names (xmin, ctid...), which no table may use for a column of
  // its own: in any case when names are folded to lower case, in lower case when they keep their case.
  bool is_acceptable(const std::u16string& name) const override;

  static bool is_system_column(const std::u16string& name, bool case_sensitive);

 private:
  bool case_sensitive_ = false;
};
