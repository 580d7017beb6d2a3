// Run-time loading of the Oracle client library and resolution of every OCI function we call.
#include "platform/oci_library.h"

#include <stdexcept>

#include "platform/environment.h"
#include "platform/shared_library.h"

namespace {

constexpr const char* k_client_name = "libclntsh.so";
// The sonames of the Instant Client releases, newest first: the packages install these, and libclntsh.so
// only with the SDK.
constexpr const char* k_client_versions[] = {".23.1", ".21.1", ".19.1", ".18.1", ".12.1", ".11.1"};

}  // namespace

oci_library::oci_library() : oci_library(configured_name()) {}

oci_library::oci_library(const std::string& library_name) : name_(library_name) { load(); }

oci_library::~oci_library() = default;

std::string oci_library::configured_name() {
  const std::string name = environment_text("KESTROVA_OCI_LIBRARY");
  return name.empty() ? std::string(k_client_name) : name;
}

std::vector<std::string> oci_library::candidate_names(const std::string& library_name) {
  std::vector<std::string> names{library_name};
  const std::size_t slash = library_name.rfind('/');
  const std::string file = slash == std::string::npos ? library_name : library_name.substr(slash + 1);
  if (file == k_client_name) {
    for (const char* version : k_client_versions) names.push_back(library_name + version);
  }
  return names;
}

const oci_functions& oci_library::functions() const {
  if (library_ == nullptr) throw std::runtime_error(error_);
  return functions_;
}

void oci_library::load() {
  const std::vector<std::string> names = candidate_names(name_);
  std::unique_ptr<shared_library> library;
  for (const std::string& candidate : names) {
    auto attempt = std::make_unique<shared_library>(candidate);
    if (attempt->loaded()) {
      name_ = candidate;
      library = std::move(attempt);
      break;
    }
    // The first name's reason is the one to show: the versioned names are a fallback.
    if (error_.empty()) error_ = attempt->error();
  }
  if (library == nullptr) {
    std::string tried;
    if (names.size() > 1) tried = " (nor any of its versions " + names[1] + " ... " + names.back() + ")";
    error_ = "The Oracle client library '" + name_ + "'" + tried + " cannot be loaded: " + error_;
    return;
  }
  error_.clear();
  oci_functions resolved;
  // Resolve all before accepting any, so a library lacking one function is refused whole.
#define KESTROVA_OCI_RESOLVE(fn)                                                                           \
  resolved.fn = reinterpret_cast<fn##_fn>(library->symbol(#fn));                                        \
  if (resolved.fn == nullptr) {                                                                          \
    error_ = "The Oracle client library '" + name_ + "' lacks the function " #fn;                        \
    return;                                                                                              \
  }
  KESTROVA_OCI_FUNCTIONS(KESTROVA_OCI_RESOLVE)
#undef KESTROVA_OCI_RESOLVE
  library->stay_loaded();
  functions_ = resolved;
  library_ = std::move(library);
}
