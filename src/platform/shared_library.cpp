// Run-time loading through dlopen, dlsym and dlclose.
#include "platform/shared_library.h"

#include <dlfcn.h>

shared_library::shared_library(const std::string& name) : name_(name) {
  ::dlerror();
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : "unknown reason";
  }
}

shared_library::~shared_library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* shared_library::symbol(const char* name) const {
  return handle_ != nullptr && name != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void shared_library::stay_loaded() {
  if (handle_ == nullptr) return;
  // Opening the loaded library again with RTLD_NODELETE marks it so that no dlclose unloads it.
  void* again = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
  if (again != nullptr) ::dlclose(again);
}

bool shared_library::is_loaded(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}
