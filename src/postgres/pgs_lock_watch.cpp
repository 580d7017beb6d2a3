// The lock watch: every second a proof of the destination lock and, after the patience, one question over its
// own connection whether the session waits. It speaks libpq directly, with a time limit on every statement:
// libpqxx 6.4 leaks the result of a statement that meets a connection the server has ended, which is a case the
// watch must live through.
#include "postgres/pgs_lock_watch.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "postgres/pgs_engine.h"
#include "postgres/pgs_timed_query.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_logger.h"

namespace {

struct connection_closer {
  void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};

// How long the watch waits for the server at one look, connecting included.
constexpr int k_look_seconds = 5;

// The oldest ungranted lock of the session ($1) once it has waited $2 seconds, with the first process that
// blocks it; waitstart can be empty for a moment after a wait begins.
constexpr const char* k_wait_query =
    "SELECT coalesce(l.relation::regclass::text, ''), coalesce((pg_blocking_pids(l.pid))[1], 0), "
    "l.waitstart::text FROM pg_locks l WHERE l.pid = $1::int AND NOT l.granted AND l.waitstart IS NOT NULL "
    "AND l.waitstart <= clock_timestamp() - make_interval(secs => $2::int) ORDER BY l.waitstart LIMIT 1";

}  // namespace

pgs_lock_watch::pgs_lock_watch(pgs_engine& session, wait_handler on_wait, std::chrono::seconds patience)
    : session_(session), on_wait_(std::move(on_wait)), patience_(patience) {
  // Read here, on the session's thread: connect replaces the stored settings.
  const int timeout = session.connect_timeout_seconds > 0 ? std::min(session.connect_timeout_seconds, k_look_seconds)
                                                          : k_look_seconds;
  std::string conninfo =
      make_pgs_conninfo(session.host(), session.user(), session.password(), session.database(), session.port(), timeout)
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
  std::unique_ptr<PGconn, connection_closer> connection;
  const std::string patience = std::to_string(patience_.count());
  const auto waits_told_from = std::chrono::steady_clock::now() + patience_;
  std::string told;  // the start of the wait last told, so each wait is told once
  std::string last_failure;  // logged once until the watch asks with success again
  const auto failed = [&](const std::string& what) {
    if (what != last_failure) tk_log(2, "The lock watch could not look: %s", what);
    last_failure = what;
  };
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
    lock.unlock();
    // The guard first: it needs no login, and a slow question about waits must not hold it up.
    session_.destination_lock_answers();
    const int pid = session_.backend_pid();
    // No wait can have lasted `patience` before `patience` has passed: a run over by then never logs in here.
    if (pid != 0 && std::chrono::steady_clock::now() >= waits_told_from) {
      if (connection == nullptr) {
        connection.reset(PQconnectdb(conninfo.c_str()));
        if (connection == nullptr || PQstatus(connection.get()) != CONNECTION_OK) {
          failed(connection ? PQerrorMessage(connection.get()) : "no memory");
          connection.reset();
        }
      }
      if (connection != nullptr) {
        const std::optional<std::vector<std::string>> row =
            pgs_timed_query(connection.get(), k_wait_query, {std::to_string(pid), patience},
                            std::chrono::seconds(k_look_seconds));
        if (!row) {
          failed(PQerrorMessage(connection.get()));
          // Ended, or still busy with a question that did not answer in time: the next look opens another.
          if (PQstatus(connection.get()) != CONNECTION_OK || PQisBusy(connection.get()) != 0) connection.reset();
        } else {
          last_failure.clear();
          if (row->size() == 3 && told != (*row)[2]) {
            told = (*row)[2];
            try {
              on_wait_((*row)[0], std::stoi((*row)[1]));
            } catch (const std::exception& e) {
              failed(e.what());
            }
          }
        }
      }
    }
    lock.lock();
  }
}
