// What the catalogue says of the source tables a run reads: columns, defaults, keys, indexes and the foreign keys
// pointing at them; for the whole schema in a few queries, kept for the run, or for one table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Each kind is read at its first use and kept. Rows come as the catalogue lists them, in the order the per-table
// reads gave (columns by COLUMN_ID, keys and indexes by name and position). A table the catalogue does not list
// has no columns, keys or indexes. Oracle errors raise ora_exception, except the index expressions, which read
// as none when the view cannot be read.
class ora_catalogue {
 public:
  struct column {
    std::u16string name;
    std::u16string data_type;
    std::u16string default_text;  // as the catalogue keeps it; empty for none
  };
  struct key_column {  // a column of a primary or unique key
    std::u16string constraint;
    std::u16string column;
    std::u16string validated;
  };
  struct index_column {
    std::u16string index;
    std::u16string uniqueness;
    std::u16string column;
    std::u16string position;
  };
  struct foreign_key_column {
    std::u16string table;
    std::u16string constraint;
    std::u16string delete_rule;
    std::u16string column;
  };

  // The user's whole schema (the owner's tables, USER_ views).
  ora_catalogue() = default;
  // One table only, under the name the table list gives (OWNER.TABLE when the list holds every owner's tables).
  explicit ora_catalogue(std::u16string table) : only_(std::move(table)) {}

  const std::vector<column>& columns(const std::u16string& table);
  const std::vector<key_column>& primary_key(const std::u16string& table);
  const std::vector<key_column>& unique_keys(const std::u16string& table);
  // Indexes Oracle did not generate for a constraint.
  const std::vector<index_column>& indexes(const std::u16string& table);
  // The expression of an index column (a descending column as its quoted name) as the catalogue keeps it; empty
  // when there is none or the view cannot be read.
  std::u16string index_expression(const std::u16string& index, const std::u16string& position);
  // The columns of the foreign keys that reference the key of that name.
  const std::vector<foreign_key_column>& foreign_keys(const std::u16string& key);

 private:
  struct table_entry {
    std::vector<column> columns;
    std::vector<key_column> primary_key;
    std::vector<key_column> unique_keys;
    std::vector<index_column> indexes;
  };

  table_entry& entry(const std::u16string& table) { return tables_[table]; }
  // The condition that keeps one table's rows of a catalogue view (prefix: the view's alias and dot); empty for
  // the whole schema.
  std::u16string table_condition(const std::u16string& prefix) const;
  void read_columns();
  void read_keys();
  void read_indexes();

  std::optional<std::u16string> only_;
  std::map<std::u16string, table_entry> tables_;
  bool columns_read_ = false;
  bool keys_read_ = false;
  bool indexes_read_ = false;
  bool expressions_read_ = false;
  std::map<std::pair<std::u16string, std::u16string>, std::u16string> expressions_;
  std::map<std::u16string, std::vector<foreign_key_column>> foreign_keys_;
  bool all_foreign_keys_read_ = false;
};
