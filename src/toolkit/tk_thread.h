// The owner of one worker thread that runs a tk_thread_functor once.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "toolkit/tk_thread_functor.h"

struct tk_thread_state;

// start() creates the thread; a thread still running when its owner is destroyed is asked to stop and
// waited for, never killed. A class that derives from tk_thread and owns the functor it returns from
// create_functor must call shutdown() in its own destructor: the base destructor runs after the
// derived members, and with them the functor, are gone. Use from one thread (the owner's) only.
class tk_thread {
 public:
  explicit tk_thread(bool owns_functor);
  virtual ~tk_thread();

  tk_thread(const tk_thread&) = delete;
  tk_thread& operator=(const tk_thread&) = delete;

  void start();
  // Asks the running thread to stop, waits without a time limit, then cleans up. Not running: internal error.
  void stop();
  // Releases an ended thread and an owned functor. Still running: internal error.
  void cleanup();
  // Stops and releases whatever thread there is; never throws, accepts a thread that has ended.
  void shutdown() noexcept;

  // There is a thread and it has not ended within a wait of 10 ms.
  bool running() const;

  // Called every 10 ms while stop() or shutdown() waits, so that the owner can serve requests that the
  // worker is waiting for (a worker blocked on its owner's thread would otherwise never end).
  void set_wait_hook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

  tk_thread_functor* functor() const noexcept { return functor_; }

 protected:
  // Default: a plain idling functor that this object owns.
  virtual tk_thread_functor* create_functor();

 private:
  void wait_for_end();

  std::thread thread_;
  std::shared_ptr<tk_thread_state> state_;
  bool owns_functor_;
  tk_thread_functor* functor_ = nullptr;
  std::function<void()> wait_hook_;
};

// The thread entry: runs the functor once and returns 1. A null functor is an internal error.
int tk_thread_proc(tk_thread_functor* functor);
