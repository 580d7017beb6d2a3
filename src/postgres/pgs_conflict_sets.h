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
// A row that was in the table before the run decides what a row with its key does; one the run wrote does not.
// The statements sieve by transaction ids: a row whose inserting or updating transaction (xmin) is one the
// server handed out since `first_xid` (txid_snapshot_xmax when the table's rows began) may be the run's own, and
// is never passed over or updated by a set, so the set fails or comes short and its rows are decided one by
// one. There the record set judges by the transactions it ran itself (a row another session updated meanwhile
// is still one from before the run).
class pgs_conflict_sets {
 public:
  // What a row whose key is already there does: nothing (merge), or it updates that row (synchronize).
  enum class rule { skip, update };

  // table: the table's name; columns: the columns a batch fills, in COPY order; key: the key a row is
  // matched by, its column names as `columns` gives them (skip: the key merge passes rows over by, without
  // columns when the table has none; update: the primary key, without columns when the table has none);
  // first_xid: see above.
  pgs_conflict_sets(const std::string& table, const std::vector<std::string>& columns, const pgs_merge_key& key,
                    rule on_conflict, std::int64_t first_xid = 0);

  // The name the batch's COPY goes to.
  static const char* stage_name() noexcept { return "pg_temp.kestrova_stage"; }
  // Makes the empty staging table with the columns' types, in the batch's transaction (skip with a key: and turns
  // JIT off for that transaction, in the same text); its last statement gives the transaction's id, so that
  // the rows the batch writes are known for the run's own.
  const std::string& stage_statement() const noexcept { return stage_; }
  // Moves the staged rows into the table in the order they were staged.
  // Skip: a row whose key a row from before the run holds is left out, whatever its other values; every
  // other row is inserted, and any refusal (another unique index, a key the run wrote already or that comes
  // twice in the batch, a CHECK) fails the statement, so the row-by-row way decides and reports it.
  // Update: only a unique violation on the key means "already there"; updated rows are found by the key and
  // get every other column (a table whose every column is in the key: the row is updated to itself, so it
  // counts as written). A row that breaks another unique index, or a key that comes twice in one batch, fails
  // the statement; a key whose row may be the run's own is neither inserted nor updated, so the statement
  // writes fewer rows than it was given (see run_key_statement).
  // The statement's count of rows is the rows it stored: fewer than it was given means a trigger or a rule
  // of the table did not store some (or, update, a key of the run's own rows).
  const std::string& insert_statement() const noexcept { return insert_; }
  // Skip, before the insert statement: how many staged rows it takes (those not passed over), one number.
  const std::string& given_statement() const noexcept { return given_; }
  // Update, after the insert statement in the same transaction: whether a staged row's key is held by a row
  // that an earlier transaction since first_xid wrote (one row, true or false). When none is, the rows the
  // insert did not write were dropped by a trigger or rule.
  const std::string& run_key_statement() const noexcept { return run_key_; }

  // Merge's row written alone: an INSERT of the parameters $1... (one per column, in order) that inserts
  // nothing when a row from before first_xid holds the key; `key_parameters` holds the parameter number of
  // each key column. A key parameter has its column's type: it is both inserted and compared. With
  // `returning_xid`, an inserted row returns its transaction's id.
  static std::string merge_row_statement(const std::string& table, const std::vector<std::string>& columns,
                                         const pgs_merge_key& key,
                                         const std::vector<std::size_t>& key_parameters, std::int64_t first_xid,
                                         bool returning_xid);
  // The condition that the row `alias` (unqualified when empty) was written before first_xid.
  static std::string written_before_run(const std::string& alias, std::int64_t first_xid);
  // The rows that hold the key $1... (one per key column, each of its column's type), matched as the key's
  // index matches them: per row, its xmin (as a number) and whether it was written before first_xid.
  static std::string key_holders_statement(const std::string& table, const pgs_merge_key& key,
                                           std::int64_t first_xid);

 private:
  std::string stage_;
  std::string insert_;
  std::string given_;
  std::string run_key_;
};
