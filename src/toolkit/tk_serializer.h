// The settings key path with one load-or-store call per value type, so that one routine describes the
// whole set of settings for both directions.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/tk_reg_key.h"

// Open the key before a series of calls (key().create(tk_hkey_current_user, key_path().c_str(), ...))
// and close it after. Each call returns true when the value was stored or loaded; a load that fails
// (no key open, value missing, another type, damaged file) leaves the value as it was.
class tk_serializer {
 public:
  explicit tk_serializer(const char* key_path);

  bool serialize_bool(const char* name, bool* value, bool store);
  bool serialize_int(const char* name, std::int32_t* value, bool store);
  bool serialize_string(const char* name, std::string* value, bool store);
  bool serialize_wstring(const char16_t* name, std::u16string* value, bool store);

  tk_reg_key& key() noexcept { return key_; }
  const std::string& key_path() const noexcept { return key_path_; }

 private:
  tk_reg_key key_;
  std::string key_path_;
};
