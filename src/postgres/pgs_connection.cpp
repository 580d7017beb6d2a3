// The libpq handle under a libpqxx transaction, and keeping a lost connection closed.
#include "postgres/pgs_connection.h"

#include <libpq-fe.h>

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

void pgs_connection::stay_closed(bool closed) noexcept {
  // Deprecated in 6.4 only because libpqxx 7 no longer logs in again by itself; in 6.4 it is the one way to
  // keep it from doing so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  inhibit_reactivation(closed);
#pragma GCC diagnostic pop
}
