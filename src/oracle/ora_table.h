// The reader of one Oracle table or named user query: schema, defaults, keys, indexes, row count.
#pragma once

#include <string>

#include "model/udb_relationships.h"
#include "oracle/ora_query_results.h"

class ora_database;

// Construction reads everything from the catalogue and opens the rows; an Oracle error raises
// ora_exception out of the constructor. Then: while (!is_eof()) { get_item(); ...; next(); }.
// At most the counted number of rows is read.
class ora_table : public ora_query_results {
 public:
  ora_table(ora_database& database, const std::u16string& name, udb_relationships& relationships, int mode);
  ora_table(ora_database& database, const std::u16string& name, const std::u16string& query_text,
            udb_relationships& relationships, int mode);
  ~ora_table() override;

  void init_schema();
  int get_columns_cnt();
  // The select list without columns of unsupported types; lowers column_count by those left out.
  std::u16string get_safe_select_query(unsigned& column_count);
  // The value of a catalogue default for a column of that kind; empty when there is no usable one.
  static ole_variant get_def_value(VARTYPE vartype, const std::u16string& text);
  void init_indexes();

  bool is_eof() override;
  void next() override;

  int consumed = 0;

 private:
  ora_database& database_;
  udb_relationships& relationships_;
};
