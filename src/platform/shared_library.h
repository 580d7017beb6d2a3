// A shared library loaded at run time and the symbols it exports, released when the object goes.
#pragma once

#include <string>

// Loads the library at construction (every symbol bound at once, none made visible to other libraries) and
// unloads it on destruction, unless told to stay; construction never throws. A symbol is usable only while the
// object lives, or for the life of the process once the library stays.
class shared_library {
 public:
  // A file name is searched as the system's loader searches; a name with '/' is a path.
  explicit shared_library(const std::string& name);
  ~shared_library();
  shared_library(const shared_library&) = delete;
  shared_library& operator=(const shared_library&) = delete;

  bool loaded() const noexcept { return handle_ != nullptr; }
  // The loader's reason when the library could not be loaded; empty when loaded.
  const std::string& error() const noexcept { return error_; }
  // The address of an exported symbol, or null when the library lacks it or is not loaded.
  void* symbol(const char* name) const;
  // Keeps the loaded library mapped until the process ends, whatever becomes of this object: a library that
  // starts threads of its own cannot be unloaded under them.
  void stay_loaded();
  // Whether a library of that name is loaded in the process now (asking loads nothing).
  static bool is_loaded(const std::string& name);

 private:
  std::string name_;
  void* handle_ = nullptr;
  std::string error_;
};
