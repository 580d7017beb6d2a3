// Destination table names fixed by the whole source table list: the run's table-name rules applied to
// every source table in code-unit order, then to user queries as they come.
#include "converter/destination_names.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

bool destination_names::nocase_less::operator()(const std::u16string& a, const std::u16string& b) const {
  return tk_compare_nocase(a, b) < 0;
}

destination_names::validator::validator() : pgs_tn_validator({}, {}) {}

bool destination_names::validator::is_acceptable(const std::u16string& name) const {
  return pgs_tn_validator::is_acceptable(name) && taken.count(name) == 0;
}

bool destination_names::validator::is_duplicated(const std::u16string& name) const {
  return pgs_tn_validator::is_duplicated(name) || sources.count(name) != 0 || taken.count(name) != 0;
}

destination_names::index_validator::index_validator(const validator& tables, bool case_sensitive)
    : pgs_validator(true), tables_(tables), case_sensitive_(case_sensitive) {}

bool destination_names::index_validator::is_duplicated(const std::u16string& name) const {
  return tables_.is_duplicated(name) || taken.count(name) != 0 || held_by_destination(name);
}

bool destination_names::index_validator::held_by_destination(const std::u16string& name) const {
  // Unquoted names reach the server folded to lower case: any spelling of the name is the same relation then.
  const auto [first, last] = relations.equal_range(name);
  for (auto relation = first; relation != last; ++relation) {
    if (case_sensitive_ && relation->first != name) continue;
    const std::u16string& table = relation->second;
    const bool own_index = !table.empty() && (case_sensitive_ ? table == own_table : tk_equal_nocase(table, own_table));
    if (!own_index) return true;
  }
  return false;
}

destination_names::destination_names(std::vector<std::u16string> source_tables, bool case_sensitive,
                                     const std::vector<std::u16string>& queries,
                                     const std::vector<pgs_relation>& relations)
    : case_sensitive_(case_sensitive) {
  for (const pgs_relation& relation : relations) index_validator_.relations.emplace(relation.name, relation.index_of);
  std::sort(source_tables.begin(), source_tables.end());
  source_tables.erase(std::unique(source_tables.begin(), source_tables.end()), source_tables.end());
  validator_.sources.insert(source_tables.begin(), source_tables.end());
  for (const std::u16string& table : source_tables) assign(table);
  // Before any index is named, so that no index takes a query's name.
  std::vector<std::u16string> ordered = queries;
  std::sort(ordered.begin(), ordered.end());
  for (const std::u16string& query : ordered) {
    if (targets_.count(query) == 0) assign(query);
  }
}

namespace {

// Where the numbered variants of an index name start: fixed by the table and the source name alone
// (64-bit FNV-1a over their UTF-8 bytes).
int first_variant(const std::u16string& entry, const std::u16string& index) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char byte : tk_to_utf8(entry) + '\0' + tk_to_utf8(index)) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return static_cast<int>(hash % 100000);
}

}  // namespace

udb_indexes destination_names::indexes_of(const std::u16string& entry, const udb_indexes& source) {
  udb_indexes named = source;
  index_validator_.own_table = server_name(of(entry).name);
  for (udb_index& index : named) {
    const auto key = std::make_pair(entry, index.name);
    auto known = index_names_.find(key);
    if (known == index_names_.end()) {
      std::u16string chosen = index.name;
      if (!index_validator_.is_acceptable(chosen) || index_validator_.is_duplicated(chosen)) {
        chosen = index_validator_.get_safe_name(index.name, first_variant(entry, index.name));
        tk_wlog(2, u"Index '%s' of '%s' is named '%s' in PostgreSQL", index.name, entry, chosen);
      }
      index_validator_.taken.insert(chosen);
      known = index_names_.emplace(key, chosen).first;
    }
    index.name = known->second;
  }
  return named;
}

destination_names::target destination_names::assign(const std::u16string& entry) {
  target chosen;
  chosen.generated = !validator_.is_acceptable(entry);
  chosen.name = chosen.generated ? validator_.get_safe_name(entry) : entry;
  if (chosen.generated) tk_wlog(1, u"udb_validator::add_existing_name(%s)", chosen.name);
  validator_.taken.insert(chosen.name);
  owners_.emplace(server_name(chosen.name), entry);
  return targets_.emplace(entry, chosen).first->second;
}

std::u16string destination_names::server_name(const std::u16string& name) const {
  return case_sensitive_ ? name : tk_wstring(name).to_lower();
}

destination_names::target destination_names::of(const std::u16string& entry) {
  const auto known = targets_.find(entry);
  const target chosen = known != targets_.end() ? known->second : assign(entry);
  // The last guard: rows of one entry never go into a table another entry owns.
  const auto owner = owners_.find(server_name(chosen.name));
  if (owner != owners_.end() && owner->second != entry) {
    throw tk_exception(tk_wformat(u"The destination table '%s' belongs to the source table '%s'; '%s' is not written",
                                  chosen.name, tk_shown_name(owner->second), tk_shown_name(entry)),
                       0);
  }
  return chosen;
}
