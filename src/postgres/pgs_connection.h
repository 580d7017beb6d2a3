// The session's connection to the server: libpqxx's connection under a name of this side, so that
// headers reaching the session declare it without the library.
#pragma once

#include <pqxx/connection>

struct pg_conn;
namespace pqxx {
class dbtransaction;
}

// A plain pqxx::connection; the one test of whether it is gone is lost().
class pgs_connection : public pqxx::connection {
 public:
  using pqxx::connection::connection;

  // The server can no longer be reached over it (the server ended the session, the network dropped it):
  // every statement after this fails alike, so nothing on it is a refusal by the server.
  bool lost() const noexcept { return !is_open(); }
  // Keeps a lost connection from logging in again at its next statement (libpqxx 6.4 does that by itself):
  // the statement then fails as on a lost connection. False lets it log in again.
  void stay_closed(bool closed) noexcept;
};

// The libpq handle under a transaction, for what libpqxx 6.4 does not offer: COPY data sent piece by piece
// without copies, statements whose failure must not leak, a cancel key. The handle stays the library's:
// use it only while `tx` is open, on the thread that owns the connection.
pg_conn* pgs_raw_connection(const pqxx::dbtransaction& tx);
