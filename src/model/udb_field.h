// One column value of one row: a value with the column's name, size and two flags.
#pragma once

#include <cstdint>
#include <string>

#include "model/ole_variant.h"

class udb_field : public ole_variant {
 public:
  // A deep copy of the value. The flags come from the column's descriptor where the reader has one.
  udb_field(const std::u16string& name, int size, const ole_variant& value, bool b_not_null = false,
            bool b_auto_increment = false);
  udb_field(const udb_field&) = default;
  udb_field& operator=(const udb_field&) = default;
  ~udb_field() override;

  // The VARTYPE of the value.
  virtual VARTYPE get_type() const;

  int size = 0;
  std::u16string name;
  bool b_not_null = false;
  bool b_auto_increment = false;
};
