// The session's connection to the server: libpqxx's connection under a name of this side, so that
// headers reaching the session declare it without the library.
#pragma once

#include <pqxx/connection>

// A plain pqxx::connection; the one test of whether it is gone is lost().
class pgs_connection : public pqxx::connection {
 public:
  using pqxx::connection::connection;

  // The server can no longer be reached over it (the server ended the session, the network dropped it):
  // every statement after this fails alike, so nothing on it is a refusal by the server.
  bool lost() const noexcept { return !is_open(); }
};
