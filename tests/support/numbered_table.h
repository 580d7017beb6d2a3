// Test data: ocisim scripts for tables of many numbered rows: the long table that stop, lock and
// lost-connection tests hold in the middle, and the tables that merge and synchronize meet keys with.
#pragma once

#include <string>

// CREATE TABLE <table> (ID NUMBER(9) NOT NULL, TXT VARCHAR2(20), CONSTRAINT PK_<table> PRIMARY KEY (ID)) with the
// rows ID 1 to `rows`, each TXT 'row': one row doubled until there are enough, those above `rows` deleted.
std::string numbered_table_sql(const std::string& table, int rows);

// The same table without a key (ID NUMBER(9), TXT VARCHAR2(20)): its rows are read in the order they were made,
// ID 1 to `rows`, so rows inserted after them come last.
std::string unkeyed_numbered_table_sql(const std::string& table, int rows);

// CREATE TABLE <table> (ID NUMBER(9) NOT NULL, U NUMBER(9), NOTE VARCHAR2(20), CONSTRAINT PK_<table> PRIMARY KEY
// (ID)) with the rows ID 1 to `rows`, each U = ID and NOTE 'row', made as numbered_table_sql makes its rows.
std::string keyed_numbered_table_sql(const std::string& table, int rows);
