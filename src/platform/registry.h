// The per-user settings store in place of the Windows registry: one UTF-8 text file, a section per key,
// typed values (string, dword), written crash-safe (temporary file, fsync, rename).
#pragma once

#include <cstdint>
#include <string>

// Results, with the Windows error numbers that the callers of the registry expect.
enum registry_status : long {
  registry_ok = 0,
  registry_not_found = 2,       // no such key or value
  registry_no_home = 3,         // neither XDG_CONFIG_HOME nor HOME gives a folder for the file
  registry_access_denied = 5,   // the file or its folder cannot be read or created
  registry_invalid_handle = 6,  // no key is open
  registry_more_data = 234,     // the caller's buffer is too small
  registry_damaged = 1009,      // the file is not a settings file we can read; it is left as it is
  registry_cant_write = 1013,   // the new file could not be written; the old one is unchanged
  registry_wrong_type = 1630,   // the value exists with another type
};

// The value types, numbered as REG_SZ and REG_DWORD.
enum class registry_type : int { sz = 1, dword = 4 };

struct registry_value {
  registry_type type = registry_type::sz;
  std::uint32_t dword = 0;
  std::string text;  // sz: the bytes of the text, UTF-8 unless a narrow caller stored other bytes
};

// The file format, line by line (LF ends; a CR before it is ignored):
//   # kestrova registry 1            the first line; anything else makes the file damaged
//   [Software\\Quorvane\\Kestrova]    a key: the path below HKEY_CURRENT_USER
//   name=dword:0000000a              eight hex digits
//   name=sz:text                     text with \\ \n \r \t and \xHH escapes
// Blank lines and lines starting with '#' are kept as they are. Names escape '=', '[', ']' and '#' too;
// bytes that are not valid UTF-8 are written as \xHH, so any text round-trips. Keys and value names
// compare ASCII case-insensitively, as the registry does; of duplicates the first counts.
//
// Writers take an exclusive lock on "<file>.lock", re-read the file, change one value and replace the
// file by a synced temporary file, so two writers never lose each other's values. Readers take no lock:
// they see the old file or the new one. A damaged file is reported and never written over.
class registry_store {
 public:
  // The per-user folder of Kestrova's files: $XDG_CONFIG_HOME/kestrova; XDG_CONFIG_HOME unset, empty or
  // relative means $HOME/.config. Empty when neither gives a folder.
  static std::string config_folder();
  // The settings file in that folder: <config_folder>/registry, or empty.
  static std::string default_path();

  explicit registry_store(std::string path);

  const std::string& path() const noexcept { return path_; }
  // What the last failure was, naming the file (and the line of a damaged file).
  const std::string& last_error() const noexcept { return last_error_; }

  // Opens the key, creating the file, its folder and the key when missing; created says which.
  long create_key(const std::string& key, bool* created);
  long read_value(const std::string& key, const std::string& name, registry_value& out);
  long write_value(const std::string& key, const std::string& name, const registry_value& value);

 private:
  long update(const std::string& key, const std::string* name, const registry_value* value, bool* created);

  std::string path_;
  std::string last_error_;
};
