// An index or key of a table: name, unique and primary flags, column names in index order.
#pragma once

#include <string>
#include <vector>

// A plain record; copies and moves member by member.
struct udb_index {
  std::u16string name;
  bool unique = false;
  bool primary = false;
  std::vector<std::u16string> field_names;
  // The source holds the rule for every row. A disabled or not-validated key may have rows that break it:
  // its destination key is made after the rows, and one that cannot be made is reported, never the rows lost.
  bool enforced = true;

  udb_index() = default;
  udb_index(const std::u16string& name, bool unique, bool primary, const std::vector<std::u16string>& field_names);

  // True when the index's first columns are the listed names in order, case ignored; an empty list gives true.
  bool starts_with_fields(const std::vector<std::u16string>& names) const;
  // True when the index has exactly the listed columns in any order, compared exactly (case-sensitive).
  bool consists_of_fields(const std::vector<std::u16string>& names) const;
};
