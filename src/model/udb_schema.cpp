// Name lookups in a schema: case ignored, list order, first match wins.
#include "model/udb_schema.h"

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

udb_schema::~udb_schema() = default;

bool udb_schema::find_field(const std::u16string& name) const {
  tk_wlog(1, u"udb_schema::find_field(%s)", name);
  for (const t_ftd* field : *this) {
    tk_wlog(1, u"Processing %s", field->name);
    if (tk_equal_nocase(field->name, name)) return true;
  }
  return false;
}

t_ftd& udb_schema::find_field_desc(const std::u16string& name) {
  return const_cast<t_ftd&>(static_cast<const udb_schema*>(this)->find_field_desc(name));
}

const t_ftd& udb_schema::find_field_desc(const std::u16string& name) const {
  tk_wlog(1, u"udb_schema::find_field(%s)", name);
  for (const t_ftd* field : *this) {
    if (tk_equal_nocase(field->name, name)) return *field;
  }
  // Callers test with find_field first: a missing column here is a broken invariant.
  throw tk_mail_assertion(__FILE_NAME__, __LINE__);
}

int udb_schema::get_field_idx(const std::u16string& name) const {
  tk_wlog(1, u"udb_schema::get_field_idx(%s)", name);
  for (std::size_t i = 0; i < size(); ++i) {
    if (tk_equal_nocase((*this)[i]->name, name)) return static_cast<int>(i);
  }
  return -1;
}
