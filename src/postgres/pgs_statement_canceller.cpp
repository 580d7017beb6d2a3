// The canceller's thread: idle until a stop is asked for, then a cancel request every interval.
#include "postgres/pgs_statement_canceller.h"

#include "postgres/pgs_engine.h"
#include "toolkit/tk_logger.h"

pgs_statement_canceller::pgs_statement_canceller(pgs_engine& session, std::chrono::milliseconds grace,
                                                 std::chrono::milliseconds interval)
    : session_(session), grace_(grace), interval_(interval) {
  thread_ = std::thread([this] { work(); });
}

pgs_statement_canceller::~pgs_statement_canceller() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void pgs_statement_canceller::request() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
  }
  wake_.notify_all();
}

void pgs_statement_canceller::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return requested_ || stopping_; });
  if (stopping_) return;
  if (wake_.wait_for(lock, grace_, [this] { return stopping_; })) return;
  tk_log(2, "Stop requested: cancelling the statement the server runs");
  do {
    lock.unlock();
    session_.cancel_statement();
    lock.lock();
  } while (!wake_.wait_for(lock, interval_, [this] { return stopping_; }));
}
