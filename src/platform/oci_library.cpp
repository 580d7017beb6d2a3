// Run-time loading of the Oracle client library and resolution of every OCI function we call.
#include "platform/oci_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

oci_library::oci_library() : oci_library(configured_name()) {}

oci_library::oci_library(const std::string& library_name) : name_(library_name) { load(); }

oci_library::~oci_library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

std::string oci_library::configured_name() {
  const char* name = std::getenv("KESTROVA_OCI_LIBRARY");
  return (name != nullptr && *name != '\0') ? std::string(name) : std::string("libclntsh.so");
}

const oci_functions& oci_library::functions() const {
  if (handle_ == nullptr) throw std::runtime_error(error_);
  return functions_;
}

void oci_library::load() {
  ::dlerror();
  void* handle = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error_ = "The Oracle client library '" + name_ + "' cannot be loaded: " + (why != nullptr ? why : "unknown reason");
    return;
  }
  oci_functions resolved;
  // Resolve all before accepting any, so a library lacking one function is refused whole.
#define KESTROVA_OCI_RESOLVE(fn)                                                                           \
  resolved.fn = reinterpret_cast<fn##_fn>(::dlsym(handle, #fn));                                         \
  if (resolved.fn == nullptr) {                                                                          \
    error_ = "The Oracle client library '" + name_ + "' lacks the function " #fn;                        \
    ::dlclose(handle);                                                                                   \
    return;                                                                                              \
  }
  KESTROVA_OCI_FUNCTIONS(KESTROVA_OCI_RESOLVE)
#undef KESTROVA_OCI_RESOLVE
  functions_ = resolved;
  handle_ = handle;
}
