// The libpq handle under a libpqxx transaction, the server's words when it ends a session, and keeping a lost
// connection closed.
#include "postgres/pgs_connection.h"

#include <libpq-fe.h>

#include <cstring>

#include <pqxx/largeobject>

namespace {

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
