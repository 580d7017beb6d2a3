// Cancelling what the server runs for a run that was asked to stop, from a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class pgs_engine;

// From `grace` after request() until its destruction, asks the server every `interval` to cancel the statement
// that the session's connection runs (pgs_engine::cancel_statement), so that a run that stops ends within
// about a second or two whatever the server is doing: waiting for another session's lock, building an index,
// taking rows. A run that the server does not hold reaches its next boundary within the grace and ends there
// as before, its rows committed; the owner destroys the canceller then, and nothing is cancelled. A cancel
// that meets no statement is ignored by the server; one statement, cancelled, may be followed by another on
// the run's way out, which is cancelled in turn. request() only wakes the thread, so a user interface may
// call it.
class pgs_statement_canceller {
 public:
  explicit pgs_statement_canceller(pgs_engine& session, std::chrono::milliseconds grace = std::chrono::seconds(1),
                                   std::chrono::milliseconds interval = std::chrono::milliseconds(500));
  // Stops and joins the thread; it waits at most for a cancel on its way to the server.
  ~pgs_statement_canceller();

  pgs_statement_canceller(const pgs_statement_canceller&) = delete;
  pgs_statement_canceller& operator=(const pgs_statement_canceller&) = delete;

  // Safe from any thread, and cheap.
  void request() noexcept;

 private:
  void work();

  pgs_engine& session_;
  std::chrono::milliseconds grace_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
