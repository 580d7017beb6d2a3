// One foreign key: its name, the referenced key, child and parent tables, delete rule and columns.
#pragma once

#include <string>
#include <vector>

// A plain record; copies and moves member by member.
struct udb_relationship {
  std::u16string constraint_name;
  std::u16string ref_key_name;  // the parent's primary or unique key that is referenced
  std::u16string child_table;   // the table that holds the foreign key
  std::u16string parent_table;  // the referenced table
  std::u16string rule;          // "ON DELETE " and the source's rule, or empty
  std::vector<std::u16string> child_columns;
  std::vector<std::u16string> parent_columns;

  udb_relationship() = default;
  // The argument order is the readers' order and differs from the member order.
  udb_relationship(const std::u16string& constraint_name, const std::u16string& ref_key_name,
                   const std::u16string& child_table, const std::u16string& parent_table,
                   const std::vector<std::u16string>& child_columns,
                   const std::vector<std::u16string>& parent_columns, const std::u16string& rule);
};
