// The primary key, unique constraints and plain indexes of one table written into Oracle: which to create,
// under which session-wide unique names, over which final column names; and the statements that create them.
#pragma once

#include <string>

#include "model/t_ftd.h"
#include "model/t_names_map.h"
#include "model/udb_indexes.h"
#include "model/udb_schema.h"

// Made after the table exists. Names come from the session's ora_in_validator (ora_engine), so they stay
// distinct across every table created in the session. An index over a large object, or over a column the
// table does not have, is left out whole.
class ora_indexes_initializer {
 public:
  // schema and renames come from the schema builder and must outlive this object.
  ora_indexes_initializer(const std::u16string& table, const udb_schema& schema, const udb_indexes& source_indexes,
                          const t_names_map& renames);

  // Runs each statement on a statement handle of its own. ORA-01408 and ORA-02261 (already indexed, key
  // already there) are passed over; any other Oracle error ends the work and reaches the caller.
  void build_indexes();

  // The statement that creates one kept index; empty for an index without columns and for one with exactly the
  // primary key's columns.
  std::u16string build_statement(const udb_index& index) const;

  // Whether a column may be indexed: not a text or binary large object.
  static bool can_be_part_of_index(const t_ftd& column);

  const udb_indexes& get_indexes() const noexcept { return indexes_; }
  int primary_position() const noexcept { return primary_position_; }

 private:
  int primary_position_ = -1;
  std::u16string table_;
  udb_indexes indexes_;
};
