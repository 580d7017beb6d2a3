// ocisim's NLS territory through the loaded client: numbers fetched as text carry the territory's decimal
// character until ALTER SESSION SET NLS_NUMERIC_CHARACTERS changes it, as a real client's session does.
#include <gtest/gtest.h>

#include <string>

#include "ocisim/oci_test_client.h"
#include "support/test_env.h"

namespace {

const char* const schema = R"(
CREATE TABLE nums (id NUMBER(4), n NUMBER, f BINARY_DOUBLE, i NUMBER(9));
INSERT INTO nums VALUES (1, -1234.5, 0.25, 42);
)";

// The three numbers of the row as the client receives them for text defines.
std::string fetch_numbers(oci_test_client& client) {
  OCIStmt* stmt = client.prepare("SELECT n, f, i FROM nums WHERE id = 1");
  char16_t n[32] = {}, f[32] = {}, i[32] = {};
  EXPECT_EQ(client.define(stmt, 1, n, sizeof n, SQLT_STR), OCI_SUCCESS);
  EXPECT_EQ(client.define(stmt, 2, f, sizeof f, SQLT_STR), OCI_SUCCESS);
  EXPECT_EQ(client.define(stmt, 3, i, sizeof i, SQLT_STR), OCI_SUCCESS);
  EXPECT_EQ(client.execute(stmt, 1), OCI_SUCCESS) << client.error().second;
  return tk_to_utf8(n) + " " + tk_to_utf8(f) + " " + tk_to_utf8(i);
}

sword alter(oci_test_client& client, const std::string& sql) {
  return client.execute(client.prepare(sql), 1);
}

TEST(oci_nls, numbers_follow_the_territory_until_the_session_fixes_them) {
  ocisim_service service("NLS", "SCOTT", "tiger", schema);
  const struct {
    const char* nls_lang;
    const char* numbers;
  } cases[] = {
      {nullptr, "-1234.5 2.5E-001 42"},
      {"AMERICAN_AMERICA.AL32UTF8", "-1234.5 2.5E-001 42"},
      {"GERMAN_GERMANY.AL32UTF8", "-1234,5 2,5E-001 42"},
      {"FRENCH_FRANCE.UTF8", "-1234,5 2,5E-001 42"},
      {"GERMAN", "-1234,5 2,5E-001 42"},  // a language alone names its territory
  };
  for (const auto& c : cases) {
    std::unique_ptr<scoped_env> lang;
    if (c.nls_lang != nullptr) lang = std::make_unique<scoped_env>("NLS_LANG", c.nls_lang);
    oci_test_client client;
    ASSERT_EQ(client.connect(service.connect_text(), service.user(), service.password()), OCI_SUCCESS)
        << client.error().second;
    const std::string label = c.nls_lang != nullptr ? c.nls_lang : "no NLS_LANG";
    EXPECT_EQ(fetch_numbers(client), c.numbers) << label;
    ASSERT_EQ(alter(client, "ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'"), OCI_SUCCESS) << label;
    EXPECT_EQ(fetch_numbers(client), "-1234.5 2.5E-001 42") << label;
    ASSERT_EQ(alter(client, "alter session set nls_numeric_characters=',.'"), OCI_SUCCESS) << label;
    EXPECT_EQ(fetch_numbers(client), "-1234,5 2,5E-001 42") << label;
  }
}

TEST(oci_nls, a_session_setting_the_emulation_does_not_know_is_refused) {
  ocisim_service service("NLSBAD", "SCOTT", "tiger", schema);
  oci_test_client client;
  ASSERT_EQ(client.connect(service.connect_text(), service.user(), service.password()), OCI_SUCCESS);
  const struct {
    const char* sql;
    int ora;
  } cases[] = {
      {"ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '..'", 12705},
      {"ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '1,'", 12705},
      {"ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.'", 12705},
      {"ALTER SESSION SET TIME_ZONE = '+02:00'", 922},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alter(client, c.sql), OCI_ERROR) << c.sql;
    EXPECT_EQ(client.error().first, c.ora) << c.sql;
  }
  // A refused setting leaves the session's characters as they were.
  EXPECT_EQ(fetch_numbers(client), "-1234.5 2.5E-001 42");
}

}  // namespace
