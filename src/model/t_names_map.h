// Pairs of a source name and the name generated for it, ordered by UTF-16 code unit.
#pragma once

#include <map>
#include <string>

class t_names_map : public std::map<std::u16string, std::u16string> {
 public:
  // Inserts the pair; a source already present keeps its first pair.
  void add(const std::u16string& source, const std::u16string& generated);
  // The generated name of the first pair (in key order) whose source equals the name, exactly or with
  // case ignored; the name itself when there is none.
  std::u16string get_mapped_name(const std::u16string& name, bool exact) const;
};
