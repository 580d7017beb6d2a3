// The rules for one kind of name (maximum length, illegal characters, restricted names, names already
// used) and the making of a safe name for any source name.
#pragma once

#include <string>
#include <vector>

#include "model/t_names_map.h"

// Destination sides derive from it and override the rules; get_safe_name calls is_acceptable and
// is_duplicated virtually, so a derived validator's rules apply. get_safe_name records nothing: callers
// add what they need (add_existing_name, add_mapped_pair, restricted_names.push_back).
// Lengths count UTF-16 units. Name comparisons ignore case (tk_equal_nocase).
class udb_validator {
 public:
  explicit udb_validator(int max_length);  // 0: no limit
  virtual ~udb_validator();

  void add_existing_name(const std::u16string& name);
  void add_mapped_pair(const std::u16string& source, const std::u16string& safe);

  // Too long, restricted or holding an illegal character: false (the first failure is logged).
  virtual bool is_acceptable(const std::u16string& name) const;
  // Equal to an existing name, case ignored.
  virtual bool is_duplicated(const std::u16string& name) const;
  // An acceptable, unused name made from the given one; a level-1 tk_exception when even the numbered
  // candidates 00000 to 99999 are all refused.
  virtual std::u16string get_safe_name(const std::u16string& name) const;

  int max_length = 0;
  t_names_map mapped_pairs;
  std::vector<char16_t> illegal_chars;
  std::vector<std::u16string> restricted_names;
  std::vector<std::u16string> existing_names;

 protected:
  // The identifier form both destination sides give names, with the side's own name characters: not empty, at
  // most max_length units, a letter first, only the side's name characters (the first other one is logged),
  // and not a restricted name.
  using name_char_test = bool (*)(char16_t);
  bool has_identifier_form(const std::u16string& name, name_char_test is_name_char) const;
  // Any name brought to that form but for the restricted names: "A" before a name that does not start with a
  // letter, cut to max_length - 1 units when longer, every other character '_' (a surrogate is never a name
  // character, so no cut leaves half a pair).
  std::u16string identifier_form(const std::u16string& name, name_char_test is_name_char) const;

 private:
  // A sorted (case ignored) copy of a name list for binary search: validators are asked for every column
  // of every row against hundreds of reserved words. It is rebuilt whenever the list differs from the
  // copy it was made from, so the lists above stay free to change.
  class name_index {
   public:
    bool contains(const std::vector<std::u16string>& names, const std::u16string& name);

   private:
    std::vector<std::u16string> source_;
    std::vector<std::u16string> sorted_;
  };
  mutable name_index restricted_index_;
  mutable name_index existing_index_;
};
