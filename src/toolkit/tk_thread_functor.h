// The body that a tk_thread runs, with the stop request that its owner can set.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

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

  // Safe from any thread. Sets the request, then calls the stop hook if one is set (on the caller's thread).
  void request_stop() noexcept;
  bool stop_requested() const noexcept { return stop_requested_.load(std::memory_order_acquire); }

  // What the body does the moment a stop is asked for, beyond the flag it tests at its boundaries (for
  // example, ask a server to cancel the statement it waits on). The hook must be quick and must not throw.
  // Setting another (or none) waits for a call of the previous one to return, so the body may free what the
  // hook reaches once it has taken the hook away.
  void set_stop_hook(std::function<void()> hook);

 private:
  std::atomic<bool> stop_requested_{false};
  std::mutex stop_hook_mutex_;
  std::function<void()> stop_hook_;  // under stop_hook_mutex_
};
