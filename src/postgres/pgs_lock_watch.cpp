// The lock watch: one query a second over its own connection, asking pg_locks whether the session waits.
// It speaks libpq directly: libpqxx 6.4 leaks the result of a statement that meets a connection the server
// has ended, which is a case the watch must live through.
#include "postgres/pgs_lock_watch.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "postgres/pgs_engine.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_logger.h"

namespace {

struct connection_closer {
  void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
struct result_clearer {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};

// The oldest ungranted lock of the session ($1) once it has waited $2 seconds, with the first process that
// blocks it; waitstart can be empty for a moment after a wait begins.
constexpr const char* k_wait_query =
    "SELECT coalesce(l.relation::regclass::text, ''), coalesce((pg_blocking_pids(l.pid))[1], 0), "
    "l.waitstart::text FROM pg_locks l WHERE l.pid = $1::int AND NOT l.granted AND l.waitstart IS NOT NULL "
    "AND l.waitstart <= clock_timestamp() - make_interval(secs => $2::int) ORDER BY l.waitstart LIMIT 1";

}  // namespace

pgs_lock_watch::pgs_lock_watch(const pgs_engine& session, wait_handler on_wait, std::chrono::seconds patience,
                               lost_handler on_lock_lost)
    : session_(session), on_wait_(std::move(on_wait)), on_lock_lost_(std::move(on_lock_lost)), patience_(patience) {
  // Read here, on the session's thread: connect replaces the stored settings.
  std::string conninfo = make_pgs_conninfo(session.host(), session.user(), session.password(), session.database(),
                                           session.port(), session.connect_timeout_seconds)
                             .main;
  thread_ = std::thread([this, conninfo = std::move(conninfo)]() mutable { watch(std::move(conninfo)); });
}

pgs_lock_watch::~pgs_lock_watch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void pgs_lock_watch::watch(std::string conninfo) {
  // The session does not wait when the watch starts (it starts the watch), so no wait can have lasted
  // `patience` before `patience` has passed: the first look comes then, and the connection with it. A run
  // over by then never logs in for the watch.
  std::unique_ptr<PGconn, connection_closer> connection;
  const std::string patience = std::to_string(patience_.count());
  std::string told;  // the start of the wait last told, so each wait is told once
  bool lock_lost = false;
  std::chrono::seconds interval = std::max(patience_, std::chrono::seconds(1));
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
    interval = std::chrono::seconds(1);
    const int pid = session_.backend_pid();
    if (pid == 0) continue;
    lock.unlock();
    if (connection == nullptr) {
      connection.reset(PQconnectdb(conninfo.c_str()));
      if (connection == nullptr || PQstatus(connection.get()) != CONNECTION_OK) {
        tk_log(2, "The lock watch cannot connect: %s", connection ? PQerrorMessage(connection.get()) : "no memory");
        return;
      }
    }
    const std::string pid_text = std::to_string(pid);
    const char* const values[] = {pid_text.c_str(), patience.c_str()};
    const std::unique_ptr<PGresult, result_clearer> result(
        PQexecParams(connection.get(), k_wait_query, 2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
      tk_log(2, "The lock watch stops: %s", PQerrorMessage(connection.get()));
      return;
    }
    const int lock_pid = session_.destination_lock_pid();
    if (lock_pid != 0 && !lock_lost && on_lock_lost_) {
      const std::string lock_pid_text = std::to_string(lock_pid);
      const std::string key_text = std::to_string(session_.destination_lock_key());
      const char* const lock_values[] = {lock_pid_text.c_str(), key_text.c_str()};
      const std::unique_ptr<PGresult, result_clearer> held(
          PQexecParams(connection.get(), pgs_destination_lock_held_query, 2, nullptr, lock_values, nullptr, nullptr, 0));
      if (PQresultStatus(held.get()) != PGRES_TUPLES_OK) {
        tk_log(2, "The lock watch stops: %s", PQerrorMessage(connection.get()));
        return;
      }
      // Read again: a lock given up at the run's end is not a lost one.
      if (std::string_view(PQgetvalue(held.get(), 0, 0)) != "t" && session_.destination_lock_pid() == lock_pid) {
        lock_lost = true;
        on_lock_lost_();
      }
    }
    if (PQntuples(result.get()) == 1 && told != PQgetvalue(result.get(), 0, 2)) {
      told = PQgetvalue(result.get(), 0, 2);
      try {
        on_wait_(PQgetvalue(result.get(), 0, 0), std::stoi(PQgetvalue(result.get(), 0, 1)));
      } catch (const std::exception& e) {
        tk_log(2, "The lock watch stops: %s", e.what());
        return;
      }
    }
    lock.lock();
  }
}
