// The session's connection to the server: libpqxx's connection under a name of this side, so that
// headers reaching the session declare it without the library.
#pragma once

#include <string>

#include <pqxx/connection>

struct pg_conn;
struct pg_result;
namespace pqxx {
class dbtransaction;
}

// How a pgs_connection logs in: libpq's non-blocking connect, waiting on the server's socket, so that a
// pgs_connect_stop (postgres/pgs_connect_stop.h) ends the wait at once. The connect timeout of the options (or
// PGCONNECT_TIMEOUT; libpq's least, 2 seconds, for less) bounds the whole attempt, every address of the host
// together; it fails with libpq's words and "timeout expired", as a blocking connect does.
class pgs_connect_policy : public pqxx::connectionpolicy {
 public:
  explicit pgs_connect_policy(const std::string& options) : pqxx::connectionpolicy(options) {}
  handle do_startconnect(handle orig) override;
};

// A libpqxx connection; the one test of whether it is gone is lost(), and why the server ended it is farewell().
class pgs_connection : public pqxx::basic_connection_base<pgs_connect_policy> {
 public:
  using pqxx::basic_connection_base<pgs_connect_policy>::basic_connection_base;

  // The server can no longer be reached over it (the server ended the session, the network dropped it):
  // every statement after this fails alike, so nothing on it is a refusal by the server.
  bool lost() const noexcept { return !is_open(); }

  // From now on keeps the words with which the server ends the session of `raw` (this connection's libpq
  // handle): its FATAL message, such as an idle-session timeout. The server sends them to an idle session
  // before it closes it, and libpq reads them only as a notice when the next statement starts, after which
  // the library's own words for the failure ("not connected") say nothing of why. A handle the library
  // makes later on its own (reconnecting after a loss) is not watched.
  void keep_farewell(pg_conn* raw);
  // The server's last words on ending the session (the whole message, as libpq gives it); empty when it
  // said none.
  const std::string& farewell() const noexcept { return farewell_; }
  // Forgets them: for a connection that works again (the library has reconnected it), whose next loss has
  // its own reason.
  void forget_farewell() noexcept { farewell_.clear(); }
  // Keeps a lost connection from logging in again at its next statement (libpqxx 6.4 does that by itself):
  // the statement then fails as on a lost connection. False lets it log in again.
  void stay_closed(bool closed) noexcept;

 private:
  static void receive_notice(void* self, const pg_result* notice) noexcept;
  std::string farewell_;
  void (*library_receiver_)(void*, const pg_result*) = nullptr;  // libpq's, which hands notices on to libpqxx
};

// The libpq handle under a transaction, for what libpqxx 6.4 does not offer: COPY data sent piece by piece
// without copies, statements whose failure must not leak, a cancel key. The handle stays the library's:
// use it only while `tx` is open, on the thread that owns the connection.
pg_conn* pgs_raw_connection(const pqxx::dbtransaction& tx);
