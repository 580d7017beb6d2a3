// The PostgreSQL session against the real server: connecting, failures, database tests and drops in both
// case modes, the password kept out of the log, and the destination's mark and the logins it takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <pqxx/pqxx>

#include "fixtures/pg_catalog.h"
#include "postgres/pgs_connect_stop.h"
#include "postgres/pgs_connection.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_exception.h"
#include "support/pg_login_counter.h"
#include "support/pg_server.h"
#include "support/silent_server.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

std::string current_database(pgs_engine& engine) {
  pqxx::read_transaction tx(engine.connection());
  return tx.exec1("SELECT current_database()")[0].c_str();
}

std::string quote_ident(const std::string& name) {
  auto conn = pg_admin_connect();
  return conn->quote_name(name);
}

// A TCP port on 127.0.0.1 where nothing listens: bound and released at once.
int closed_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

// Runs f and returns the message of the pgs_exception it throws; fails the test when it throws none.
template <class F>
std::string pgs_error_of(F f) {
  try {
    f();
  } catch (const pgs_exception& e) {
    EXPECT_EQ(e.level(), 0);
    EXPECT_EQ(e.code(), 0u);
    return e.message();
  }
  ADD_FAILURE() << "no pgs_exception";
  return std::string();
}

// A server process held still (SIGSTOP) for the scope and let go (SIGCONT) at its end, whatever the test did:
// a session that does not answer, while the server keeps its locks.
class stopped_server_process {
 public:
  explicit stopped_server_process(int pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
  ~stopped_server_process() {
    if (stopped_) ::kill(pid_, SIGCONT);
  }
  stopped_server_process(const stopped_server_process&) = delete;
  stopped_server_process& operator=(const stopped_server_process&) = delete;
  bool stopped() const { return stopped_; }

 private:
  int pid_;
  bool stopped_ = false;
};

// Ends a server process and waits until it is gone.
void end_server_process(int pid) {
  ASSERT_EQ(pg_rows("postgres", "SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)"),
            std::vector<std::string>{"t"});
}

TEST(PgsEngineConnect, EmptyDatabaseConnectsToPostgres) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  engine.connect(a.host, a.user, a.password, "", a.port);
  EXPECT_EQ(engine.database(), "postgres");
  EXPECT_EQ(current_database(engine), "postgres");
  EXPECT_EQ(engine.host(), a.host);
  EXPECT_EQ(engine.port(), a.port);
}

TEST(PgsEngineConnect, SessionSettingsThatLiteralsRelyOn) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  pg_scratch_db db("kt_scs");
  // A database that turns standard_conforming_strings off must not change what a literal means.
  pg_admin_exec("ALTER DATABASE " + quote_ident(db.name()) + " SET standard_conforming_strings = off");
  engine.connect(a.host, a.user, a.password, db.name(), a.port);
  pqxx::read_transaction tx(engine.connection());
  EXPECT_STREQ(tx.exec1("SHOW standard_conforming_strings")[0].c_str(), "on");
  EXPECT_STREQ(tx.exec1("SHOW client_encoding")[0].c_str(), "UTF8");
  EXPECT_STREQ(tx.exec1("SELECT 'a\\b'")[0].c_str(), "a\\b");
}

// The stored settings are those of the open connection, which open_db reaches again: an attempt that failed
// leaves them as they were, and a connection made without host and port (libpq's defaults, here PGHOST and
// PGPORT) opens its databases the same way, never on a host or port that an earlier attempt named.
TEST(PgsEngineConnect, DatabasesOpenWhereTheOpenConnectionIs) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  engine.connect_timeout_seconds = 2;
  const pg_server_address a = pg_server();
  engine.connect(a.host, a.user, a.password, "", a.port);
  silent_server elsewhere;
  EXPECT_THROW(engine.connect("127.0.0.1", a.user, a.password, "", elsewhere.port()), pgs_exception);
  EXPECT_EQ(engine.host(), a.host);
  EXPECT_EQ(engine.port(), a.port);
  engine.connect("", a.user, a.password, "", 0);
  EXPECT_EQ(engine.host(), "");
  EXPECT_EQ(engine.port(), 0);
  pg_scratch_db db("kt_open");
  const auto opened = engine.open_db(tk_from_utf8(db.name()), 8, std::u16string());
  EXPECT_EQ(current_database(engine), db.name());
}

