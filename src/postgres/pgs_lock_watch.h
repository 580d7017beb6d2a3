// A watch over a run's hold on the server: every second it proves the destination lock, and it tells its
// owner, once per wait, which table the session waits for and which server process holds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class pgs_engine;

// Runs a thread of its own from construction to destruction, looking every second for as long as it lives:
// - the destination lock: proved on its own connection (pgs_engine::destination_lock_answers); the first time it
//   is not, the session's handler for a lost lock is called on the watch's thread (a run stops on it);
// - the session's waits, from `patience` after the start (no wait can be told before, so a shorter run never
//   opens the connection this takes): a connection of its own (libpq's, see pgs_lock_watch.cpp) to the
//   session's current database (same host, user, password and port) asks the server whether the session's
//   connection (pgs_engine::backend_pid, read anew each time) waits for a lock. A wait longer than `patience`
//   is told to on_wait once, on the watch's thread, while the session's own thread is still blocked in the
//   server; a later wait is told again. When that connection fails or is ended, the next look opens another;
//   when the server refuses the question (the catalogue may not be readable), it is asked again next time.
//   These failures go to the log and never end the watch, nor change what the session does.
// Each look waits at most a few seconds for the server.
class pgs_lock_watch {
 public:
  // table: the relation waited for as the server names it (empty for a lock on something else, such as a
  // row another transaction is writing); holder: the server process of the session that holds the lock.
  using wait_handler = std::function<void(const std::string& table, int holder)>;

  pgs_lock_watch(pgs_engine& session, wait_handler on_wait, std::chrono::seconds patience = std::chrono::seconds(3));
  // Stops and joins the thread; it waits at most for the look the watch has on the server.
  ~pgs_lock_watch();

  pgs_lock_watch(const pgs_lock_watch&) = delete;
  pgs_lock_watch& operator=(const pgs_lock_watch&) = delete;

 private:
  void watch(std::string conninfo);

  pgs_engine& session_;
  wait_handler on_wait_;
  std::chrono::seconds patience_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
