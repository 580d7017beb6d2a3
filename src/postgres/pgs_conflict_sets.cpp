// Merge and synchronize statements by sets: the staging table and the one INSERT ... ON CONFLICT of a batch.
#include "postgres/pgs_conflict_sets.h"

#include <algorithm>

pgs_conflict_sets::pgs_conflict_sets(const std::string& table, const std::vector<std::string>& columns,
                                     const std::vector<std::string>& key, rule on_conflict) {
  std::string list;
  for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + column;

  // The staging table takes the table's column types (lengths, precisions, domains included), so a value
  // the table would refuse is refused by COPY already and the batch goes row by row.
  stage_ = std::string("CREATE TEMPORARY TABLE ") + stage_name() + " ON COMMIT DROP AS SELECT " + list + " FROM " +
           table + " WITH NO DATA";

  std::string updates;
  if (on_conflict == rule::update && !key.empty()) {
    for (const std::string& column : columns) {
      if (std::find(key.begin(), key.end(), column) != key.end()) continue;
      updates += (updates.empty() ? "" : ", ") + column + " = EXCLUDED." + column;
    }
  }
  // A freshly made table that one COPY filled holds its rows in the order they came: ctid order is
  // record order, so the first of two rows that conflict with each other is the one that lands, as row by row.
  insert_ = "INSERT INTO " + table + " (" + list + ") SELECT " + list + " FROM " + stage_name() + " ORDER BY ctid";
  if (updates.empty()) {
    // Merge; and synchronize without a primary key or without a column besides it, where the row's
    // update by key changes nothing either.
    insert_ += " ON CONFLICT DO NOTHING";
  } else {
    std::string target;
    for (const std::string& column : key) target += (target.empty() ? "" : ", ") + column;
    insert_ += " ON CONFLICT (" + target + ") DO UPDATE SET " + updates;
  }
}
