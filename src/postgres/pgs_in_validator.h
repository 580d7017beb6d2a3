// The run-wide index-name validator: one per program run, held by the PostgreSQL session, so that index
// names stay unique across all tables of a run.
#pragma once

#include <cstddef>

#include "model/udb_indexes.h"
#include "postgres/pgs_validator.h"
#include "toolkit/tk_singleton.h"

// Reached through pgs_in_validator::instance(). Always holds the reserved words. Its lists grow until
// forget_names: every source index name met and every generated name become existing names, every kept
// index name a restricted name (pgs_indexes_initializer does both).
class pgs_in_validator : public tk_singleton<pgs_in_validator>, public pgs_validator {
 public:
  pgs_in_validator();
  ~pgs_in_validator() override;

  // Every index name of the list, in order, becomes an existing name; returns the number of indexes.
  int add_index_names(const udb_indexes& indexes);
  // Back to the reserved words alone. A conversion run names its indexes itself and starts here, so that a
  // later run of the same program gives a table's indexes the names the first one gave them.
  void forget_names();

 private:
  std::size_t reserved_count_;
};
