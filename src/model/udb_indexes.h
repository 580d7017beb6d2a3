// A record set's list of indexes and keys, in the order added.
#pragma once

#include <string>
#include <vector>

#include "model/udb_index.h"

// Index names are compared ignoring case; column names exactly.
class udb_indexes : public std::vector<udb_index> {
 public:
  // The first index of that name (case ignored); a name that is not there is an internal assertion.
  udb_index& get_index(const std::u16string& name);
  const udb_index& get_index(const std::u16string& name) const;
  // True when no index of the list has that name (case ignored).
  bool is_acceptable_name(const std::u16string& name) const;
  // True when the column (exact) is a column of some index, or with primary_only of the primary key.
  bool is_idx_field(const std::u16string& name, bool primary_only) const;
  // True when some index starts with the listed columns (udb_index::starts_with_fields).
  bool has_index_on_fields(const std::vector<std::u16string>& names) const;
};
