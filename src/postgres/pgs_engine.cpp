// The PostgreSQL session: connecting with libpq-quoted values, testing and dropping databases.
#include "postgres/pgs_engine.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include <pqxx/except>
#include <pqxx/nontransaction>
#include <pqxx/transaction>

#include "postgres/pgs_connect_stop.h"
#include "postgres/pgs_connection.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_timed_query.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// A new connection with the settings every statement of this side relies on: UTF-8 text,
// standard_conforming_strings on, so that a quote-doubled literal means what it says, and no idle timeout.
std::unique_ptr<pgs_connection> open_connection(const std::string& conninfo, bool fallback) {
  auto conn = std::make_unique<pgs_connection>(conninfo);
  if (fallback) {
    conn->set_client_encoding("UTF8");
  } else {
    conn->set_variable("CLIENT_ENCODING", "UTF8");
  }
  conn->set_variable("standard_conforming_strings", "on");
  // The run's sessions idle while the source is read, or hold a transaction open meanwhile: a timeout set for the
  // role or the database must not end them under the run (kept again when the library logs in once more).
  conn->set_variable("idle_in_transaction_session_timeout", "0");
  if (conn->server_version() >= 140000) conn->set_variable("idle_session_timeout", "0");
  return conn;
}

// What the session takes from a new connection's libpq handle: the cancel key (libpq's PGcancel), taken on the
// thread that owns the connection so that another thread can send a cancel without touching it; and, from now
// on, the server's words when it ends the session (pgs_connection::keep_farewell). The libpq handle is reached
// through a transaction: a moment's one is opened (and rolled back) to reach it.
PGcancel* take_from_handle(pgs_connection& conn) {
  pqxx::work tx(conn, "cancel_key");
  conn.keep_farewell(pgs_raw_connection(tx));
  return PQgetCancel(pgs_raw_connection(tx));
}

// The server as its user names it, "<host>:<port>", libpq's defaults (PGHOST, PGPORT; the local machine, 5432)
// standing in for what the settings leave out.
std::string server_label(const std::string& host, int port) {
  std::string default_host = "localhost";
  std::string default_port = "5432";
  if (PQconninfoOption* const defaults = PQconndefaults()) {
    for (const PQconninfoOption* option = defaults; option->keyword != nullptr; ++option) {
      if (option->val == nullptr || *option->val == '\0') continue;
      if (std::string_view(option->keyword) == "host") default_host = option->val;
      if (std::string_view(option->keyword) == "port") default_port = option->val;
    }
    PQconninfoFree(defaults);
  }
  return (host.empty() ? default_host : host) + ":" + (port != 0 ? std::to_string(port) : default_port);
}

// Why one connection attempt failed: libpq's words on one line, and the server's SQLSTATE when it gave one.
struct attempt_failure {
  std::string reason;
  std::string sqlstate;
};

// Call only inside a catch block. No connection existed, so nothing was lost: the library's own words are the
// reason (pgs_current_error would say a connection was lost).
attempt_failure current_attempt_failure() {
  const pgs_library_error error = pgs_current_library_error();
  return attempt_failure{pgs_one_line(error.what), error.sqlstate};
}

pgs_exception could_not_connect(const std::string& server, const attempt_failure& failure) {
  return pgs_exception(pgs_could_not_connect_message(server, failure.reason), failure.sqlstate);
}

}  // namespace

// Through libpq itself: when the server ends the session meanwhile, libpqxx 6.4 loses the statement's result and the
// server's words ("Could not obtain client encoding"), where the server said why ("terminating connection due to
// administrator command").

