// The libpq handle under a libpqxx transaction, the server's words when it ends a session, keeping a lost
// connection closed, and logging in without blocking so that a stop ends the wait.
#include "postgres/pgs_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pqxx/except>
#include <pqxx/largeobject>

#include "platform/socket_wait.h"
#include "postgres/pgs_connect_stop.h"

namespace {

// The connect timeout the handle was started with, as libpq reads it (0: none; 1 counts as libpq's least, 2).
int connect_timeout_of(PGconn* conn) {
  int seconds = 0;
  if (PQconninfoOption* const options = PQconninfo(conn)) {
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val != nullptr) {
        seconds = std::atoi(option->val);
      }
    }
    PQconninfoFree(options);
  }
  return seconds == 1 ? 2 : std::max(seconds, 0);
}

// Ends a connection attempt: the handle is let go and the reason thrown.
[[noreturn]] void give_up(PGconn* conn, const std::string& reason) {
  PQfinish(conn);
  throw pqxx::broken_connection(reason);
}

// libpqxx 6.4 keeps the connection's handle private to its own classes; the large-object class hands it to
// the classes derived from it through a protected accessor, the library's one public way to it, so this is
// the one place that derives from it.
class raw_connection_of : public pqxx::largeobject {
 public:
  static PGconn* get(const pqxx::dbtransaction& tx) { return largeobject::raw_connection(tx); }
};

}  // namespace

pg_conn* pgs_raw_connection(const pqxx::dbtransaction& tx) { return raw_connection_of::get(tx); }

void pgs_connection::keep_farewell(pg_conn* raw) {
  library_receiver_ = PQsetNoticeReceiver(raw, &pgs_connection::receive_notice, this);
}

void pgs_connection::receive_notice(void* self, const PGresult* notice) noexcept {
  auto& connection = *static_cast<pgs_connection*>(self);
  // The severity as the server names it whatever its language: only a message that ends the session is kept.
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity != nullptr && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0)) {
    try {
      connection.farewell_ = PQresultErrorMessage(notice);
    } catch (...) {
      // Without memory for the words the loss is said without them.
    }
  }
  // libpq's own receiver hands the notice on to the notice processor that libpqxx installed; it reads what it
  // needs from the notice, not from its argument.
  if (connection.library_receiver_ != nullptr) connection.library_receiver_(nullptr, notice);
}

void pgs_connection::stay_closed(bool closed) noexcept {
  // Deprecated in 6.4 only because libpqxx 7 no longer logs in again by itself; in 6.4 it is the one way to
  // keep it from doing so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  inhibit_reactivation(closed);
#pragma GCC diagnostic pop
}

pqxx::connectionpolicy::handle pgs_connect_policy::do_startconnect(handle orig) {
  if (orig != nullptr) return orig;
  PGconn* const conn = PQconnectStart(options().c_str());
  if (conn == nullptr) throw std::bad_alloc();
  if (PQstatus(conn) == CONNECTION_BAD) give_up(conn, PQerrorMessage(conn));
  using clock = std::chrono::steady_clock;
  const int timeout = connect_timeout_of(conn);
  const clock::time_point deadline = clock::now() + std::chrono::seconds(timeout);
  // libpq's rule: the first wait is for the socket to take data.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) give_up(conn, PQerrorMessage(conn));
    if (pgs_connect_stop::requested()) give_up(conn, "the connection attempt was cancelled");
    auto wait = std::chrono::milliseconds(20);
    if (timeout > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      // libpq's own words after those it has for the address being tried.
      if (left.count() <= 0) give_up(conn, std::string(PQerrorMessage(conn)) + "timeout expired\n");
      wait = std::min(wait, left);
    }
    std::string error;
    const socket_wait waited =
        wait_for_socket(PQsocket(conn), state == PGRES_POLLING_READING, static_cast<int>(wait.count()), error);
    if (waited == socket_wait::failed) give_up(conn, "waiting for the server failed: " + error);
    // An error or hang-up on the socket is read by libpq itself, which then says why.
    if (waited == socket_wait::ready) state = PQconnectPoll(conn);
  }
  return conn;
}
