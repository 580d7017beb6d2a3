// The user's choice of what a run converts: the chosen tables in order and the named queries.
#pragma once

#include <map>
#include <string>
#include <vector>

// Name -> SELECT text, ordered by UTF-16 code unit (the order in which a run converts).
using udb_query_map = std::map<std::u16string, std::u16string>;

// A query's text wins over a table of the same name everywhere: in a run, in a saved profile and when
// entries are added, so every place that merges the two goes through here.
struct selection {
  std::vector<std::u16string> tables;  // table names in the order the user chose them
  udb_query_map queries;               // named queries (an empty text, as a loaded profile gives it, is a table)

  // Adds an entry (an empty text: a table) unless its name is held already: a held query name keeps its
  // text and a held table is not listed twice, so merging the same entries again (a profile loaded twice)
  // changes nothing.
  void add(const std::u16string& name, const std::u16string& text);

  // Every entry by name, a table with an empty text: the run's entries, in run order.
  udb_query_map entries() const;

  bool empty() const noexcept { return tables.empty() && queries.empty(); }
};