void pgs_engine::exec_database_statement(const std::string& sql) {
  pgs_connection& conn = connection();
  pg_conn* raw = nullptr;
  {
    pqxx::work reach(conn, "database_statement");  // rolled back: it only reaches libpq's handle
    raw = pgs_raw_connection(reach);
  }
  PGresult* const result = PQexec(raw, sql.c_str());
  const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK) {
    PQclear(result);
    return;
  }
  std::string words = result != nullptr ? PQresultErrorMessage(result) : std::string();
  if (words.empty()) words = PQerrorMessage(raw);
  const char* const code = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlstate = code != nullptr ? code : std::string();
  PQclear(result);
  for (const char* severity : {"FATAL:", "ERROR:"}) {
    if (words.rfind(severity, 0) == 0) words.erase(0, std::char_traits<char>::length(severity));
  }
  words = pgs_one_line(words);
  const bool lost = PQstatus(raw) != CONNECTION_OK || sqlstate.rfind("08", 0) == 0 || sqlstate == "57P01" ||
                    sqlstate == "57P02" || sqlstate == "57P03";
  throw pgs_exception(lost ? pgs_connection_lost_message(words) : words, sqlstate, lost);
}

void pgs_engine::cancel_key_deleter::operator()(pg_cancel* key) const noexcept { PQfreeCancel(key); }

// 64-bit FNV-1a over a fixed prefix and the name's UTF-8 bytes.
std::int64_t pgs_destination_lock_key(const std::u16string& name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char byte : "kestrova destination:" + tk_to_utf8(name)) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return static_cast<std::int64_t>(hash);
}

struct pgs_engine::destination_lock {
  // Empty while the lock sits on the session's own connection (pgs_engine::connection_).
  std::unique_ptr<pgs_connection> connection;
  // libpq's handle of the connection the lock was taken on, kept from the statement that took it. It stays
  // that connection's while the connection is open on the server process that took the lock (`pid`): libpqxx
  // replaces it only when it logs in again, which gives another process. Checked before each use (usable).
  pg_conn* handle = nullptr;
  int pid = 0;
  std::int64_t key = 0;
  std::string server;  // host and port it was taken on: another server is another lock
  std::u16string name;
  bool lost = false;  // not proved once: never held again

  // The connection that holds the lock, when it is still the one the lock was taken on.
  pgs_connection* usable(pgs_connection* session_connection) const noexcept {
    pgs_connection* const holder = connection != nullptr ? connection.get() : session_connection;
    if (holder == nullptr || !holder->is_open() || holder->backendpid() != pid) return nullptr;
    return holder;
  }
};

pgs_engine::pgs_engine(const run_settings& settings) : settings_(settings) { tk_log(2, "pgs_engine::ctor"); }

pgs_engine::~pgs_engine() {
  tk_log(2, "pgs_engine::dtor");
  unlock_destination();
  // The connection closes in its destructor; a failure there must not escape a destructor.
  try {
    const std::lock_guard<std::mutex> lock(cancel_mutex_);
    cancel_key_.reset();
    connection_.reset();
  } catch (...) {
  }
}

