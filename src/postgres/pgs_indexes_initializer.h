// The primary key and indexes of one destination table: which to create, under which run-wide unique
// names, over which destination columns; and the statements that create them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/t_ftd.h"
#include "model/t_names_map.h"
#include "model/udb_indexes.h"
#include "model/udb_schema.h"

namespace pqxx {
class dbtransaction;
}

// One key or index made once its table's rows are in: the name the run gave it and its statement.
struct pgs_deferred_key {
  std::u16string name;
  std::u16string sql;
};

// The keys and indexes of a table that could not be made: their names, and the failures in one message
// ("Cannot create index: " with the statement and the server's reason, one a line). Empty when all were made.
struct pgs_keys_not_made {
  std::vector<std::u16string> names;
  std::string message;
  bool empty() const noexcept { return names.empty(); }
  // Adds the other's names and message after these.
  void add(const pgs_keys_not_made& other);
};

// Made after the table exists (see pgs_schema_initializer). The constructor chooses and names the indexes
// through the session's pgs_in_validator, so names stay unique across every table until a conversion run
// starts it afresh (the run hands over names it has made unique itself); build_indexes creates them. Indexes over
// unbounded text or binary columns and over columns the table does not have are left out (left_out says which
// and why); those whose leading columns repeat an index kept before are left out as covered.
class pgs_indexes_initializer {
 public:
  // schema and renames come from the schema builder and must outlive this object.
  pgs_indexes_initializer(const std::u16string& table, const udb_schema& schema, const udb_indexes& source_indexes,
                          const t_names_map& renames);

  // Creates each kept key the source enforces (the primary one as an added PRIMARY KEY constraint, unique
  // indexes) in its own committed transaction, so that the rows that break them are refused one by one; the
  // first failure throws pgs_exception "Cannot create index: " with the server's reason and the statement
  // (pgs_statement_failure), and the remaining keys are not attempted (keys_not_made names them and the one that
  // failed).
  void build_indexes();
  // The same inside the caller's transaction (the one that created the table), each key behind a savepoint
  // of its own: a key that fails is undone alone and the table and the keys before it stay for the caller
  // to commit.
  void build_indexes(pqxx::dbtransaction& tx);

  // After build_indexes failed: the key that failed and those after it, which were not attempted.
  const std::vector<std::u16string>& keys_not_made() const noexcept { return keys_not_made_; }

  // The keys and indexes made once the rows are in, in index order: plain indexes (one build over all rows
  // is far cheaper than keeping them up to date row by row) and the keys the source does not enforce.
  std::vector<pgs_deferred_key> deferred_statements() const;

  // Runs each statement in its own committed transaction; every one is tried, and the ones that succeeded
  // stay. Returns those that failed; after a lost connection the rest are not tried and are returned too.
  static pgs_keys_not_made build_after_rows(const std::vector<pgs_deferred_key>& keys);

  // The statement that creates one kept index.
  std::u16string build_statement(const udb_index& index) const;

  // Whether a column may be indexed: not a text or binary column without a size limit.
  static bool can_be_part_of_index(const t_ftd& column);

  const udb_indexes& get_indexes() const noexcept { return indexes_; }
  // The source's keys and indexes that cannot be made here at all (over a column the destination cannot index,
  // or that the table does not have), each named with why.
  const pgs_keys_not_made& left_out() const noexcept { return left_out_; }

 private:
  // Runs the statement of each kept key the source enforces, in index order, until one fails.
  void build_keys(const std::function<void(const std::string&)>& run);
  // Whether an index already kept makes this one redundant (its destination columns given).
  bool is_covered(const udb_index& source, const std::vector<std::u16string>& columns) const;

  std::u16string table_;
  udb_indexes indexes_;
  std::vector<std::u16string> keys_not_made_;
  pgs_keys_not_made left_out_;
};
