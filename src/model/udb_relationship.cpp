// Foreign-key records and the database's list of them (constraint names ignore case).
#include "model/udb_relationship.h"

#include <algorithm>

#include "model/udb_relationships.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

udb_relationship::udb_relationship(const std::u16string& constraint_name, const std::u16string& ref_key_name,
                                   const std::u16string& child_table, const std::u16string& parent_table,
                                   const std::vector<std::u16string>& child_columns,
                                   const std::vector<std::u16string>& parent_columns, const std::u16string& rule)
    : constraint_name(constraint_name),
      ref_key_name(ref_key_name),
      child_table(child_table),
      parent_table(parent_table),
      rule(rule),
      child_columns(child_columns),
      parent_columns(parent_columns) {}

udb_relationship& udb_relationships::get_index(const std::u16string& name) {
  return const_cast<udb_relationship&>(static_cast<const udb_relationships*>(this)->get_index(name));
}

const udb_relationship& udb_relationships::get_index(const std::u16string& name) const {
  tk_wlog(1, u"udb_relationships::get_index(%s)", name);
  for (const udb_relationship& record : *this) {
    if (tk_equal_nocase(record.constraint_name, name)) return record;
  }
  // Callers test with is_acceptable_name first.
  throw tk_mail_assertion(__FILE_NAME__, __LINE__);
}

bool udb_relationships::is_acceptable_name(const std::u16string& name) const {
  tk_wlog(1, u"udb_relationships::is_acceptable_name(%s)", name);
  return std::none_of(begin(), end(),
                      [&](const udb_relationship& record) { return tk_equal_nocase(record.constraint_name, name); });
}
