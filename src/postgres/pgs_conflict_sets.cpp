// Merge and synchronize statements: the staging table and the one INSERT of a batch, and merge's row alone.
#include "postgres/pgs_conflict_sets.h"

#include <algorithm>

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::vector<std::string> key_names(const pgs_merge_key& key) {
  std::vector<std::string> names;
  for (const pgs_key_column& column : key.columns) names.push_back(column.name);
  return names;
}

// Parameter $n as a value of the key column i: of the column's type, so that both its uses agree.
std::string key_parameter(const pgs_merge_key& key, std::size_t i, std::size_t n) {
  return "$" + std::to_string(n) + "::" + key.columns[i].type;
}

// "FROM <table> kestrova_there WHERE ...": the rows of the table that hold the key `values` (SQL expressions, one
// per key column) and were there before the run. The run's own rows were inserted by transactions the server handed
// out from first_xid to the statement's snapshot: their xmin, counted on from first_xid modulo 2^32 (xmin holds the
// low 32 bits), falls below that snapshot's next id. A row from before the run falls outside that window whatever
// the wraparound, unless it is more than 2^32 transactions old and lands on the run's few ids by its low bits.
// The key's values are compared as its index compares them (pgs_key_match).
std::string earlier_rows(const std::string& table, const pgs_merge_key& key, const std::vector<std::string>& values,
                         std::int64_t first_xid) {
  const std::string alias = "kestrova_there";
  std::string sql = "FROM " + table + " " + alias + " WHERE ";
  for (std::size_t i = 0; i < key.columns.size(); ++i) {
    sql += pgs_key_match(key, i, alias + "." + key.columns[i].name, values[i]) + " AND ";
  }
  const std::string first = std::to_string(first_xid);
  const std::string first_low = std::to_string(first_xid % 4294967296);
  sql += "(" + alias + ".xmin::text::bigint - " + first_low + " + 4294967296) % 4294967296 >= " +
         "(SELECT txid_snapshot_xmax(txid_current_snapshot())) - " + first;
  return sql;
}

}  // namespace

pgs_conflict_sets::pgs_conflict_sets(const std::string& table, const std::vector<std::string>& columns,
                                     const pgs_merge_key& key_columns, rule on_conflict, std::int64_t first_xid) {
  const std::string list = joined(columns);
  const std::vector<std::string> key = key_names(key_columns);

  // The staging table takes the table's column types (lengths, precisions, domains included), so a value
  // the table would refuse is refused by COPY already and the batch goes row by row.
  stage_ = std::string("CREATE TEMPORARY TABLE ") + stage_name() + " ON COMMIT DROP AS SELECT " + list + " FROM " +
           table + " WITH NO DATA";

  // A freshly made table that one COPY filled holds its rows in the order they came: ctid order is
  // record order, so the first of two rows that conflict with each other is the one that lands, as row by row.
  if (on_conflict == rule::skip) {
    // Rows left out before they are inserted: a CHECK, NOT NULL or trigger never sees a row merge passes over.
    // Each staged row looks its key up in the table's index (a lateral subquery with a limit is a nested loop):
    // a plan that reads the whole table for every batch would make a merge cost the square of its rows. Such a
    // statement runs in milliseconds, less than compiling it would take, so JIT stays off in the batch's
    // transaction (set with the staging table, in the same round trip).
    const std::string staged = "kestrova_stage";
    std::string staged_list;
    for (const std::string& column : columns) staged_list += (staged_list.empty() ? "" : ", ") + staged + "." + column;
    insert_ = "INSERT INTO " + table + " (" + list + ") SELECT " + staged_list + " FROM " + stage_name();
    if (!key.empty()) {
      std::vector<std::string> values;
      for (const std::string& column : key) values.push_back(staged + "." + column);
      stage_ += "; SET LOCAL jit = off";
      insert_ += " LEFT JOIN LATERAL (SELECT 1 AS there " +
                earlier_rows(table, key_columns, values, first_xid) + " LIMIT 1) kestrova_earlier ON true " +
                "WHERE kestrova_earlier.there IS NULL";
    }
    insert_ += " ORDER BY " + staged + ".ctid";
    return;
  }

  insert_ = "INSERT INTO " + table + " (" + list + ") SELECT " + list + " FROM " + stage_name() + " ORDER BY ctid";
  std::string updates;
  if (!key.empty()) {
    for (const std::string& column : columns) {
      if (std::find(key.begin(), key.end(), column) != key.end()) continue;
      updates += (updates.empty() ? "" : ", ") + column + " = EXCLUDED." + column;
    }
  }
  if (updates.empty()) {
    // Synchronize without a primary key or without a column besides it, where the row's update by key
    // changes nothing either.
    insert_ += " ON CONFLICT DO NOTHING";
  } else {
    insert_ += " ON CONFLICT (" + joined(key) + ") DO UPDATE SET " + updates;
  }
}

std::string pgs_conflict_sets::merge_row_statement(const std::string& table, const std::vector<std::string>& columns,
                                                   const pgs_merge_key& key,
                                                   const std::vector<std::size_t>& key_parameters,
                                                   std::int64_t first_xid) {
  // A parameter used once takes its type from the column it fills, as an INSERT ... VALUES gives it. A key
  // parameter is used twice, and the server would deduce a type from each use (text from a comparison with a
  // varchar, the base type from one with a domain): it is cast to its column's type in both. The cast carries
  // no length, so the value is measured against the column when it is inserted, never cut to fit.
  std::vector<std::string> parameters;
  for (std::size_t i = 1; i <= columns.size(); ++i) parameters.push_back("$" + std::to_string(i));
  std::vector<std::string> values;
  for (std::size_t i = 0; i < key_parameters.size(); ++i) {
    values.push_back(key_parameter(key, i, key_parameters[i]));
    parameters[key_parameters[i] - 1] = values.back();
  }
  return "INSERT INTO " + table + " (" + joined(columns) + ") SELECT " + joined(parameters) +
         " WHERE NOT EXISTS (SELECT 1 " +
         earlier_rows(table, key, values, first_xid) + ")";
}

std::string pgs_conflict_sets::earlier_key_statement(const std::string& table, const pgs_merge_key& key,
                                                     std::int64_t first_xid) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < key.columns.size(); ++i) values.push_back(key_parameter(key, i, i + 1));
  return "SELECT EXISTS (SELECT 1 " + earlier_rows(table, key, values, first_xid) + ")";
}
