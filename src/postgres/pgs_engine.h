// The system's one PostgreSQL session: connection settings, the open connection, database tests and
// drops, the run-wide index-name validator and the two switches the PostgreSQL side reads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "model/run_settings.h"
#include "postgres/pgs_in_validator.h"
#include "toolkit/tk_singleton.h"

class pgs_connection;  // postgres/pgs_connection.h, for the files that use the connection
class pgs_database;
struct pg_cancel;      // libpq's PGcancel

// The advisory-lock key under which pgs_engine::lock_destination marks the database `name` (the name as the
// server sees it): the same for every run of this program on any machine.
std::int64_t pgs_destination_lock_key(const std::u16string& name);

// Reached through pgs_engine::instance(). Not locked: one thread uses it at a time.
// It follows the run settings it is made with (the converter's): their case rule decides how every name
// reaches the server (see quote_pgs_name and db_name), read at each use, so the rule in force when a
// database is tested is the one it is dropped, created and named by.
class pgs_engine : public tk_singleton<pgs_engine> {
 public:
  // `settings` must outlive the session.
  explicit pgs_engine(const run_settings& settings);
  ~pgs_engine() override;

  const run_settings& settings() const noexcept { return settings_; }

  // How long one connection attempt may take (libpq's connect_timeout, every address of the host together), so
  // that a server that accepts and never answers ends in an error instead of an endless wait. libpq takes no
  // less than 2 seconds. A pgs_connect_stop on the calling thread ends an attempt sooner.
  int connect_timeout_seconds = 15;

  // Opens a new connection; the previous one stays until the new one exists. An empty database tries
  // "postgres" and then, once, the server's default database; each attempt blocks the calling thread for at
  // most connect_timeout_seconds, and a stop of the thread's pgs_connect_stop ends it without a second. Throws pgs_exception "Could not connect to the PostgreSQL server
  // <host>:<port>: " and libpq's reason on one line (both attempts' when they differ), never a lost connection.
  void connect(const std::string& host, const std::string& user, const std::string& password,
               const std::string& database, int port);

  // Drops the database named `name` (after db_name). Throws pgs_exception. The session remembers it until it
  // creates it again, so that a failure of create_db says the database is gone.
  void delete_db(const std::u16string& name);
  // The database delete_db dropped and create_db has not created again since (db_name's form); empty when none.
  const std::u16string& dropped_database() const noexcept { return dropped_database_; }
  // Whether the server has a database named db_name(name) that is not a template. Throws pgs_exception.
  bool is_db_exist(const std::u16string& name);

  // The name under which a database is tested, created, dropped and connected to: lower-cased when names
  // are not case-sensitive, as given otherwise. Every database operation goes through it. A name longer
  // than 63 bytes of UTF-8, which the server would cut, throws pgs_exception.
  std::u16string db_name(const std::u16string& name) const;

  // Creates the database (CREATE DATABASE of db_name(name)), then open_db(name, 2, u""). Throws pgs_exception;
  // a database created before a failed reconnection stays on the server. For a database this session dropped,
  // the message says so and which step failed: "The PostgreSQL database '<name>' was dropped, but creating it
  // again failed: <reason>", or "... was dropped and created again, but opening it failed: <reason>". Defined
  // with pgs_database.
  std::unique_ptr<pgs_database> create_db(const std::u16string& name);
  // Reconnects to db_name(name) with the stored host, user, password and port and returns the database
  // object (mode 2 new, 4 emptied, 8 appended to). Throws pgs_exception. Defined with pgs_database.
  std::unique_ptr<pgs_database> open_db(const std::u16string& name, int mode, const std::u16string& schema_pattern);

  // The open connection; pgs_exception "Not connected to a PostgreSQL server" when there is none. While it
  // works, the server's words on an earlier loss of it are forgotten (pgs_connection::farewell). A lost
  // connection logs in again at its next statement (libpqxx does that by itself): while the destination lock
  // is held, it is proved first (destination_lock_held), and when it is gone the connection is kept from
  // logging in again, so that its next statement fails as on a lost connection and nothing more reaches the
  // destination unguarded.
  pgs_connection& connection();
  bool is_connected() const noexcept { return connection_ != nullptr; }
  // The server process of the open connection (0 without one). Safe to read from any thread: a lock watch
  // reads it while the session's own thread waits on the server.
  int backend_pid() const noexcept { return backend_pid_.load(std::memory_order_acquire); }

  // Asks the server to cancel the statement that the session's connection runs now; the server ignores it
  // when none runs. Safe from any thread: it uses the cancel key taken when the connection was made, never
  // the connection itself. Blocks while it reaches the server; false when that failed or there is no
  // connection.
  bool cancel_statement() noexcept;

  // The settings of the open connection, as the connect that opened it was given them (an empty host or a port of
  // 0: libpq's defaults); a connect that failed leaves them as they were.
  const std::string& database() const noexcept { return database_; }
  // The database the open connection is in: the one connect was given, or the server's default one it
  // fell back to. Empty without a connection.
  std::u16string connected_database();
  const std::string& host() const noexcept { return host_; }
  const std::string& user() const noexcept { return user_; }
  const std::string& password() const noexcept { return password_; }
  int port() const noexcept { return port_; }

