// The body that a tk_thread runs, with the stop request that its owner can set.
#pragma once

#include <atomic>

// Override operator() with a whole job, or keep the default idle loop and override is_done, idle and
// on_done. A long body tests stop_requested() at its boundaries and returns soon after it turns true.
// The request is set once by the thread object and never cleared, so a stopped functor is spent.
class tk_thread_functor {
 public:
  tk_thread_functor() = default;
  virtual ~tk_thread_functor();

  tk_thread_functor(const tk_thread_functor&) = delete;
  tk_thread_functor& operator=(const tk_thread_functor&) = delete;

  // Default: idles until is_done() or a stop request, then on_done().
  virtual void operator()();
  virtual bool is_done();
  virtual void idle();  // 100 ms
  virtual void on_done();

  // Safe between the owner's thread and the worker without a lock.
  void request_stop() noexcept { stop_requested_.store(true, std::memory_order_release); }
  bool stop_requested() const noexcept { return stop_requested_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> stop_requested_{false};
};
