// One open key of the per-user settings store, with typed reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class registry_store;
struct registry_value;

// The roots a key can be opened under; only the current user's settings exist on this system.
struct tk_hkey_root;
using tk_hkey = const tk_hkey_root*;
extern const tk_hkey tk_hkey_current_user;

// Dispositions of tk_reg_key::create.
constexpr std::uint32_t tk_reg_created_new_key = 1;
constexpr std::uint32_t tk_reg_opened_existing_key = 2;

// Every operation returns the registry's error number (registry_status in platform/registry.h), 0 for
// success. Values persist at once: each set_value rewrites the file as one crash-safe step. A read of a
// value with another type than asked fails with 1630 and leaves the caller's value alone. Narrow texts
// are ANSI; the file holds UTF-8, and in a UTF-8 locale narrow texts round-trip byte for byte.
class tk_reg_key {
 public:
  tk_reg_key();
  ~tk_reg_key();

  tk_reg_key(const tk_reg_key&) = delete;
  tk_reg_key& operator=(const tk_reg_key&) = delete;

  // Creates or opens the subkey (a path like "Software\Quorvane\Kestrova"). Class, options, access and
  // security are accepted for the caller's sake and not used. The disposition is written whatever the
  // outcome. On failure the key open before stays open; the reason is logged and kept in last_error().
  long create(tk_hkey root, const char* subkey, const char* class_name = nullptr, std::uint32_t options = 0,
              std::uint32_t access = 0, const void* security = nullptr, std::uint32_t* disposition = nullptr);
  long close();
  bool is_open() const noexcept { return store_ != nullptr; }

  long get_value(std::uint32_t* value, const char* name);
  // A null buffer asks only for the size in bytes, NUL included; a buffer too small gives 234 and the size.
  long get_value(char* buffer, const char* name, std::uint32_t* size);
  long get_value(char16_t* buffer, const char16_t* name, std::uint32_t* size);

  long set_value(std::uint32_t value, const char* name);
  long set_value(const char* text, const char* name);
  long set_value(const char16_t* text, const char16_t* name);

  // The file behind the open key, and what the last failure was.
  std::string path() const;
  const std::string& last_error() const noexcept { return last_error_; }

 private:
  long read(const std::string& name, int type, registry_value& out);
  long write(const std::string& name, const registry_value& value);

  std::unique_ptr<registry_store> store_;
  std::string key_;
  std::string last_error_;
};
