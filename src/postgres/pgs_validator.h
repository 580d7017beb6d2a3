// The PostgreSQL identifier rules: at most 30 characters and 63 bytes of UTF-8, a letter first, then
// letters, digits, '_' or '$', and no reserved word; and safe names made from names that break them.
#pragma once

#include <string>

#include "model/udb_validator.h"

// Base of the table-, column- and index-name validators. Whether the reserved words apply is fixed at
// construction from the case rule of the session's settings (the index-name validator always has them). Needs the
// pgs_engine singleton. A name that passes is_acceptable reaches SQL unquoted when names are not
// case-sensitive, so the rules must refuse everything the server would read differently.
class pgs_validator : public udb_validator {
 public:
  static constexpr int max_name_length = 30;
  // PostgreSQL keeps 63 bytes of an identifier and silently cuts the rest.
  static constexpr int max_name_bytes = 63;

  pgs_validator();

  bool is_acceptable(const std::u16string& name) const override;
  // A name that passes is_acceptable and is not duplicated, made from the given one: "A" before a name
  // that does not start with a letter, cut to 29 characters, other characters replaced by '_', then
  // numbered "%s%05d" when still refused.
  std::u16string get_safe_name(const std::u16string& name) const override;
  // The same, with the numbered variants tried from `first_number` on (wrapping after 99999): a caller that
  // derives the number from what the name is for gets the same name whatever was named before it.
  std::u16string get_safe_name(const std::u16string& name, int first_number) const;

  // The length of a name in UTF-8 bytes, as the server counts it.
  static std::size_t utf8_length(const std::u16string& name) noexcept;

 protected:
  // For the index-name validator, which holds the reserved words whatever the case-sensitive setting.
  explicit pgs_validator(bool always_reserved);

 private:
  void load_reserved_words(bool always);
};
