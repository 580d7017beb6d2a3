// The Oracle session through the real loader and ocisim: logon, its failures by ORA number, the version
// (asked once a session), row counts, the missing client library, reconnecting, and no password in the log.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oracle/ora_database.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "support/ocisim_service.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {
// The settings every session of these tests follows.
const run_settings default_settings;
}  // namespace

namespace {

const char* const k_password = "Pa55-w0rd-Xyzzy";

class session : public ::testing::Test {
 protected:
  session()
      : service_("SALES", "KESTROVA", k_password,
                 "CREATE TABLE EMP (EMPNO NUMBER(4) NOT NULL, ENAME VARCHAR2(10));\n"
                 "INSERT INTO EMP VALUES (1, 'A');\nINSERT INTO EMP VALUES (2, 'B');\n"
                 "INSERT INTO EMP VALUES (3, NULL);\n") {
    service_.add_user("LOCKEDOUT", "secret", true);
  }

  ocisim_service service_;
};

TEST_F(session, logs_on_reads_version_and_counts_rows) {
  ora_engine engine(default_settings);
  std::unique_ptr<ora_database> db =
      engine.open_db(wide(service_.connect_text()), wide(service_.user()), wide(service_.password()));
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(engine.b_attached);
  EXPECT_EQ(db->name, wide(service_.connect_text()));
  EXPECT_EQ(engine.connect_text(), wide(service_.connect_text()));
  EXPECT_GE(engine.get_version(), 0x80000u);
  EXPECT_EQ(engine.get_records_cnt(u"EMP", false), 3);
  EXPECT_EQ(engine.get_records_cnt(u"SELECT * FROM EMP WHERE ENAME IS NOT NULL", true), 2);
}

// Every table's catalogue read goes by the version: the server is asked once a session, and again by a new one.
TEST_F(session, asks_the_version_once_a_session) {
  ora_engine engine(default_settings);
  auto db = engine.open_db(wide(service_.connect_text()), wide(service_.user()), wide(service_.password()));
  const unsigned long long before = ocisim_round_trips();
  const unsigned version = engine.get_version();
  EXPECT_GE(version, 0x80000u);
  EXPECT_EQ(engine.get_version(), version);
  EXPECT_EQ(ocisim_round_trips() - before, 1u);
  service_.command({"banner", service_.name(), "--text", "Oracle7 Server Release 7.3.4.0.0 - Production"});
  db = engine.open_db(wide(service_.connect_text()), wide(service_.user()), wide(service_.password()));
  EXPECT_EQ(engine.get_version(), 0x070304u) << "a new session's server";
}

TEST_F(session, connects_from_parts_and_again_after_a_connection) {
  ora_engine engine(default_settings);
  // Host and port empty: the bare service name.
  auto first = engine.open_db(u"", wide(service_.user()), wide(service_.password()), u"", u"SALES");
  EXPECT_EQ(engine.connect_text(), u"SALES");
  // A second logon on the same session replaces the first one.
  auto second = engine.open_db(u"localhost", wide(service_.user()), wide(service_.password()), u"", u"SALES");
  EXPECT_EQ(engine.connect_text(), u"//localhost:1521/SALES");
  EXPECT_EQ(engine.get_records_cnt(u"EMP", false), 3);
}

TEST_F(session, refused_logons_raise_the_oracle_error) {
  const struct {
    const char* what;
    std::string connect;
    std::string user;
    std::string password;
    int ora;
  } cases[] = {
      {"wrong password", service_.connect_text(), "KESTROVA", "wrong", 1017},
      {"unknown user", service_.connect_text(), "NOBODY", k_password, 1017},
      {"locked account", service_.connect_text(), "LOCKEDOUT", "secret", 28000},
      {"unknown host", "//db.invalid:1521/SALES", "KESTROVA", k_password, 12545},
      {"wrong port", "//localhost:1599/SALES", "KESTROVA", k_password, 12541},
      {"unknown service", "//localhost:1521/NOSUCH", "KESTROVA", k_password, 12514},
      {"unknown alias", "NOSUCH", "KESTROVA", k_password, 12154},
  };
  ora_engine engine(default_settings);
  auto good = engine.open_db(wide(service_.connect_text()), wide(service_.user()), wide(service_.password()));
  for (const auto& c : cases) {
    try {
      engine.open_db(wide(c.connect), wide(c.user), wide(c.password));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ora_exception& e) {
      EXPECT_EQ(e.ora_number(), c.ora) << c.what;
      EXPECT_EQ(e.code(), 0x100000u | static_cast<unsigned>(c.ora)) << c.what;
      EXPECT_EQ(e.level(), 0) << c.what;
      EXPECT_NE(e.message().find("ORA-" + std::string(c.ora < 10000 ? "0" : "") + std::to_string(c.ora)),
                std::string::npos)
          << c.what << ": " << e.message();
    }
    // A failed logon keeps the texts of the last good one.
    EXPECT_EQ(engine.connect_text(), wide(service_.connect_text())) << c.what;
    EXPECT_EQ(engine.user(), wide(service_.user())) << c.what;
  }
  // And the session can log on again afterwards.
  auto again = engine.open_db(wide(service_.connect_text()), wide(service_.user()), wide(service_.password()));
  EXPECT_EQ(engine.get_records_cnt(u"EMP", false), 3);
}

TEST_F(session, password_never_reaches_the_log) {
  temp_dir dir;
  const std::string log_path = dir.file("session.log");
  {
    scoped_logger logger(log_path, true, 0, false);
    ora_engine engine(default_settings);
    auto db = engine.open_db(u"localhost", wide(service_.user()), wide(service_.password()), u"1521", u"SALES");
    EXPECT_THROW(engine.open_db(wide(service_.connect_text()), u"KESTROVA", u"Wr0ng-Secret-Word"), ora_exception);
  }
  const std::string log = read_file_bytes(log_path);
  ASSERT_NE(log.find("ora_engine::open_db"), std::string::npos) << "the log was not written";
  EXPECT_EQ(log.find(k_password), std::string::npos);
  EXPECT_EQ(log.find("Wr0ng-Secret-Word"), std::string::npos);
}

TEST_F(session, sql_errors_carry_the_oracle_number) {
  ora_engine engine(default_settings);
  auto db = engine.open_db(wide(service_.connect_text()), wide(service_.user()), wide(service_.password()));
  try {
    engine.get_records_cnt(u"NO_SUCH_TABLE", false);
    ADD_FAILURE() << "no error for a missing table";
  } catch (const ora_exception& e) {
    EXPECT_EQ(e.ora_number(), 942) << e.message();
    // The client ends its text with a line feed; the message is the text alone.
    EXPECT_EQ(e.message(), "ORA-00942: table or view does not exist");
  }
  try {
    engine.get_records_cnt(u"SELEC nonsense FRM", true);
    ADD_FAILURE() << "no error for a syntax error";
  } catch (const ora_exception& e) {
    EXPECT_NE(e.ora_number(), 0) << e.message();
    EXPECT_EQ(e.message().rfind("ORA-", 0), 0u) << e.message();
  }
}

TEST(session_library, missing_client_library_is_a_level_one_error) {
  const struct {
    const char* what;
    const char* library;
    const char* why;  // the last line, which names what failed
  } cases[] = {
      {"no such file", "/nonexistent/libclntsh.so", "'/nonexistent/libclntsh.so' (nor any of its versions"},
      {"a library without the OCI functions", "libsqlite3.so.0", "lacks the function OCIEnvNlsCreate"},
  };
  for (const auto& c : cases) {
    scoped_env library("KESTROVA_OCI_LIBRARY", c.library);
    try {
      ora_engine engine(default_settings);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ora_exception&) {
      ADD_FAILURE() << c.what << ": an Oracle error instead of the client error";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level(), 1) << c.what;
      const std::string message = e.message();
      EXPECT_EQ(message.rfind(std::string(ora_client_not_found_message) + "\nThe Oracle client library '", 0), 0u)
          << c.what << ": " << message;
      EXPECT_NE(message.find(c.why), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(message.find("7.3.4"), std::string::npos) << c.what << ": " << message;
    }
    // The failed constructor released the singleton, so a session can be made again.
    EXPECT_FALSE(ora_engine::exists()) << c.what;
  }
}

// The client refuses to make the environment under an NLS_LANG it cannot read and tells why on the
// environment handle, where no error handle exists yet: the reason reaches the user, and a later
// initialize starts afresh once the setting is mended.
TEST(session_library, a_refused_environment_reports_the_client_reason) {
  auto engine = std::make_unique<ora_engine>(default_settings, false);
  {
    scoped_env nls("NLS_LANG", "AMERICAN_AMERICA.AL32UTF8!");
    try {
      engine->initialize();
      ADD_FAILURE() << "no error for an unreadable NLS_LANG";
    } catch (const ora_exception& e) {
      EXPECT_EQ(e.ora_number(), 12705) << e.message();
      EXPECT_EQ(e.message(), "ORA-12705: Cannot access NLS data files or invalid environment specified");
    }
  }
  scoped_env nls("NLS_LANG", "AMERICAN_AMERICA.AL32UTF8");
  engine->initialize();
  ocisim_service service("NLS", "KESTROVA", k_password, "CREATE TABLE T (A NUMBER(4));\nINSERT INTO T VALUES (1);\n");
  auto db = engine->open_db(wide(service.connect_text()), wide(service.user()), wide(service.password()));
  EXPECT_EQ(engine->get_records_cnt(u"T", false), 1);
}

TEST(session_library, session_never_initialized_is_destroyed_quietly) {
  scoped_env library("KESTROVA_OCI_LIBRARY", "/nonexistent/libclntsh.so");
  auto engine = std::make_unique<ora_engine>(default_settings, false);
  EXPECT_THROW(engine->initialize(), tk_exception);
  EXPECT_FALSE(engine->b_attached);
  engine.reset();  // must not call into a library that never loaded
  EXPECT_FALSE(ora_engine::exists());
}

}  // namespace
