// Destination table names fixed by the whole source table list: the run's table-name rules applied to
// every source table in code-unit order, then to user queries as they come.
#include "converter/destination_names.h"

#include <algorithm>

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

destination_names::destination_names(std::vector<std::u16string> source_tables, bool case_sensitive)
    : case_sensitive_(case_sensitive) {
  std::sort(source_tables.begin(), source_tables.end());
  source_tables.erase(std::unique(source_tables.begin(), source_tables.end()), source_tables.end());
  validator_.sources.insert(source_tables.begin(), source_tables.end());
  for (const std::u16string& table : source_tables) assign(table);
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
                                  chosen.name, owner->second, entry),
                       0);
  }
  return chosen;
}
