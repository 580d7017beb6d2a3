// The key a table merges and synchronizes by, read from the catalogue: one definition for every use.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pqxx {
class transaction_base;
}

// One column of the key.
struct pgs_key_column {
  std::string name;       // the column, as the catalogue holds it (as SQL names it, once pgs_conflict_sets has it)
  std::string type;       // ready for SQL: the column's type without length or precision (a domain stays itself): a cast
                          // to it gives a parameter the column's type and never shortens a value
  std::string collation;  // ready for SQL: the index's collation where it differs from the column's, else empty
};

// The primary key, else the first by name of the valid unique indexes that are neither partial nor over
// expressions, with its key columns only (never its INCLUDE columns). Rows are matched as its index matches
// them: with its collation, and a NULL matching a NULL where the index treats NULLs as equal.
struct pgs_merge_key {
  std::vector<pgs_key_column> columns;  // in key order; empty when the table has no such key (it is keyless)
  bool nulls_equal = false;             // NULLS NOT DISTINCT
};

// The key of table `table` in schema `schema` (catalogue names).
pgs_merge_key pgs_read_merge_key(pqxx::transaction_base& tx, const std::string& schema, const std::string& table);

// "<column> = <value>" as the key's index compares them, `column` and `value` SQL expressions.
std::string pgs_key_match(const pgs_merge_key& key, std::size_t i, const std::string& column, const std::string& value);
