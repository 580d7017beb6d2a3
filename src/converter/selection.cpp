// The user's choice of tables and queries, merged in one place.
#include "converter/selection.h"

#include <algorithm>

void selection::add(const std::u16string& name, const std::u16string& text) {
  if (!queries.emplace(name, text).second) return;
  if (text.empty() && std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(name);
}

udb_query_map selection::entries() const {
  udb_query_map all = queries;
  for (const std::u16string& name : tables) all.emplace(name, std::u16string());
  return all;
}
