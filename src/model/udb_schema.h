// The ordered list of a table's or query's field descriptors.
#pragma once

#include <string>
#include <vector>

#include "model/t_ftd.h"

// Holds the descriptors by pointer and never deletes them: the record set that read the table owns them
// (udb_recordset::add_field). Name lookups ignore case (tk_equal_nocase), in list order, first match wins.
class udb_schema : public std::vector<t_ftd*> {
 public:
  udb_schema() = default;
  udb_schema(const udb_schema&) = default;
  udb_schema& operator=(const udb_schema&) = default;
  virtual ~udb_schema();

  // Whether a descriptor of that name is in the list.
  bool find_field(const std::u16string& name) const;
  // The first descriptor of that name; a name that is not there is an internal assertion
  // (test with find_field first).
  t_ftd& find_field_desc(const std::u16string& name);
  const t_ftd& find_field_desc(const std::u16string& name) const;
  // Position of the first descriptor of that name, -1 when there is none.
  int get_field_idx(const std::u16string& name) const;
};