void pgs_engine::connect(const std::string& host, const std::string& user, const std::string& password,
                         const std::string& database, int port) {
  tk_log(2, "pgs_engine::connect(%s,%s,%s,%d)", host, user, "********", port);
  tk_log(1, "database=%s", database);
  const pgs_conninfo conninfo = make_pgs_conninfo(host, user, password, database, port, connect_timeout_seconds);
  // The stored settings are those of the open connection, which open_db and the guard reach again: an attempt
  // that failed changes nothing, and a connection without a host or port is reached again without them (a
  // host kept from an earlier attempt would send the run's rows to another server than the one connected).
  const auto store = [&] {
    user_ = user;
    password_ = password;
    host_ = host;
    database_ = database.empty() ? std::string("postgres") : database;
    port_ = port;
  };

  tk_log(3, "Connecting to PostgreSQL server (1)...");
  const auto started = std::chrono::steady_clock::now();
  const std::string server = server_label(host, port);
  attempt_failure first;
  try {
    take_connection(open_connection(conninfo.main, false), conninfo.main);
    store();
    return;
  } catch (...) {
    first = current_attempt_failure();
    if (!database.empty() || pgs_connect_stop::requested()) throw could_not_connect(server, first);
    // The second attempt is for a server that refused the database "postgres", not for one that did not
    // answer: that one would hold the caller as long again. The timeout is for both attempts together.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    if (connect_timeout_seconds > 0 && (waited.count() + 1 >= connect_timeout_seconds ||
                                        first.reason.find("timeout expired") != std::string::npos)) {
      throw could_not_connect(server, first);
    }
  }
  tk_log(3, "Connecting to PostgreSQL server (2)...");
  // What is left of the timeout, no less than the 2 seconds libpq takes at least.
  const int left =
      connect_timeout_seconds <= 0
          ? 0
          : std::max(2, connect_timeout_seconds - static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                                       std::chrono::steady_clock::now() - started)
                                                                       .count()));
  const std::string fallback = make_pgs_conninfo(host, user, password, database, port, left).fallback;
  try {
    take_connection(open_connection(fallback, true), conninfo.fallback);
    store();
  } catch (...) {
    const attempt_failure second = current_attempt_failure();
    // Each reason names the database it was refused: "postgres" may be refused for a reason of its own (no
    // CONNECT on it) that the second attempt's reason would hide.
    if (first.reason == second.reason) throw could_not_connect(server, second);
    throw could_not_connect(server, attempt_failure{first.reason + "; " + second.reason, second.sqlstate});
  }
}

void pgs_engine::take_connection(std::unique_ptr<pgs_connection> conn, const std::string& conninfo) {
  {
    // A destination lock held on the connection being replaced keeps that connection: closing it would free it.
    // One that this connection no longer holds (lost, or logged in again since) is a lost lock.
    const std::lock_guard<std::mutex> held(destination_lock_mutex_);
    if (destination_lock_ != nullptr && destination_lock_->connection == nullptr) {
      destination_lock_->connection = std::move(connection_);
      if (!destination_lock_->lost && destination_lock_->usable(nullptr) == nullptr) lose_destination_lock();
    }
  }
  std::unique_ptr<pg_cancel, cancel_key_deleter> key(take_from_handle(*conn));
  {
    const std::lock_guard<std::mutex> lock(cancel_mutex_);
    cancel_key_ = std::move(key);
    connection_ = std::move(conn);
  }
  connection_info_ = conninfo;
  reconnection_blocked_ = false;
  backend_pid_.store(connection_->backendpid(), std::memory_order_release);
  tk_log(1, "The connection has been established");
}

bool pgs_engine::cancel_statement() noexcept {
  char error[256] = {};
  {
    const std::lock_guard<std::mutex> lock(cancel_mutex_);
    if (cancel_key_ == nullptr) return false;
    if (PQcancel(cancel_key_.get(), error, sizeof error) == 1) return true;
  }
  try {
    tk_log(2, "The statement could not be cancelled: %s", error);
  } catch (...) {
  }
  return false;
}

pgs_connection& pgs_engine::connection() {
  if (connection_ == nullptr) throw pgs_exception("Not connected to a PostgreSQL server");
  // A connection that works (again: the library reconnects a lost one on its next use) has nothing to say of
  // an earlier loss.
  if (!connection_->lost()) connection_->forget_farewell();
  // Lost: its next statement logs in again, so the lock is proved first (nothing when none is held). A lost
  // lock keeps the connection closed until the lock is given up.
  if (connection_->lost() && !reconnection_blocked_ && !destination_lock_held()) {
    connection_->stay_closed(true);
    reconnection_blocked_ = true;
  }
  return *connection_;
}

std::u16string pgs_engine::db_name(const std::u16string& name) const {
  // The server cuts longer names silently, so the database created would not be the one tested or dropped.
  if (pgs_validator::utf8_length(name) > static_cast<std::size_t>(pgs_validator::max_name_bytes)) {
    throw pgs_exception(tk_format("The PostgreSQL database name '%s' is longer than %d bytes", tk_shown_name(name),
                                  pgs_validator::max_name_bytes));
  }
  if (settings_.case_sensitive) return name;
  return tk_wstring(name).to_lower();
}

