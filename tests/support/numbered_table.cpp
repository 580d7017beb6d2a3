// Test data: an ocisim script for a keyed table of many numbered rows.
#include "support/numbered_table.h"

std::string numbered_table_sql(const std::string& table, int rows) {
  std::string sql = "CREATE TABLE " + table + " (ID NUMBER(9) NOT NULL, TXT VARCHAR2(20), CONSTRAINT PK_" + table +
                    " PRIMARY KEY (ID));\nINSERT INTO " + table + " VALUES (1, 'row');\n";
  int held = 1;
  for (; held < rows; held *= 2) {
    sql += "INSERT INTO " + table + " SELECT ID + " + std::to_string(held) + ", TXT FROM " + table + ";\n";
  }
  if (held > rows) sql += "DELETE FROM " + table + " WHERE ID > " + std::to_string(rows) + ";\n";
  return sql;
}
