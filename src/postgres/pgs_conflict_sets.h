// The statements of merge and synchronize by sets: a batch goes by COPY into a staging table, then one
// INSERT ... ON CONFLICT moves it into the table, in record order.
#pragma once

#include <string>
#include <vector>

// Made for one table and one list of columns; the names are given as they go into SQL (quoted already).
// The staging table lives in the session's temporary schema and goes with the transaction that made it,
// committed or not, so nothing is left behind and every batch starts with an empty one.
class pgs_conflict_sets {
 public:
  // What a row whose key is already there does: nothing (merge), or it updates that row (synchronize).
  enum class rule { skip, update };

  // table: the table's name; columns: the columns a batch fills, in COPY order; key: the primary key's
  // columns (a subset of columns), empty when the table has none.
  pgs_conflict_sets(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::string>& key, rule on_conflict);

  // The name the batch's COPY goes to.
  static const char* stage_name() noexcept { return "pg_temp.kestrova_stage"; }
  // Makes the empty staging table with the columns' types, in the batch's transaction.
  const std::string& stage_statement() const noexcept { return stage_; }
  // Moves the staged rows into the table in the order they were staged. Only a unique violation means
  // "already there": any other refusal fails the statement (and the batch is written row by row). Skipped
  // rows conflict with any unique index (as the row's own INSERT would be refused by any). Updated rows are
  // found by the primary key alone and get every other column; a row that breaks another unique index, or a
  // key that comes twice in one batch, fails the statement, so the row-by-row way decides it.
  const std::string& insert_statement() const noexcept { return insert_; }

 private:
  std::string stage_;
  std::string insert_;
};
