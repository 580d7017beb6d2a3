// CREATE TABLE for one destination table: safe column names, PostgreSQL types, defaults and NOT NULL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/t_ftd.h"
#include "model/t_names_map.h"
#include "model/udb_indexes.h"
#include "model/udb_schema.h"
#include "postgres/pgs_fn_validator.h"

namespace pqxx {
class dbtransaction;
}

// Made, used and dropped inside one table creation: construct it from the source columns (which chooses
// the column names), call get_init_str to run CREATE TABLE, then hand get_schema and get_renames to the
// index builder and the names map. Needs the pgs_engine singleton, connected, following the run settings.
class pgs_schema_initializer {
 public:
  // table: the destination name as it goes into SQL (lower-cased by the caller when names are not
  // case-sensitive, possibly schema-qualified). The descriptors and indexes stay the caller's.
  pgs_schema_initializer(const std::u16string& table, const std::vector<t_ftd*>& source,
                         const udb_indexes& source_indexes);

  // Builds and runs CREATE TABLE in its own committed transaction; pgs_exception "Cannot create table: "
  // with the server's reason and the statement on failure.
  void get_init_str();
  // The same inside the caller's transaction, which commits it; a failure to commit is reported with
  // rethrow_failure().
  void get_init_str(pqxx::dbtransaction& tx);
  // Throws the creation's failure being handled: "Cannot create table: ", the server's reason and the
  // statement (pgs_statement_failure). Call only inside a catch block.
  [[noreturn]] void rethrow_failure();

  // The CREATE TABLE statement of the destination columns.
  std::u16string build_statement() const;

  // The destination columns, in source order; they live as long as this builder.
  const udb_schema& get_schema() const noexcept { return schema_; }
  // Source column name -> generated name, for the columns that were renamed.
  const t_names_map& get_renames() const noexcept { return validator_.mapped_pairs; }

 private:
  // The CREATE TABLE statement, built and logged once.
  const std::string& statement();

  std::u16string table_;
  std::string statement_;
  std::vector<std::unique_ptr<t_ftd>> columns_;
  udb_schema schema_;
  pgs_fn_validator validator_;
};