std::u16string pgs_engine::connected_database() {
  if (connection_ == nullptr) return std::u16string();
  const char* name = connection_->dbname();  // what the server accepted; no round trip
  return name != nullptr ? tk_from_utf8(name) : std::u16string();
}

void pgs_engine::delete_db(const std::u16string& name) {
  const std::u16string effective = db_name(name);
  tk_wlog(2, u"pgs_engine::delete_db(%s)", effective);
  tk_wlog(3, u"Deleting PostgreSQL database '%s'", tk_shown_name(effective));
  try {
    exec_database_statement("DROP DATABASE " + tk_to_utf8(quote_pgs_identifier(effective)));
  } catch (...) {
    pgs_rethrow_current();
  }
  dropped_database_ = effective;
}

bool pgs_engine::is_db_exist(const std::u16string& name) {
  const std::u16string effective = db_name(name);
  tk_wlog(2, u"pgs_engine::is_db_exist(%s)", effective);
  try {
    // One statement, so no transaction around it: one round trip instead of three.
    pqxx::nontransaction tx(connection(), "get_contents");
    // The name travels as a parameter: no text of it becomes SQL.
    const pqxx::result rows =
        tx.exec_params("SELECT datname FROM pg_database WHERE datistemplate = false AND datname = $1",
                       tk_to_utf8(effective));
    return !rows.empty();
  } catch (...) {
    pgs_rethrow_current();
  }
}

bool pgs_engine::lock_destination(const std::u16string& name) {
  const std::u16string effective = db_name(name);
  const std::string server = host_ + ":" + std::to_string(port_);
  {
    const std::lock_guard<std::mutex> held(destination_lock_mutex_);
    if (destination_lock_ != nullptr && destination_lock_->name == effective && destination_lock_->server == server) {
      // Held since an earlier step (the wizard's settings page, the agent's destination check): proved again.
      return prove_destination_lock(true);
    }
  }
  unlock_destination();
  tk_wlog(2, u"pgs_engine::lock_destination(%s)", effective);
  // Named outright, so that PGDATABASE cannot move it: the lock lives in one database for every run.
  const pgs_conninfo conninfo =
      make_pgs_conninfo(host_, user_, password_, std::string("postgres"), port_, connect_timeout_seconds);
  try {
    auto lock = std::make_unique<destination_lock>();
    // The session's connection is the one this would open when it was made with the same settings: the lock is
    // taken there instead of logging in once more. One that fell back to the server's default database is not.
    const bool on_session = connection_ != nullptr && !connection_->lost() && connection_info_ == conninfo.main;
    if (!on_session) {
      try {
        lock->connection = open_connection(conninfo.main, false);
      } catch (...) {
        // No connection was made, so none was lost: libpq's reason, without its full stop (one follows).
        const attempt_failure refusal = current_attempt_failure();
        std::string refused = pgs_could_not_connect_message(server_label(host_, port_), refusal.reason);
        while (!refused.empty() && refused.back() == '.') refused.pop_back();
        throw pgs_exception(tk_format(
            "The guard against other runs cannot be taken for the PostgreSQL database '%s': every run keeps it in "
            "the database postgres, and connecting there failed: %s. This run's role must be able to connect to "
            "the database postgres (the CONNECT privilege on it, and a pg_hba.conf entry that lets it in).",
            tk_shown_name(effective), refused), refusal.sqlstate);
      }
    }
    pgs_connection& holder = on_session ? *connection_ : *lock->connection;
    // A transaction of its own, so that libpq's handle can be kept for the proofs (pgs_raw_connection).
    pqxx::work tx(holder, "lock_destination");
    // The lock lives as long as its session, which no idle timeout ends (open_connection).
    const std::int64_t key = pgs_destination_lock_key(effective);
    const pqxx::result taken = tx.exec_params("SELECT pg_try_advisory_lock($1), pg_backend_pid()", key);
    lock->handle = pgs_raw_connection(tx);
    tx.commit();  // a session-level lock outlives the transaction that took it
    if (!taken[0][0].as<bool>()) return false;
    const int pid = taken[0][1].as<int>();
    lock->pid = pid;
    lock->key = key;
    lock->server = server;
    lock->name = effective;
    {
      const std::lock_guard<std::mutex> held(destination_lock_mutex_);
      destination_lock_ = std::move(lock);
    }
    destination_lock_key_.store(key, std::memory_order_release);
    destination_lock_pid_.store(pid, std::memory_order_release);
    return true;
  } catch (...) {
    pgs_rethrow_current();
  }
}

