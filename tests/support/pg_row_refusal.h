// A destination that refuses rows as a full disk does: a fault about the destination, not the row, which ends
// a table's rows at once.
#pragma once

#include <string>

// The SQL (run it once per database, as the superuser) that makes public.`table`, whenever it is created, refuse
// every row whose `id` column is `first_id` or more with SQLSTATE 53100 (disk_full).
std::string pg_full_disk_rows_sql(const std::string& table, int first_id);
