// CREATE TABLE for one table written into Oracle: safe column names, Oracle types, defaults and NOT NULL, and
// for an auto-increment column a sequence and the trigger that fills the column from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/t_ftd.h"
#include "model/t_names_map.h"
#include "model/udb_database.h"
#include "model/udb_indexes.h"
#include "model/udb_schema.h"
#include "oracle/ora_validator.h"

// Made, used and dropped inside one table creation: the constructor chooses the column names; build_schema
// runs the statements; the index builder and the names map take get_schema and get_renames afterwards.
class ora_schema_initializer {
 public:
  // The source descriptors and indexes stay the caller's.
  ora_schema_initializer(const std::u16string& table, const udb_schema& source, const udb_indexes& source_indexes,
                         bool upper_names);

  // CREATE TABLE; then, for an auto-increment column, the sequence and its trigger. Oracle errors of CREATE
  // TABLE and of the sequence reach the caller; missing privileges for the sequence are a level-0 tk_exception
  // after the table exists. A trigger Oracle refuses, or compiles with errors, is logged and dropped: the
  // table then stays without it.
  void build_schema(udb_database& database);
  // Creates the sequence under the first free name table_0 ... table_99 (each within 30 characters); an empty
  // name when all are taken.
  std::u16string create_sequence(udb_database& database);

  // The statements, as build_schema sends them.
  std::u16string build_statement() const;
  static std::u16string sequence_statement(const std::u16string& sequence);
  std::u16string trigger_statement(const std::u16string& sequence) const;
  // table__TRIGGER when it fits 30 characters, else the sequence's own (unique) name: triggers have a
  // namespace of their own, and a cut table name could replace another table's trigger.
  std::u16string trigger_name(const std::u16string& sequence) const;

  const udb_schema& get_schema() const noexcept { return schema_; }
  // Source column name -> final name, for the columns that were renamed.
  const t_names_map& get_renames() const noexcept { return validator_.mapped_pairs; }
  const std::u16string& auto_increment_column() const noexcept { return auto_increment_; }

 private:
  // Runs the trigger statement; false when Oracle refused it or created it with compilation errors.
  bool create_trigger(const std::u16string& sequence);

  std::u16string table_;
  bool upper_names_;
  std::vector<std::unique_ptr<t_ftd>> columns_;
  udb_schema schema_;
  std::u16string auto_increment_;
  ora_fn_validator validator_;
  const udb_indexes& source_indexes_;
  const udb_schema& source_;
};