bool pgs_engine::destination_lock_held() noexcept {
  const std::lock_guard<std::mutex> held(destination_lock_mutex_);
  return prove_destination_lock(true);
}

bool pgs_engine::destination_lock_answers() noexcept {
  const std::lock_guard<std::mutex> held(destination_lock_mutex_);
  return prove_destination_lock(false);
}

void pgs_engine::set_destination_lock_lost_handler(std::function<void()> handler) {
  const std::lock_guard<std::mutex> held(destination_lock_mutex_);
  on_destination_lock_lost_ = std::move(handler);
}

bool pgs_engine::prove_destination_lock(bool on_session_thread) noexcept {
  if (destination_lock_ == nullptr) return true;
  destination_lock& lock = *destination_lock_;
  if (lock.lost) return false;
  if (lock.connection == nullptr && !on_session_thread) return true;
  // The lock lives as long as the session that took it: that session answering, as itself, is the proof. (Another
  // thread never reads the session's connection, which the session's thread may be replacing.)
  if (lock.usable(on_session_thread ? connection_.get() : nullptr) != nullptr) {
    const auto answer = pgs_timed_query(lock.handle, "SELECT pg_backend_pid()", {}, destination_lock_check_limit);
    if (answer && answer->size() == 1 && answer->front() == std::to_string(lock.pid)) return true;
  }
  lose_destination_lock();
  return false;
}

void pgs_engine::lose_destination_lock() noexcept {
  destination_lock& lock = *destination_lock_;
  lock.lost = true;
  // A proof that did not answer in time is still on its way on the session's own connection, which can then
  // serve nothing more: closed (this is the session's thread, the only one that proves a lock there).
  if (lock.connection == nullptr && connection_ != nullptr && connection_->is_open()) connection_->disconnect();
  if (destination_lock_lost_.exchange(true, std::memory_order_acq_rel)) return;
  try {
    tk_wlog(2, u"The destination lock of '%s' was lost", lock.name);
  } catch (...) {
  }
  if (on_destination_lock_lost_) on_destination_lock_lost_();
}

void pgs_engine::unlock_destination() noexcept {
  destination_lock_pid_.store(0, std::memory_order_release);
  std::unique_ptr<destination_lock> lock;
  {
    const std::lock_guard<std::mutex> held(destination_lock_mutex_);
    lock = std::move(destination_lock_);
  }
  destination_lock_lost_.store(false, std::memory_order_release);
  if (reconnection_blocked_) {
    if (connection_ != nullptr) connection_->stay_closed(false);
    reconnection_blocked_ = false;
  }
  if (lock == nullptr) return;
  try {
    tk_wlog(2, u"pgs_engine::unlock_destination(%s)", lock->name);
  } catch (...) {
  }
  // Given up by the server before this returns, so that a run started next finds it free; closing the
  // connection would free it too, but only once the server has noticed.
  if (!lock->lost && lock->usable(connection_.get()) != nullptr) {
    const auto given_up = pgs_timed_query(
        lock->handle, "SELECT pg_advisory_unlock($1)", {std::to_string(lock->key)}, destination_lock_check_limit);
    // Unanswered, the statement is still on its way: the session's own connection can serve nothing more.
    if (!given_up && lock->connection == nullptr && connection_ != nullptr) connection_->disconnect();
  }
  try {
    lock.reset();
  } catch (...) {
  }
}
