// The database base: state common to all sides, the table list and the default behaviour of each operation.
#include "model/udb_database.h"

#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

udb_database::udb_database(const std::u16string& name, int mode, bool case_sensitive)
    : mode(mode), name(name), case_sensitive(case_sensitive) {
  tk_wlog(1, u"udb_database::ctor(%s)", name);
}

udb_database::~udb_database() { tk_log(1, "udb_database::dtor"); }

int udb_database::find_table(const std::u16string& table) const {
  for (std::size_t i = 0; i < table_names.size(); ++i) {
    tk_wlog(1, u"Compare with %s", table_names[i]);
    const bool equal = case_sensitive ? table_names[i] == table : tk_equal_nocase(table_names[i], table);
    if (equal) return static_cast<int>(i);
  }
  return -1;
}

bool udb_database::delete_tab(const std::u16string& table) {
  tk_wlog(1, u"udb_database::delete_tab (%s)", table);
  const int position = find_table(table);
  // Only a table the list knows can be removed from it.
  TK_ASSERT(position >= 0);
  table_names.erase(table_names.begin() + position);
  return true;
}

void udb_database::query(const std::u16string&) {
  // Running SQL on a database kind that does not support it is a programming error.
  throw tk_mail_assertion(__FILE_NAME__, __LINE__);
}

void udb_database::create_views(const udb_views_map&) {}

void udb_database::create_relationships(const udb_relationships&) {}

const std::vector<std::u16string>& udb_database::get_tables() { return table_names; }

bool udb_database::is_table_exist(const std::u16string& table) {
  tk_wlog(2, u"udb_database::is_table_exist(%s,case_sensitive=%d)", table, case_sensitive);
  const bool exists = find_table(table) >= 0;
  tk_log(1, exists ? "table exists" : "table not found");
  return exists;
}
