// The statements of merge and synchronize: a batch goes by COPY into a staging table, then one INSERT moves it
// into the table, in record order; and the statements merge writes a row alone with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "postgres/pgs_merge_key.h"

// Made for one table and one list of columns; the names are given as they go into SQL (quoted already).
// The staging table lives in the session's temporary schema and goes with the transaction that made it,
// committed or not, so nothing is left behind and every batch starts with an empty one.
//
// Merge passes a row over only when a row that was in the table before the run holds its key: the run's
// own rows are those whose inserting transaction (xmin) is one the server handed out since `first_xid`, the
// first transaction id of the table's rows (txid_snapshot_xmax when they began). So a key that comes twice in
// the run's own rows is refused the second time, as any other unique refusal is.
class pgs_conflict_sets {
 public:
  // What a row whose key is already there does: nothing (merge), or it updates that row (synchronize).
  enum class rule { skip, update };

  // table: the table's name; columns: the columns a batch fills, in COPY order; key: the key a row is
  // matched by, its column names as `columns` gives them (skip: the key merge passes rows over by, without
  // columns when the table has none; update: the primary key, without columns when the table has none);
  // first_xid: see above (skip only).
  pgs_conflict_sets(const std::string& table, const std::vector<std::string>& columns, const pgs_merge_key& key,
                    rule on_conflict, std::int64_t first_xid = 0);

  // The name the batch's COPY goes to.
  static const char* stage_name() noexcept { return "pg_temp.kestrova_stage"; }
  // Makes the empty staging table with the columns' types, in the batch's transaction (skip with a key: and turns
  // JIT off for that transaction, in the same text).
  const std::string& stage_statement() const noexcept { return stage_; }
  // Moves the staged rows into the table in the order they were staged.
  // Skip: a row whose key a row from before the run holds is left out, whatever its other values; every
  // other row is inserted, and any refusal (another unique index, a key the run wrote already or that comes
  // twice in the batch, a CHECK) fails the statement, so the row-by-row way decides and reports it.
  // Update: only a unique violation means "already there"; updated rows are found by the primary key alone
  // and get every other column; a row that breaks another unique index, or a key that comes twice in one
  // batch, fails the statement, so the row-by-row way decides it.
  const std::string& insert_statement() const noexcept { return insert_; }

  // Merge's row written alone: an INSERT of the parameters $1... (one per column, in order) that inserts
  // nothing when a row from before the run holds the key; `key_parameters` holds the parameter number of
  // each key column. A key parameter has its column's type: it is both inserted and compared.
  static std::string merge_row_statement(const std::string& table, const std::vector<std::string>& columns,
                                         const pgs_merge_key& key,
                                         const std::vector<std::size_t>& key_parameters, std::int64_t first_xid);
  // Whether a row from before the run holds the key $1... (one per key column): one row, true or false.
  static std::string earlier_key_statement(const std::string& table, const pgs_merge_key& key,
                                           std::int64_t first_xid);

 private:
  std::string stage_;
  std::string insert_;
};
