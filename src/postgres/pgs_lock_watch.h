// A watch over the session's waits for locks that other sessions hold: after a few seconds of one wait it
// tells its owner, once, which table waits and which server process holds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class pgs_engine;

// Runs a thread of its own from construction to destruction, with its own connection (libpq's, see
// pgs_lock_watch.cpp) to the session's current database (same host, user, password and port), opened at
// its first look, `patience` after the start (no wait can be told before), so that a shorter run never
// opens it. From then on, every second it asks the server whether the session's connection
// (pgs_engine::backend_pid, read anew each time, so a reconnection is followed) waits for a lock. A wait longer than `patience` is told to on_wait once, on the watch's thread, while the
// session's own thread is still blocked in the server; a later wait is told again. The watch never changes
// what the session does: its own failures go to the log, and it stops watching.
// At each look it also asks whether the session's destination lock (pgs_engine::destination_lock_pid) is still
// held; the first time it is not, on_lock_lost is called, once, on the watch's thread.
class pgs_lock_watch {
 public:
  // table: the relation waited for as the server names it (empty for a lock on something else, such as a
  // row another transaction is writing); holder: the server process of the session that holds the lock.
  using wait_handler = std::function<void(const std::string& table, int holder)>;
  using lost_handler = std::function<void()>;

  pgs_lock_watch(const pgs_engine& session, wait_handler on_wait,
                 std::chrono::seconds patience = std::chrono::seconds(3), lost_handler on_lock_lost = lost_handler());
  // Stops and joins the thread; it waits at most for the statement the watch has on the server.
  ~pgs_lock_watch();

  pgs_lock_watch(const pgs_lock_watch&) = delete;
  pgs_lock_watch& operator=(const pgs_lock_watch&) = delete;

 private:
  void watch(std::string conninfo);

  const pgs_engine& session_;
  wait_handler on_wait_;
  lost_handler on_lock_lost_;
  std::chrono::seconds patience_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
