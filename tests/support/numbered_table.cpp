// Test data: ocisim scripts for tables of many numbered rows.
#include "support/numbered_table.h"

#include <functional>

namespace {

// The table made by `create`, its row of ID 1 (`first`, values), then the rows held doubled until there are
// enough (`copied` gives the select list of a copy of each row moved on by the ID text it is given), those above
// `rows` deleted.
std::string doubled_rows_sql(const std::string& table, int rows, const std::string& create, const std::string& first,
                             const std::function<std::string(const std::string&)>& copied) {
  std::string sql = create + ";\nINSERT INTO " + table + " VALUES (" + first + ");\n";
  int held = 1;
  for (; held < rows; held *= 2) {
    sql += "INSERT INTO " + table + " SELECT " + copied(std::to_string(held)) + " FROM " + table + ";\n";
  }
  if (held > rows) sql += "DELETE FROM " + table + " WHERE ID > " + std::to_string(rows) + ";\n";
  return sql;
}

}  // namespace

std::string numbered_table_sql(const std::string& table, int rows) {
  return doubled_rows_sql(table, rows,
                          "CREATE TABLE " + table + " (ID NUMBER(9) NOT NULL, TXT VARCHAR2(20), CONSTRAINT PK_" + table +
                              " PRIMARY KEY (ID))",
                          "1, 'row'", [](const std::string& held) { return "ID + " + held + ", TXT"; });
}

std::string unkeyed_numbered_table_sql(const std::string& table, int rows) {
  return doubled_rows_sql(table, rows, "CREATE TABLE " + table + " (ID NUMBER(9), TXT VARCHAR2(20))", "1, 'row'",
                          [](const std::string& held) { return "ID + " + held + ", TXT"; });
}

std::string keyed_numbered_table_sql(const std::string& table, int rows) {
  return doubled_rows_sql(table, rows,
                          "CREATE TABLE " + table + " (ID NUMBER(9) NOT NULL, U NUMBER(9), NOTE VARCHAR2(20), " +
                              "CONSTRAINT PK_" + table + " PRIMARY KEY (ID))",
                          "1, 1, 'row'",
                          [](const std::string& held) { return "ID + " + held + ", U + " + held + ", NOTE"; });
}
