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

// Parameter $n as a value of the key column i: of the column's type, so that every use of it agrees.
std::string key_parameter(const pgs_merge_key& key, std::size_t i, std::size_t n) {
  return "$" + std::to_string(n) + "::" + key.columns[i].type;
}

// Whether the row `alias` was written before first_xid. The transactions since then got ids from first_xid to the
// statement's snapshot: their xmin, counted on from first_xid modulo 2^32 (xmin holds the low 32 bits), falls below
// that snapshot's next id. A row from before falls outside that window whatever the wraparound, unless it is more
// than 2^32 transactions old and lands on the window by its low bits. `next_xid`: the snapshot's next id as SQL.
std::string written_before(const std::string& alias, std::int64_t first_xid, const std::string& next_xid) {
  const std::string first = std::to_string(first_xid);
  const std::string first_low = std::to_string(first_xid % 4294967296);
  return "(" + (alias.empty() ? std::string() : alias + ".") + "xmin::text::bigint - " + first_low +
         " + 4294967296) % 4294967296 >= " + next_xid + " - " + first;
}

// One value for the statement, not one per row.
const char* const snapshot_next = "(SELECT txid_snapshot_xmax(txid_current_snapshot()))";

// "<alias>.<column> = <value> AND ...": the row `alias` holds the key `values` (SQL expressions, one per key
// column), compared as the key's index compares them (pgs_key_match).
std::string key_matched(const pgs_merge_key& key, const std::string& alias, const std::vector<std::string>& values) {
  std::string sql;
  for (std::size_t i = 0; i < key.columns.size(); ++i) {
    sql += (i == 0 ? "" : " AND ") + pgs_key_match(key, i, alias + "." + key.columns[i].name, values[i]);
  }
  return sql;
}

// "FROM <table> kestrova_there WHERE ...": the rows of the table that hold the key `values` (SQL expressions, one
// per key column) and were written before first_xid.
std::string earlier_rows(const std::string& table, const pgs_merge_key& key, const std::vector<std::string>& values,
                         std::int64_t first_xid) {
  const std::string alias = "kestrova_there";
  return "FROM " + table + " " + alias + " WHERE " + key_matched(key, alias, values) + " AND " +
         written_before(alias, first_xid, snapshot_next);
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
  const std::string transaction_id = "; SELECT txid_current()";
  const std::string staged = "kestrova_stage";

  // A freshly made table that one COPY filled holds its rows in the order they came: ctid order is
  // record order, so the first of two rows that conflict with each other is the one that lands, as row by row.
  if (on_conflict == rule::skip) {
    // Rows left out before they are inserted: a CHECK, NOT NULL or trigger never sees a row merge passes over.
    // Each staged row looks its key up in the table's index (a lateral subquery with a limit is a nested loop):
    // a plan that reads the whole table for every batch would make a merge cost the square of its rows. Such a
    // statement runs in milliseconds, less than compiling it would take, so JIT stays off in the batch's
    // transaction (set with the staging table, in the same round trip).
    std::string staged_list;
    for (const std::string& column : columns) staged_list += (staged_list.empty() ? "" : ", ") + staged + "." + column;
    std::string taken = " FROM " + std::string(stage_name());
    if (!key.empty()) {
      std::vector<std::string> values;
      for (const std::string& column : key) values.push_back(staged + "." + column);
      stage_ += "; SET LOCAL jit = off";
      taken += " LEFT JOIN LATERAL (SELECT 1 AS there " + earlier_rows(table, key_columns, values, first_xid) +
               " LIMIT 1) kestrova_earlier ON true WHERE kestrova_earlier.there IS NULL";
    }
    insert_ = "INSERT INTO " + table + " (" + list + ") SELECT " + staged_list + taken + " ORDER BY " + staged + ".ctid";
    given_ = "SELECT count(*)" + taken;
    stage_ += transaction_id;
    return;
  }

  stage_ += transaction_id;
  const std::string alias = "kestrova_there";
  insert_ = "INSERT INTO " + table + " AS " + alias + " (" + list + ") SELECT " + list + " FROM " + stage_name() +
            " ORDER BY ctid";
  if (key.empty()) {
    // Synchronize without a primary key writes row by row; this is never run.
    insert_ += " ON CONFLICT DO NOTHING";
    return;
  }
  std::string updates;
  for (const std::string& column : columns) {
    if (std::find(key.begin(), key.end(), column) != key.end()) continue;
    updates += (updates.empty() ? "" : ", ") + column + " = EXCLUDED." + column;
  }
  // Every column in the key: the row is updated to itself, so a key that is there counts as written, and a
  // conflict with another unique index is no conflict on this target (it fails the statement).
  if (updates.empty()) updates = key.front() + " = EXCLUDED." + key.front();
  insert_ += " ON CONFLICT (" + joined(key) + ") DO UPDATE SET " + updates + " WHERE " +
             written_before(alias, first_xid, "txid_snapshot_xmax(txid_current_snapshot())");

  std::vector<std::string> staged_key;
  for (const std::string& column : key) staged_key.push_back(staged + "." + column);
  run_key_ = "SELECT EXISTS (SELECT 1 FROM " + std::string(stage_name()) + " JOIN " + table + " " + alias + " ON " +
             key_matched(key_columns, alias, staged_key) + " WHERE NOT " +
             written_before(alias, first_xid, snapshot_next) + " AND " + alias +
             ".xmin::text::bigint <> txid_current() % 4294967296)";
}

std::string pgs_conflict_sets::merge_row_statement(const std::string& table, const std::vector<std::string>& columns,
                                                   const pgs_merge_key& key,
                                                   const std::vector<std::size_t>& key_parameters,
                                                   std::int64_t first_xid, bool returning_xid) {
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
         " WHERE NOT EXISTS (SELECT 1 " + earlier_rows(table, key, values, first_xid) + ")" +
         (returning_xid ? " RETURNING txid_current()" : "");
}

std::string pgs_conflict_sets::written_before_run(const std::string& alias, std::int64_t first_xid) {
  return written_before(alias, first_xid, snapshot_next);
}

std::string pgs_conflict_sets::key_holders_statement(const std::string& table, const pgs_merge_key& key,
                                                     std::int64_t first_xid) {
  // Each parameter has its key column's type, as in merge_row_statement.
  const std::string alias = "kestrova_there";
  std::vector<std::string> values;
  for (std::size_t i = 0; i < key.columns.size(); ++i) values.push_back(key_parameter(key, i, i + 1));
  return "SELECT " + alias + ".xmin::text::bigint, " + written_before(alias, first_xid, snapshot_next) + " FROM " +
         table + " " + alias + " WHERE " + key_matched(key, alias, values);
}