TEST(PgsEngineConnect, PasswordWithBlankQuoteAndBackslash) {
  const std::string password = "a b'c\\d \"e\"";
  pg_scoped_role role(pg_unique_name("kt_role"), password);
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  engine.connect(a.host, role.name(), password, "postgres", a.port);
  EXPECT_EQ(current_database(engine), "postgres");
}

TEST(PgsEngineConnect, FallsBackToTheDefaultDatabaseWhenPostgresIsRefused) {
  const std::string password = "pw";
  pg_scoped_role role(pg_unique_name("kt_fallback"), password);
  // libpq's default database is the user's name.
  pg_admin_exec("CREATE DATABASE " + quote_ident(role.name()) + " OWNER " + quote_ident(role.name()));
  // Sessions of this role in "postgres" fail at start, and no other role's do (tests run in parallel).
  pg_admin_exec("ALTER ROLE " + quote_ident(role.name()) +
                " IN DATABASE postgres SET session_preload_libraries = 'kt_no_such_library'");
  run_settings settings{.case_sensitive = false};
  auto engine = std::make_unique<pgs_engine>(settings);
  const pg_server_address a = pg_server();
  std::string error;
  try {
    engine->connect(a.host, role.name(), password, "", a.port);
  } catch (const std::exception& e) {
    error = e.what();
  }
  const std::string reached = error.empty() ? current_database(*engine) : std::string();
  const std::string stored = engine->database();
  engine.reset();
  pg_admin_exec("DROP DATABASE " + quote_ident(role.name()) + " WITH (FORCE)");
  EXPECT_EQ(error, "");
  EXPECT_EQ(reached, role.name());
  EXPECT_EQ(stored, "postgres");
}

// Both attempts of a connection without a database fail, each for a reason of its own: the message gives both,
// for the refusal of "postgres" is the one to mend and the second attempt's (the role has no database of its
// own) would hide it.
TEST(PgsEngineConnect, BothAttemptsReasonsAreSaidWhenTheyDiffer) {
  pg_scoped_role role(pg_unique_name("kt_two_reasons"), "pw");
  pg_admin_exec("ALTER ROLE " + quote_ident(role.name()) +
                " IN DATABASE postgres SET session_preload_libraries = 'kt_no_such_library'");
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  const std::string message = pgs_error_of([&] { engine.connect(a.host, role.name(), "pw", "", a.port); });
  EXPECT_EQ(message.rfind("Could not connect to the PostgreSQL server " + a.host + ":" + std::to_string(a.port) + ": ", 0),
            0u)
      << message;
  EXPECT_NE(message.find("kt_no_such_library"), std::string::npos) << "the refusal of \"postgres\": " << message;
  EXPECT_NE(message.find("database \"" + role.name() + "\" does not exist"), std::string::npos)
      << "the second attempt's: " << message;
  EXPECT_FALSE(engine.is_connected());
}

struct failure_case {
  const char* what;
  bool wrong_password;
  bool closed;
  std::string database;
  const char* message_part;  // in the library's message
  bool retried;              // a second attempt without dbname
};

TEST(PgsEngineConnect, FailuresKeepThePreviousConnectionAndTheLogKeepsNoPassword) {
  const pg_server_address a = pg_server();
  const failure_case cases[] = {
      {"wrong password", true, false, "postgres", "password authentication failed", false},
      {"missing database", false, false, "kt_no_such_db", "does not exist", false},
      {"unreachable server, database named", false, true, "postgres", "127.0.0.1", false},
      {"unreachable server, no database", false, true, "", "127.0.0.1", true},
  };
  for (const failure_case& c : cases) {
    temp_dir dir;
    scoped_logger log(dir.file("run.log"), true, 1);
    run_settings settings{.case_sensitive = false};
    pgs_engine engine(settings);
    engine.connect(a.host, a.user, a.password, "postgres", a.port);
    const std::string password = c.wrong_password ? a.password + "-wrong-secret" : a.password;
    const int port = c.closed ? closed_port() : a.port;
    const std::string message = pgs_error_of([&] { engine.connect(a.host, a.user, password, c.database, port); });
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.what << ": " << message;
    // No connection was made, so none was lost: the server and its reason, on one line.
    EXPECT_EQ(message.rfind("Could not connect to the PostgreSQL server " + a.host + ":" + std::to_string(port) + ": ", 0),
              0u)
        << c.what << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(current_database(engine), "postgres") << c.what << ": the previous connection is gone";
    const std::string text = read_file_bytes(dir.file("run.log"));
    EXPECT_NE(text.find("pgs_engine::connect("), std::string::npos) << c.what;
    EXPECT_EQ(text.find(a.password), std::string::npos) << c.what << ": the password reached the log";
    EXPECT_NE(text.find("Connecting to PostgreSQL server (1)..."), std::string::npos) << c.what;
    EXPECT_EQ(text.find("Connecting to PostgreSQL server (2)...") != std::string::npos, c.retried) << c.what;
  }
}