  pgs_in_validator& index_validator() noexcept { return index_validator_; }

  // Marks the database db_name(name) as being converted by this program: a session-level advisory lock,
  // taken in the database postgres with the stored host, user, password and port, whatever database the
  // session is on or PGDATABASE names: every run takes it there, so two runs always meet. It sits on the
  // session's own connection when that one is to postgres (with the same settings), which the lock then
  // keeps when connect replaces it, or else on a connection of its own, for which there is no second attempt
  // without a database name. Mode 0 drops and creates the destination itself, so the lock never lives there;
  // the server drops it with its connection, so a run that crashed cannot leave it behind.
  // True at once when this session already holds it for that name on the same server and it is proved held;
  // false when another session holds it, or when the lock held for that name was lost (destination_lock_lost
  // then says so). A lock held for another name or server is given up first. Throws pgs_exception when the
  // server fails; a connection to postgres that is refused says that the role needs CONNECT on it.
  bool lock_destination(const std::u16string& name);
  // Gives the lock up (and closes its connection unless that is the session's); nothing when none is held.
  // Forgets a loss.
  void unlock_destination() noexcept;
  // On the session's thread: proves the lock taken by lock_destination, by its own session answering (it lives as
  // long as that session, so no catalogue and no privilege is needed) within destination_lock_check_limit.
  // One round trip. False for good, until unlock_destination, once it was not proved: the session was ended or
  // replaced, its connection is gone, or it did not answer in time. True when none was taken. Never throws.
  bool destination_lock_held() noexcept;
  // The same proof for a thread other than the session's (a watch): a lock on a
  // connection of its own is proved; one on the session's own connection (before the session moved to the
  // destination) is the session thread's to prove, and counts as held here.
  bool destination_lock_answers() noexcept;
  // Whether the lock was found lost; safe from any thread.
  bool destination_lock_lost() const noexcept { return destination_lock_lost_.load(std::memory_order_acquire); }
  // Called once, on the thread that found it, when the lock is first found lost (a run stops on it); an empty
  // handler calls nothing. It runs with the lock's mutex held, so it must not call the session back.
  void set_destination_lock_lost_handler(std::function<void()> handler);
  // How long the proof of the lock may take before it counts as lost.
  std::chrono::milliseconds destination_lock_check_limit{std::chrono::seconds(5)};
  // The server process that holds the destination lock (0 while none is held) and the lock's key. Safe to read
  // from any thread.
  int destination_lock_pid() const noexcept { return destination_lock_pid_.load(std::memory_order_acquire); }
  std::int64_t destination_lock_key() const noexcept { return destination_lock_key_.load(std::memory_order_acquire); }

 private:
  struct destination_lock;  // the lock's connection (pgs_engine.cpp)
  struct cancel_key_deleter {
    void operator()(pg_cancel* key) const noexcept;
  };
  // Runs DROP or CREATE DATABASE (which may wait for other sessions, and cannot run in a transaction) on the
  // session's connection. Throws pgs_exception with the server's words, a lost connection in its one wording.
  void exec_database_statement(const std::string& sql);
  // Makes `conn` the session's connection; conninfo is what it was opened with.
  void take_connection(std::unique_ptr<pgs_connection> conn, const std::string& conninfo);
  // The proof of the lock, with destination_lock_mutex_ held; `on_session_thread` allows proving a lock that
  // sits on the session's own connection.
  bool prove_destination_lock(bool on_session_thread) noexcept;
  // Records the loss, with destination_lock_mutex_ held, and tells the handler the first time.
  void lose_destination_lock() noexcept;
  const run_settings& settings_;
  // Guards destination_lock_ and what it holds: the watch proves the lock from its own thread.
  std::mutex destination_lock_mutex_;
  std::unique_ptr<destination_lock> destination_lock_;
  std::u16string dropped_database_;  // dropped by delete_db and not created again since (db_name's form)
  std::function<void()> on_destination_lock_lost_;  // under destination_lock_mutex_
  std::atomic<bool> destination_lock_lost_{false};
  // The session's connection was kept from logging in again after the lock was lost.
  bool reconnection_blocked_ = false;
  std::string database_;
  std::string host_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  std::unique_ptr<pgs_connection> connection_;
  std::string connection_info_;  // the conninfo connection_ was opened with
  std::atomic<int> backend_pid_{0};
  std::atomic<int> destination_lock_pid_{0};
  std::atomic<std::int64_t> destination_lock_key_{0};
  // The cancel key of connection_; replaced with it. The mutex keeps a key from being freed while another
  // thread sends it.
  std::mutex cancel_mutex_;
  std::unique_ptr<pg_cancel, cancel_key_deleter> cancel_key_;
  // Built inside this constructor; it always holds the reserved words.
  pgs_in_validator index_validator_;
};
