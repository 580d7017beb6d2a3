// The table-name validator of one conversion run, seeded with the source's and the destination's table names.
#pragma once

#include <string>
#include <vector>

#include "postgres/pgs_validator.h"

class pgs_tn_validator : public pgs_validator {
 public:
  // Every name of the first list, then of the second, becomes an existing name.
  pgs_tn_validator(const std::vector<std::u16string>& first, const std::vector<std::u16string>& second);
};
