// The names a database generated for source tables and for each table's columns, and the rewriting of
// SQL texts (foreign keys, view texts) to those names.
#pragma once

#include <map>
#include <string>

#include "model/t_names_map.h"

class udb_names_map {
 public:
  // A source table already present keeps its first mapping.
  void add_tn_mapping(const std::u16string& source_table, const std::u16string& generated_table);
  // Stores a copy of a table's column pairs; a table already present keeps its first map.
  void add_fn_map(const std::u16string& table, const t_names_map& column_pairs);

  // The generated name of a source table, or the name itself.
  std::u16string get_tn_mapped_name(const std::u16string& table, bool exact) const;
  // The generated name of a column of a source table (the table found by exact key), or the column itself.
  std::u16string get_fn_mapped_name(const std::u16string& table, const std::u16string& column, bool exact) const;

  // Rewrites the text with the table pairs, then with each table's column pairs in table-name order.
  std::u16string do_global_replace1(const std::u16string& text, const std::u16string& prefix,
                                    const std::u16string& suffix) const;
  // Replaces each standalone occurrence (case ignored; not part of a longer word of letters and digits) of
  // every pair's source name with prefix + generated name + suffix.
  static std::u16string do_global_replace2(const std::u16string& text, const t_names_map& pairs,
                                           const std::u16string& prefix, const std::u16string& suffix);

  t_names_map table_names;
  std::map<std::u16string, t_names_map> column_names;
};
