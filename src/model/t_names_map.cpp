// Source-to-generated name pairs: first pair wins, lookups exact or with case ignored.
#include "model/t_names_map.h"

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

void t_names_map::add(const std::u16string& source, const std::u16string& generated) {
  tk_wlog(1, u"t_names_map::add(%s,%s)", source, generated);
  emplace(source, generated);
}

std::u16string t_names_map::get_mapped_name(const std::u16string& name, bool exact) const {
  tk_wlog(1, u"t_names_map::get_mapped_name(%s)", name);
  for (const auto& [source, generated] : *this) {
    if (exact ? source == name : tk_equal_nocase(source, name)) {
      tk_wlog(1, u"Got mapped name: %s", generated);
      return generated;
    }
  }
  return name;
}
