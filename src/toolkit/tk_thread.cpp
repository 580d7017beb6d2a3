// Worker threads over std::thread with a cooperative stop.
#include "toolkit/tk_thread.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"

// Shared with the worker so that the owner can tell an ended thread from a running one without joining.
struct tk_thread_state {
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
};

namespace {

constexpr auto running_wait = std::chrono::milliseconds(10);

}  // namespace

tk_thread_functor::~tk_thread_functor() = default;

void tk_thread_functor::operator()() {
  while (!is_done() && !stop_requested()) idle();
  on_done();
}

bool tk_thread_functor::is_done() { return false; }

void tk_thread_functor::idle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

void tk_thread_functor::on_done() {}

void tk_thread_functor::request_stop() noexcept {
  stop_requested_.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(stop_hook_mutex_);
  if (stop_hook_) stop_hook_();
}

void tk_thread_functor::set_stop_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(stop_hook_mutex_);
  stop_hook_ = std::move(hook);
}

int tk_thread_proc(tk_thread_functor* functor) {
  if (functor == nullptr) throw tk_mail_assertion(tk_checks::thread_null_functor);
  (*functor)();
  return 1;
}

tk_thread::tk_thread(bool owns_functor) : owns_functor_(owns_functor) {}

tk_thread::~tk_thread() { shutdown(); }

tk_thread_functor* tk_thread::create_functor() {
  owns_functor_ = true;
  return new tk_thread_functor();
}

bool tk_thread::running() const {
  if (!thread_.joinable() || !state_) return false;
  std::unique_lock lock(state_->mutex);
  return !state_->ended_signal.wait_for(lock, running_wait, [this] { return state_->ended; });
}

void tk_thread::start() {
  if (running()) throw tk_mail_assertion(tk_checks::thread_start_while_running);
  cleanup();
  if (functor_ != nullptr) throw tk_mail_assertion(tk_checks::thread_start_with_functor);
  functor_ = create_functor();
  if (functor_ == nullptr) throw tk_mail_assertion(tk_checks::thread_start_without_functor);
  auto state = std::make_shared<tk_thread_state>();
  try {
    thread_ = std::thread([state, functor = functor_] {
      try {
        tk_thread_proc(functor);
      } catch (const std::exception& error) {
        // A body must catch what it raises; one that did not ends the process, with its cause logged.
        tk_log(3, "Unexpected exception in a worker thread: %s", error.what());
        std::terminate();
      } catch (...) {
        tk_log(3, "Unexpected exception in a worker thread");
        std::terminate();
      }
      std::lock_guard lock(state->mutex);
      state->ended = true;
      state->ended_signal.notify_all();
    });
    state_ = std::move(state);
  } catch (const std::system_error&) {
    // The system could not create the thread: no handle, nothing runs, nothing is reported.
  }
}

void tk_thread::wait_for_end() {
  std::unique_lock lock(state_->mutex);
  while (!state_->ended) {
    if (wait_hook_) {
      lock.unlock();
      wait_hook_();
      lock.lock();
    }
    state_->ended_signal.wait_for(lock, running_wait, [this] { return state_->ended; });
  }
}

void tk_thread::stop() {
  if (!running()) throw tk_mail_assertion(tk_checks::thread_stop_while_ended);
  functor_->request_stop();
  wait_for_end();
  cleanup();
}

void tk_thread::cleanup() {
  if (running()) throw tk_mail_assertion(tk_checks::thread_cleanup_while_running);
  if (thread_.joinable()) thread_.join();
  state_.reset();
  if (owns_functor_) delete functor_;
  functor_ = nullptr;
}

void tk_thread::shutdown() noexcept {
  if (thread_.joinable() && state_) {
    bool ended = false;
    {
      std::lock_guard lock(state_->mutex);
      ended = state_->ended;
    }
    // Only a body that still runs is asked to stop: a functor that outlives us stays usable.
    if (!ended && functor_ != nullptr) functor_->request_stop();
    try {
      wait_for_end();
    } catch (...) {
      // Only the wait hook can throw; the thread is still joined below.
    }
    thread_.join();
  }
  state_.reset();
  if (owns_functor_) delete functor_;
  functor_ = nullptr;
}
