// A database's foreign keys, in the order found.
#pragma once

#include <string>
#include <vector>

#include "model/udb_relationship.h"

// Constraint names are compared ignoring case.
class udb_relationships : public std::vector<udb_relationship> {
 public:
  // The record with that constraint name; a name that is not there is an internal assertion.
  udb_relationship& get_index(const std::u16string& name);
  const udb_relationship& get_index(const std::u16string& name) const;
  // True when no record has that constraint name.
  bool is_acceptable_name(const std::u16string& name) const;
};
