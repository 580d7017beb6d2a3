// Tests of the run-time loader of the Oracle client library: refusal of a missing library or one that lacks
// a function, and a complete load of the ocisim client.
#include "platform/oci_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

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
      {"missing file", "/nonexistent/libclntsh.so", "'/nonexistent/libclntsh.so' cannot be loaded"},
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

}  // namespace
