// The key a table merges and synchronizes by, read from the catalogue, and a key column's comparison.
#include "postgres/pgs_merge_key.h"

#include <pqxx/result>
#include <pqxx/transaction_base>

pgs_merge_key pgs_read_merge_key(pqxx::transaction_base& tx, const std::string& schema, const std::string& table) {
  // indnullsnotdistinct exists from PostgreSQL 15 on: read through the row's JSON so older servers answer too.
  // indcollation holds one collation per key column; a column of a type without collation has 0 in both.
  const pqxx::result rows = tx.exec_params(
      "WITH k AS (SELECT ix.indrelid, ix.indkey, ix.indnkeyatts, ix.indcollation, "
      "coalesce((to_jsonb(ix) ->> 'indnullsnotdistinct')::boolean, false) AS nulls_equal "
      "FROM pg_index ix JOIN pg_class i ON i.oid = ix.indexrelid JOIN pg_class t ON t.oid = ix.indrelid "
      "JOIN pg_namespace n ON n.oid = t.relnamespace "
      "WHERE n.nspname = $1 AND t.relname = $2 AND ix.indisunique AND ix.indisvalid AND ix.indpred IS NULL "
      "AND ix.indexprs IS NULL ORDER BY ix.indisprimary DESC, i.relname LIMIT 1) "
      "SELECT a.attname, quote_ident(tn.nspname) || '.' || quote_ident(ty.typname), "
      "CASE WHEN c.coll <> a.attcollation THEN quote_ident(cn.nspname) || '.' || quote_ident(co.collname) END, "
      "k.nulls_equal "
      "FROM k CROSS JOIN LATERAL unnest(k.indkey::int2[], k.indcollation::oid[]) WITH ORDINALITY c(attnum, coll, ord) "
      "JOIN pg_attribute a ON a.attrelid = k.indrelid AND a.attnum = c.attnum "
      "JOIN pg_type ty ON ty.oid = a.atttypid JOIN pg_namespace tn ON tn.oid = ty.typnamespace "
      "LEFT JOIN pg_collation co ON co.oid = c.coll LEFT JOIN pg_namespace cn ON cn.oid = co.collnamespace "
      "WHERE c.ord <= k.indnkeyatts ORDER BY c.ord",
      schema, table);
  pgs_merge_key key;
  for (const auto& row : rows) {
    key.columns.push_back(pgs_key_column{row[0].c_str(), row[1].c_str(), row[2].is_null() ? "" : row[2].c_str()});
    key.nulls_equal = row[3].as<bool>();
  }
  return key;
}

std::string pgs_key_match(const pgs_merge_key& key, std::size_t i, const std::string& column, const std::string& value) {
  const std::string& collation = key.columns[i].collation;
  const std::string equal =
      collation.empty() ? column + " = " + value : column + " = " + value + " COLLATE " + collation;
  // Two plain comparisons, each of which the index answers (IS NOT DISTINCT FROM it cannot).
  if (key.nulls_equal) return "(" + equal + " OR (" + column + " IS NULL AND " + value + " IS NULL))";
  return equal;
}
