// Column tests of an index: a prefix test that ignores case and an exact set test.
#include "model/udb_index.h"

#include <algorithm>

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

udb_index::udb_index(const std::u16string& name, bool unique, bool primary,
                     const std::vector<std::u16string>& field_names)
    : name(name), unique(unique), primary(primary), field_names(field_names) {}

bool udb_index::starts_with_fields(const std::vector<std::u16string>& names) const {
  tk_wlog(1, u"udb_index(%s)::starts_with_fields", name);
  if (names.size() > field_names.size()) {
    tk_wlog(1, u"Field '%s' not found", names[field_names.size()]);
    return false;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!tk_equal_nocase(field_names[i], names[i])) {
      tk_wlog(1, u"Field '%s' not found", names[i]);
      return false;
    }
  }
  tk_log(1, "starts_with_fields returns true");
  return true;
}

bool udb_index::consists_of_fields(const std::vector<std::u16string>& names) const {
  tk_wlog(1, u"udb_index(%s)::consists_of_fields", name);
  if (names.size() != field_names.size()) return false;
  for (const std::u16string& wanted : names) {
    if (std::find(field_names.begin(), field_names.end(), wanted) == field_names.end()) {
      tk_wlog(1, u"Field '%s' not found", wanted);
      return false;
    }
  }
  tk_log(1, "consists_of_fields returns true");
  return true;
}
