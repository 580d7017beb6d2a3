// Tests of the run-time loader of the Oracle client library: refusal of a missing library or one that lacks
// a function, and a complete load of the ocisim client.
#include "platform/oci_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "support/test_env.h"

namespace {

std::string ocisim_library() {
  const char* path = std::getenv("KESTROVA_OCI_LIBRARY");
  return path != nullptr ? path : "";
}

struct refusal_case {
  const char* label;
  std::string library;
  std::string expected_in_error;
};

TEST(oci_library_test, refuses_a_library_it_cannot_use_and_names_what_failed) {
  const refusal_case cases[] = {
      {"missing file", "/nonexistent/libclntsh.so",
       "'/nonexistent/libclntsh.so' (nor any of its versions /nonexistent/libclntsh.so.23.1 ... "
       "/nonexistent/libclntsh.so.11.1) cannot be loaded: /nonexistent/libclntsh.so: cannot open"},
      {"missing file of another name", "/nonexistent/libother.so", "'/nonexistent/libother.so' cannot be loaded"},
      {"lacks every OCI function", "libsqlite3.so.0", "lacks the function OCIEnvNlsCreate"},
  };
  for (const refusal_case& c : cases) {
    oci_library library(c.library);
    EXPECT_FALSE(library.loaded()) << c.label;
    EXPECT_NE(library.error().find(c.expected_in_error), std::string::npos) << c.label << ": " << library.error();
    EXPECT_NE(library.error().find(c.library), std::string::npos) << c.label << ": " << library.error();
    // No caller can reach the unresolved functions.
    EXPECT_THROW(library.functions(), std::runtime_error) << c.label;
  }
}

TEST(oci_library_test, loads_the_configured_client_with_every_function) {
  ASSERT_FALSE(ocisim_library().empty()) << "KESTROVA_OCI_LIBRARY is not set: run through ctest";
  oci_library library;
  ASSERT_TRUE(library.loaded()) << library.error();
  EXPECT_EQ(library.name(), ocisim_library());
  EXPECT_TRUE(library.error().empty());
  const oci_functions& fn = library.functions();
  // A resolved function really is the client's: an environment can be made and freed through it.
  OCIEnv* env = nullptr;
  ASSERT_EQ(fn.OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_UTF16ID,
                               OCI_UTF16ID),
            OCI_SUCCESS);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(fn.OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
#define KESTROVA_EXPECT_RESOLVED(name) EXPECT_NE(fn.name, nullptr) << #name;
  KESTROVA_OCI_FUNCTIONS(KESTROVA_EXPECT_RESOLVED)
#undef KESTROVA_EXPECT_RESOLVED
}

TEST(oci_library_test, the_environment_chooses_the_library_and_defaults_to_the_instant_client) {
  {
    scoped_env unset("KESTROVA_OCI_LIBRARY", nullptr);
    EXPECT_EQ(oci_library::configured_name(), "libclntsh.so");
  }
  {
    scoped_env empty("KESTROVA_OCI_LIBRARY", "");
    EXPECT_EQ(oci_library::configured_name(), "libclntsh.so");
  }
  {
    scoped_env chosen("KESTROVA_OCI_LIBRARY", "/opt/oracle/libclntsh.so.19.1");
    EXPECT_EQ(oci_library::configured_name(), "/opt/oracle/libclntsh.so.19.1");
    oci_library library;
    EXPECT_FALSE(library.loaded());
    EXPECT_NE(library.error().find("/opt/oracle/libclntsh.so.19.1"), std::string::npos) << library.error();
  }
}

// Instant Client packages install libclntsh.so.<version> only: a libclntsh.so that is absent is found under
// those names, newest first, and only for that library name.
TEST(oci_library_test, an_absent_libclntsh_is_found_under_the_instant_client_versions) {
  ASSERT_FALSE(ocisim_library().empty()) << "KESTROVA_OCI_LIBRARY is not set: run through ctest";
  EXPECT_EQ(oci_library::candidate_names("libclntsh.so"),
            (std::vector<std::string>{"libclntsh.so", "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
                                      "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"}));
  EXPECT_EQ(oci_library::candidate_names("/opt/ic/libclntsh.so").back(), "/opt/ic/libclntsh.so.11.1");
  EXPECT_EQ(oci_library::candidate_names("/opt/ic/libclntsh.so.19.1"),
            (std::vector<std::string>{"/opt/ic/libclntsh.so.19.1"}));
  EXPECT_EQ(oci_library::candidate_names("libocisim.so"), (std::vector<std::string>{"libocisim.so"}));

  const struct {
    const char* installed;  // the one versioned name in the folder
  } cases[] = {{"libclntsh.so.19.1"}, {"libclntsh.so.11.1"}, {"libclntsh.so.23.1"}};
  for (const auto& c : cases) {
    temp_dir dir;
    std::filesystem::create_symlink(ocisim_library(), dir.file(c.installed));
    oci_library library(dir.file("libclntsh.so"));
    ASSERT_TRUE(library.loaded()) << c.installed << ": " << library.error();
    EXPECT_EQ(library.name(), dir.file(c.installed));
  }
  temp_dir empty;
  oci_library none(empty.file("libclntsh.so"));
  EXPECT_FALSE(none.loaded());
  EXPECT_NE(none.error().find("libclntsh.so.23.1 ... " + empty.file("libclntsh.so.11.1")), std::string::npos)
      << none.error();
}

// The client keeps threads of its own, which do not survive its unloading: once loaded, it stays.
TEST(oci_library_test, a_loaded_client_stays_loaded_for_the_process) {
  ASSERT_FALSE(ocisim_library().empty()) << "KESTROVA_OCI_LIBRARY is not set: run through ctest";
  {
    oci_library library;
    ASSERT_TRUE(library.loaded()) << library.error();
  }
  EXPECT_TRUE(shared_library::is_loaded(ocisim_library()));
  // A library refused for a missing function is not kept.
  const std::string other = "libsqlite3.so.0";
  if (!shared_library::is_loaded(other)) {
    { oci_library refused(other); }
    EXPECT_FALSE(shared_library::is_loaded(other));
  }
}

}  // namespace
