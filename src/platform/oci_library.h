// Run-time loading of the Oracle client library: dlopen of the library named by KESTROVA_OCI_LIBRARY
// (default libclntsh.so, or the versioned names Instant Client installs) and every OCI function the programs
// call resolved at load.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/oci.h"

class shared_library;

// Every function of our OCI subset that the programs call, as resolved from the loaded library; a library
// lacking one is refused. (OCILogon and OCILogoff are declared in oci.h but not called, so not required.) The
// X-list keeps the members, the symbol names and the resolution in one place.
#define KESTROVA_OCI_FUNCTIONS(X)                                                                           \
  X(OCIEnvNlsCreate) X(OCIHandleAlloc) X(OCIHandleFree) X(OCIDescriptorAlloc) X(OCIDescriptorFree)           \
  X(OCIServerAttach) X(OCIServerDetach) X(OCIAttrSet) X(OCIAttrGet) X(OCISessionBegin) X(OCISessionEnd)      \
  X(OCIErrorGet) X(OCIStmtPrepare) X(OCIStmtExecute) X(OCIStmtFetch)                                        \
  X(OCIDefineByPos) X(OCIParamGet) X(OCIDateTimeGetDate) X(OCIDateTimeGetTime) X(OCILobCharSetForm)          \
  X(OCIDateTimeGetTimeZoneOffset) X(OCIIntervalGetYearMonth) X(OCIIntervalGetDaySecond)                       \
  X(OCILobGetLength) X(OCILobRead) X(OCILobWrite) X(OCIBindByName) X(OCIBindDynamic) X(OCIBindByPos)             \
  X(OCITransCommit)

struct oci_functions {
#define KESTROVA_OCI_MEMBER(name) name##_fn name = nullptr;
  KESTROVA_OCI_FUNCTIONS(KESTROVA_OCI_MEMBER)
#undef KESTROVA_OCI_MEMBER
};

// One loaded Oracle client library. Construction never throws: check loaded() and, when false, show
// error(), which names the library and, when one was missing, the function. A library once loaded stays
// loaded for the life of the process (the client keeps threads of its own that would not survive its
// unloading), so the functions stay usable; functions() refuses to hand them out when the load failed, so no
// caller can reach an unresolved pointer.
class oci_library {
 public:
  // Loads the library that KESTROVA_OCI_LIBRARY names, or libclntsh.so when it is unset or empty.
  oci_library();
  // Loads the library of the given file name or path (as dlopen finds it). A name whose file part is
  // libclntsh.so that cannot be loaded is tried with the versions Instant Client installs instead
  // (candidate_names); name() is then the one that loaded.
  explicit oci_library(const std::string& library_name);
  ~oci_library();
  oci_library(const oci_library&) = delete;
  oci_library& operator=(const oci_library&) = delete;

  bool loaded() const { return library_ != nullptr; }
  const std::string& name() const { return name_; }
  // Why the library could not be used; empty when loaded.
  const std::string& error() const { return error_; }
  // The resolved functions. Throws std::runtime_error carrying error() when the library is not loaded.
  const oci_functions& functions() const;

  // The library name the environment selects.
  static std::string configured_name();
  // The names tried for a library name, in order: the name itself, then, for libclntsh.so (alone or at the end
  // of a path), the same with the versions of the Instant Client packages, newest first.
  static std::vector<std::string> candidate_names(const std::string& library_name);

 private:
  void load();

  std::string name_;
  std::string error_;
  std::unique_ptr<shared_library> library_;  // set only once every function resolved
  oci_functions functions_;
};