TEST(PgsEngineConnect, AServerThatNeverAnswersEndsInAnErrorWithinTheTimeout) {
  silent_server server;
  const pg_server_address a = pg_server();
  for (const char* database : {"postgres", ""}) {  // with and without a fallback attempt to make
    temp_dir dir;
    scoped_logger log(dir.file("run.log"), true, 1);
    run_settings settings{.case_sensitive = false};
    pgs_engine engine(settings);
    engine.connect_timeout_seconds = 2;  // libpq's least
    const auto start = std::chrono::steady_clock::now();
    const std::string message =
        pgs_error_of([&] { engine.connect("127.0.0.1", a.user, a.password, database, server.port()); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(message.find("timeout"), std::string::npos) << database << ": " << message;
    EXPECT_EQ(message.rfind("Could not connect to the PostgreSQL server 127.0.0.1:" + std::to_string(server.port()) + ": ",
                            0),
              0u)
        << database << ": " << message;
    EXPECT_FALSE(engine.is_connected()) << database;
    // Room for a loaded machine; without the timeout it never returns.
    EXPECT_LT(waited, std::chrono::seconds(12)) << database;
    // The timeout is for the connection in all: a server that did not answer is not asked again.
    EXPECT_EQ(read_file_bytes(dir.file("run.log")).find("Connecting to PostgreSQL server (2)..."), std::string::npos)
        << database;
  }
}

// A stop asked from another thread ends a connection attempt to a server that never answers at once, whatever
// the timeout, without the second attempt; a thread with no stop asked connects as before.
TEST(PgsEngineConnect, AStopFromAnotherThreadEndsTheAttemptAtOnce) {
  silent_server server;
  const pg_server_address a = pg_server();
  temp_dir dir;
  scoped_logger log(dir.file("run.log"), true, 1);
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  ASSERT_EQ(engine.connect_timeout_seconds, 15);
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::string message;
  std::thread attempt([&] {
    const pgs_connect_stop stopped([&] { return stop.load(); });
    message = pgs_error_of([&] { engine.connect("127.0.0.1", a.user, a.password, "", server.port()); });
    ended = true;
  });
  const auto logged = [&](const char* line) {
    return read_file_bytes(dir.file("run.log")).find(line) != std::string::npos;
  };
  ASSERT_TRUE(wait_until([&] { return logged("Connecting to PostgreSQL server (1)..."); }));
  const auto stopped_at = std::chrono::steady_clock::now();
  stop = true;
  // Room for a loaded machine; without the stop the attempt waits for its 15 s.
  EXPECT_TRUE(wait_until([&] { return ended.load(); }, std::chrono::seconds(10)))
      << "the attempt went on after the stop";
  attempt.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(10));
  EXPECT_EQ(message, "Could not connect to the PostgreSQL server 127.0.0.1:" + std::to_string(server.port()) +
                         ": the connection attempt was cancelled");
  EXPECT_FALSE(engine.is_connected());
  EXPECT_FALSE(logged("Connecting to PostgreSQL server (2)...")) << "no second attempt after a stop";

  const pgs_connect_stop not_asked([] { return false; });
  engine.connect(a.host, a.user, a.password, "", a.port);
  EXPECT_EQ(current_database(engine), "postgres");
}

// A statement that the session's own thread waits on is cancelled from another thread; the connection stays
// usable.
TEST(PgsEngine, CancelStatementEndsTheStatementRunningOnTheSessionFromAnotherThread) {
  const pg_server_address a = pg_server();
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  engine.connect(a.host, a.user, a.password, "postgres", a.port);
  const std::string pid = std::to_string(engine.backend_pid());
  bool cancelled = false;
  std::thread stopper([&] {
    if (wait_until([&] {
          return pg_rows("postgres", "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                                         " AND state = 'active' AND query LIKE '%pg_sleep%'") == std::vector<std::string>{"1"};
        })) {
      cancelled = engine.cancel_statement();
    }
  });
  std::string sqlstate;
  bool said_cancelled = false;
  const auto start = std::chrono::steady_clock::now();
  try {
    pqxx::nontransaction tx(engine.connection());
    tx.exec("SELECT pg_sleep(60)");
  } catch (const pqxx::sql_error& e) {
    sqlstate = e.sqlstate();
    // The run learns it from the engine-neutral exception, without knowing the server's codes.
    const tk_exception& error = pgs_current_error();
    said_cancelled = error.cancelled();
  }
  stopper.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(sqlstate, "57014");
  EXPECT_TRUE(said_cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(current_database(engine), "postgres");
}

TEST(PgsEngine, WithoutConnectionOperationsFailWithAMessage) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  EXPECT_EQ(pgs_error_of([&] { engine.is_db_exist(u"x"); }), "Not connected to a PostgreSQL server");
  EXPECT_EQ(pgs_error_of([&] { engine.delete_db(u"x"); }), "Not connected to a PostgreSQL server");
}

struct database_case {
  const char* what;
  std::string stored;       // the database as the server holds it
  std::u16string asked;     // the name given to the session
  bool case_sens;
};

TEST(PgsEngineDatabases, TestedDatabaseIsTheOneDropped) {
  const std::string id = std::to_string(::getpid());
  const database_case cases[] = {
      {"mixed case, not case-sensitive", "kt_mixed_" + id, tk_from_utf8("KT_Mixed_" + id), false},
      {"mixed case with dot and quote, case-sensitive", "KT.My\"Db_" + id, tk_from_utf8("KT.My\"Db_" + id), true},
      {"single quote, case-sensitive", "kt_it's_" + id, tk_from_utf8("kt_it's_" + id), true},
      {"non-ASCII, case-sensitive", "kt_Grüße_" + id, tk_from_utf8("kt_Grüße_" + id), true},
      {"non-ASCII, not case-sensitive", "kt_grüße_" + id, tk_from_utf8("KT_GRüße_" + id), false},
  };
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  engine.connect(a.host, a.user, a.password, "", a.port);
  for (const database_case& c : cases) {
    settings.case_sensitive = c.case_sens;
    EXPECT_FALSE(engine.is_db_exist(c.asked)) << c.what;
    pg_admin_exec("CREATE DATABASE " + quote_ident(c.stored));
    EXPECT_TRUE(engine.is_db_exist(c.asked)) << c.what;
    engine.delete_db(c.asked);
    EXPECT_FALSE(pg_database_exists(c.stored)) << c.what << ": not dropped";
    EXPECT_FALSE(engine.is_db_exist(c.asked)) << c.what;
  }
}

TEST(PgsEngineDatabases, CaseSensitiveNamesAreExact) {
  const std::string stored = "KT_Exact_" + std::to_string(::getpid());
  pg_admin_exec("CREATE DATABASE " + quote_ident(stored));
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  engine.connect(a.host, a.user, a.password, "", a.port);
  settings.case_sensitive = true;
  const bool lower_found = engine.is_db_exist(tk_wstring(tk_from_utf8(stored)).to_lower());
  const bool exact_found = engine.is_db_exist(tk_from_utf8(stored));
  pg_admin_exec("DROP DATABASE " + quote_ident(stored));
  EXPECT_FALSE(lower_found);
  EXPECT_TRUE(exact_found);
}

TEST(PgsEngineDatabases, TemplatesDoNotCountAndMissingDropsFail) {
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  engine.connect(a.host, a.user, a.password, "", a.port);
  EXPECT_TRUE(engine.is_db_exist(u"postgres"));
  EXPECT_FALSE(engine.is_db_exist(u"template1"));
  EXPECT_FALSE(engine.is_db_exist(u"x' OR '1'='1"));
  const std::string message = pgs_error_of([&] { engine.delete_db(u"kt_never_created"); });
  EXPECT_NE(message.find("kt_never_created"), std::string::npos) << message;
  EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
}

// The mark of a destination: held by this session while another session cannot take it, given up when the
// session marks another name or gives it up, refused while another session holds it; the name is the one
// the server sees (lower-cased unless names are case-sensitive), and mode 0's drop of that database is not
// hindered by it.
TEST(PgsEngineDestinationLock, OneSessionAtATimeHoldsADestination) {
  const std::string id = std::to_string(::getpid());
  const std::string first = "kt_lock_a_" + id;
  const std::string second = "kt_lock_b_" + id;
  auto other_connection = pg_admin_connect();
  pqxx::nontransaction other(*other_connection);
  const auto other_takes = [&](const std::string& name) {
    return other.exec_params("SELECT pg_try_advisory_lock($1)", pgs_destination_lock_key(tk_from_utf8(name)))[0][0]
        .as<bool>();
  };
  const auto other_gives_up = [&] { other.exec("SELECT pg_advisory_unlock_all()"); };

  run_settings settings{.case_sensitive = false};

  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  engine.connect(a.host, a.user, a.password, "", a.port);
  settings.case_sensitive = false;
  ASSERT_TRUE(engine.lock_destination(tk_from_utf8("KT_Lock_A_" + id)));
  EXPECT_FALSE(other_takes(first)) << "held under the name the server sees";
  EXPECT_TRUE(engine.lock_destination(tk_from_utf8(first))) << "held already: nothing to do";
  pg_admin_exec("CREATE DATABASE " + quote_ident(first));
  engine.delete_db(tk_from_utf8(first));
  EXPECT_FALSE(pg_database_exists(first)) << "the mark does not live in the database it marks";

  ASSERT_TRUE(engine.lock_destination(tk_from_utf8(second)));
  EXPECT_TRUE(other_takes(first)) << "marking another name gave the first one up";
  EXPECT_FALSE(other_takes(second));
  other_gives_up();
  engine.unlock_destination();
  EXPECT_TRUE(other_takes(second)) << "given up";

  ASSERT_TRUE(engine.lock_destination(tk_from_utf8(first)));
  EXPECT_FALSE(engine.lock_destination(tk_from_utf8(second))) << "another session holds it";
  EXPECT_TRUE(other_takes(first)) << "a refused mark leaves nothing held, the earlier one neither";
  other_gives_up();
  EXPECT_TRUE(engine.lock_destination(tk_from_utf8(second))) << "free again";
}

// A role whose sessions the server ends after a second of idling: the mark's session is kept from that (a run
// leaves it idle for hours), and when an administrator ends it, the session sees that the mark is gone.
TEST(PgsEngineDestinationLock, TheMarkOutlivesIdleTimeoutsAndItsLossIsSeen) {
  const std::string password = "kt-idle";
  pg_scoped_role role(pg_unique_name("kt_idle"), password);
  pg_admin_exec("ALTER ROLE " + quote_ident(role.name()) + " SET idle_session_timeout = '1s'");
  pg_admin_exec("ALTER ROLE " + quote_ident(role.name()) + " SET idle_in_transaction_session_timeout = '1s'");
  const std::string name = "kt_lock_idle_" + std::to_string(::getpid());
  const std::string key = std::to_string(pgs_destination_lock_key(tk_from_utf8(name)));
  const auto holders = [&] {
    return pg_rows("postgres",
                   "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 1 AND "
                   "((classid::bigint << 32) | objid::bigint) = " + key);
  };
  const pg_server_address a = pg_server();
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  engine.connect(a.host, role.name(), password, "", a.port);
  ASSERT_TRUE(engine.lock_destination(tk_from_utf8(name)));
  // The session moves on, as a run does; the mark stays on its connection, which nothing uses from here on.
  engine.connect(a.host, a.user, a.password, "postgres", a.port);
  ASSERT_EQ(holders(), std::vector<std::string>{std::to_string(engine.destination_lock_pid())});
  EXPECT_FALSE(wait_until([&] { return holders().empty(); }, std::chrono::seconds(3)))
      << "the server ended the idle session that held the mark";
  EXPECT_TRUE(engine.destination_lock_held());

  pg_admin_exec("SELECT pg_terminate_backend(" + std::to_string(engine.destination_lock_pid()) + ")");
  ASSERT_TRUE(wait_until([&] { return holders().empty(); }));
  EXPECT_FALSE(engine.destination_lock_held());
  engine.unlock_destination();
  EXPECT_EQ(engine.destination_lock_pid(), 0);
}

// A role whose sessions the server would end after a second of idling, or of idling in a transaction: the session's
// own connections are kept from that as the mark's is (a run's sessions idle while its source is read).
TEST(PgsEngineSession, TheSessionsConnectionsAreKeptFromIdleTimeouts) {
  const std::string password = "kt-idle";
  pg_scoped_role role(pg_unique_name("kt_idle_session"), password);
  const pg_server_address a = pg_server();
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  for (const char* timeout : {"idle_session_timeout", "idle_in_transaction_session_timeout"}) {
    pg_admin_exec("ALTER ROLE " + quote_ident(role.name()) + " SET " + timeout + " = '1s'");
  }
  for (const char* database : {"", "postgres"}) {
    SCOPED_TRACE(std::string("database '") + database + "'");
    engine.connect(a.host, role.name(), password, database, a.port);
    for (const char* timeout : {"idle_session_timeout", "idle_in_transaction_session_timeout"}) {
      pqxx::nontransaction tx(engine.connection());
      EXPECT_EQ(tx.exec(std::string("SHOW ") + timeout)[0][0].as<std::string>(), "0") << timeout;
    }
  }
}

// The mark is taken on the session's connection to the maintenance database, without a login of its own; when
// the session moves to the destination, that connection stays open for the mark, which holds until it is
// given up. A session that is not on the maintenance database (or on it with other settings) takes the mark
// on a connection of its own, as before.
TEST(PgsEngineDestinationLock, TheMarkRidesOnTheSessionsMaintenanceConnectionAndOutlivesTheMove) {
  const std::string name = "kt_lock_ride_" + std::to_string(::getpid());
  pg_admin_exec("DROP DATABASE IF EXISTS " + quote_ident(name));
  pg_admin_exec("CREATE DATABASE " + quote_ident(name));
  auto other_connection = pg_admin_connect();
  pqxx::nontransaction other(*other_connection);
  const auto other_takes = [&] {
    const bool taken =
        other.exec_params("SELECT pg_try_advisory_lock($1)", pgs_destination_lock_key(tk_from_utf8(name)))[0][0]
            .as<bool>();
    if (taken) other.exec("SELECT pg_advisory_unlock_all()");
    return taken;
  };

  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  const long long start = pg_login_counter::count();
  engine.connect(a.host, a.user, a.password, "", a.port);
  ASSERT_TRUE(engine.lock_destination(tk_from_utf8(name)));
  EXPECT_EQ(pg_login_counter::count() - start, 1) << "the mark takes no login of its own";
  EXPECT_FALSE(other_takes());
  const int maintenance_pid = engine.backend_pid();

  engine.connect(a.host, a.user, a.password, name, a.port);
  EXPECT_EQ(current_database(engine), name);
  EXPECT_NE(engine.backend_pid(), maintenance_pid);
  EXPECT_FALSE(other_takes()) << "the mark stays when the session moves to the destination";
  const pqxx::result holder = other.exec_params(
      "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND ((classid::bigint << 32) | "
      "objid::bigint) = $1",
      pgs_destination_lock_key(tk_from_utf8(name)));
  ASSERT_EQ(holder.size(), 1u);
  EXPECT_EQ(holder[0][0].as<int>(), maintenance_pid) << "held where it was taken";
  EXPECT_TRUE(engine.lock_destination(tk_from_utf8(name))) << "held already: nothing to do";

  engine.unlock_destination();
  EXPECT_TRUE(other_takes()) << "given up";
  EXPECT_EQ(current_database(engine), name) << "giving it up leaves the session's connection alone";

  // On the destination now: the next mark needs a connection of its own, and giving it up closes that one.
  ASSERT_TRUE(engine.lock_destination(tk_from_utf8(name)));
  EXPECT_EQ(pg_login_counter::count() - start, 3);
  EXPECT_FALSE(other_takes());
  engine.unlock_destination();
  EXPECT_TRUE(other_takes());
  EXPECT_EQ(current_database(engine), name);

  // Back on the maintenance database: a refused mark leaves the session's connection as it was.
  engine.connect(a.host, a.user, a.password, "", a.port);
  ASSERT_TRUE(other.exec_params("SELECT pg_try_advisory_lock($1)", pgs_destination_lock_key(tk_from_utf8(name)))[0][0]
                  .as<bool>());
  EXPECT_FALSE(engine.lock_destination(tk_from_utf8(name)));
  other.exec("SELECT pg_advisory_unlock_all()");
  EXPECT_TRUE(engine.is_db_exist(tk_from_utf8(name)));
  EXPECT_EQ(pg_login_counter::count() - start, 4);
  engine.delete_db(tk_from_utf8(name));
}

// A mark whose session does not answer within the limit (its server process held still) is lost, and stays lost
// when the session answers again: a proof that cannot be made is never taken as held. It needs no catalogue.
TEST(PgsEngineDestinationLock, AMarkWhoseSessionDoesNotAnswerInTimeIsLostForGood) {
  const std::string name = "kt_lock_silent_" + std::to_string(::getpid());
  run_settings settings{.case_sensitive = false};
  pgs_engine engine(settings);
  const pg_server_address a = pg_server();
  engine.connect(a.host, a.user, a.password, "", a.port);
  ASSERT_TRUE(engine.lock_destination(tk_from_utf8(name)));
  // The session moves on, as a run does; the mark stays on the connection it was taken on.
  pg_scratch_db elsewhere;
  engine.connect(a.host, a.user, a.password, elsewhere.name(), a.port);
  engine.destination_lock_check_limit = std::chrono::milliseconds(500);
  ASSERT_TRUE(engine.destination_lock_held());
  EXPECT_FALSE(engine.destination_lock_lost());
  {
    const stopped_server_process silent(engine.destination_lock_pid());
    ASSERT_TRUE(silent.stopped());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.destination_lock_held());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_TRUE(engine.destination_lock_lost());
  }
  EXPECT_FALSE(engine.destination_lock_held()) << "lost for good, though its session answers again";
  EXPECT_FALSE(engine.lock_destination(tk_from_utf8(name))) << "a lost mark is not taken for held";
  engine.unlock_destination();
  EXPECT_FALSE(engine.destination_lock_lost());
}

// The session's connection is lost while the mark is held on a connection of its own: its next statement logs
// in again only once the mark is proved held. With the mark gone, the connection stays closed, so nothing more
// reaches the destination, until the mark is given up.
TEST(PgsEngineDestinationLock, ALostConnectionLogsInAgainOnlyWhileTheMarkIsHeld) {
  const struct {
    const char* what;
    bool mark_ended;
  } cases[] = {{"the mark held", false}, {"the mark's session ended too", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "kt_lock_relogin_" + std::to_string(::getpid());
    run_settings settings{.case_sensitive = false};
    pgs_engine engine(settings);
    int lost_told = 0;
    engine.set_destination_lock_lost_handler([&] { ++lost_told; });
    const pg_server_address a = pg_server();
    engine.connect(a.host, a.user, a.password, "", a.port);
    ASSERT_TRUE(engine.lock_destination(tk_from_utf8(name)));
    pg_scratch_db destination;
    engine.connect(a.host, a.user, a.password, destination.name(), a.port);
    if (c.mark_ended) end_server_process(engine.destination_lock_pid());
    const int first = engine.backend_pid();
    end_server_process(first);
    // As the run's writers do once a statement has met the lost connection.
    engine.connection().disconnect();

    bool answered = false;
    try {
      pqxx::nontransaction tx(engine.connection());
      answered = tx.exec1("SELECT pg_backend_pid()")[0].as<int>() != first;
    } catch (const std::exception&) {
    }
    EXPECT_EQ(answered, !c.mark_ended);
    EXPECT_EQ(engine.destination_lock_lost(), c.mark_ended);
    EXPECT_EQ(lost_told, c.mark_ended ? 1 : 0);
    EXPECT_EQ(destination.rows("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                               "pg_backend_pid()"),
              std::vector<std::string>{c.mark_ended ? "0" : "1"})
        << "no login to the destination without the mark";

    engine.set_destination_lock_lost_handler(nullptr);
    engine.unlock_destination();
    EXPECT_EQ(current_database(engine), destination.name()) << "given up, the mark lets the connection log in again";
  }
}

}  // namespace
