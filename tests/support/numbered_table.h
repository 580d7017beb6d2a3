// Test data: an ocisim script for a keyed table of many numbered rows, the long table that stop, lock and
// lost-connection tests hold in the middle.
#pragma once

#include <string>

// CREATE TABLE <table> (ID NUMBER(9) NOT NULL, TXT VARCHAR2(20), CONSTRAINT PK_<table> PRIMARY KEY (ID)) with the
// rows ID 1 to `rows`, each TXT 'row': one row doubled until there are enough, those above `rows` deleted.
std::string numbered_table_sql(const std::string& table, int rows);
