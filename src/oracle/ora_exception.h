// The exception an Oracle error travels in: Oracle's message, level 0, code 0x100000 | ORA number; it ends the
// table being converted (ends_table).
#pragma once

#include <string>

#include "toolkit/tk_exception.h"

class ora_exception : public tk_exception {
 public:
  // The message is Oracle's UTF-16 text; an empty one leaves the family's default text.
  ora_exception(int ora_number, const std::u16string& message);

  int ora_number() const noexcept { return ora_number_; }

  static constexpr unsigned k_code_base = 0x100000;

 private:
  int ora_number_;
};
