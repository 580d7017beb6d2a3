// Lookups in a record set's index list: index names ignore case, column names compare exactly.
#include "model/udb_indexes.h"

#include <algorithm>

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

udb_index& udb_indexes::get_index(const std::u16string& name) {
  return const_cast<udb_index&>(static_cast<const udb_indexes*>(this)->get_index(name));
}

const udb_index& udb_indexes::get_index(const std::u16string& name) const {
  tk_wlog(1, u"udb_indexes::get_index(%s)", name);
  for (const udb_index& index : *this) {
    if (tk_equal_nocase(index.name, name)) return index;
  }
  // Callers test with is_acceptable_name first.
  throw tk_mail_assertion(__FILE_NAME__, __LINE__);
}

bool udb_indexes::is_acceptable_name(const std::u16string& name) const {
  tk_wlog(1, u"udb_indexes::is_acceptable_name(%s)", name);
  return std::none_of(begin(), end(), [&](const udb_index& index) { return tk_equal_nocase(index.name, name); });
}

bool udb_indexes::is_idx_field(const std::u16string& name, bool primary_only) const {
  tk_wlog(1, u"udb_indexes::is_idx_field(%s)", name);
  for (const udb_index& index : *this) {
    if (primary_only && !index.primary) continue;
    if (std::find(index.field_names.begin(), index.field_names.end(), name) != index.field_names.end()) {
      tk_log(1, "index field");
      return true;
    }
  }
  tk_log(1, "non-index field");
  return false;
}

bool udb_indexes::has_index_on_fields(const std::vector<std::u16string>& names) const {
  tk_log(1, "udb_indexes::has_index_on_fields");
  return std::any_of(begin(), end(), [&](const udb_index& index) { return index.starts_with_fields(names); });
}
