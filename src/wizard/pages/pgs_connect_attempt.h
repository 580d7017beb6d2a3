// One connection to the PostgreSQL server asked for by the PostgreSQL page's Next, made on a worker thread so
// that the page can stop waiting for it at once.
#pragma once

#include <QPointer>

#include <atomic>
#include <mutex>
#include <string>

#include "converter/pgs_converter_impl.h"
#include "toolkit/tk_thread.h"
#include "toolkit/tk_thread_functor.h"

class dlg_animation;

// Made on the GUI thread with a copy of the settings; its worker connects the converter's PostgreSQL session
// and then closes the dialog it shows meanwhile. The session is used by one thread at a time: every attempt
// holds `session` (the page's) while it uses it, and an attempt abandoned before its turn never touches it.
// The page waits no longer for an abandoned attempt (a stop request, which also ends its connection at once):
// its result belongs to nobody (no box, no page change), and the attempt that follows connects the session anew
// once the abandoned one has let it go. The page keeps every attempt until its thread has ended; destroying one
// stops it and waits for its thread.
class pgs_connect_attempt : public tk_thread, public tk_thread_functor {
 public:
  pgs_connect_attempt(std::mutex& session, pgs_logon settings);
  ~pgs_connect_attempt() override;

  // GUI thread, before start(): the dialog the worker closes when it ends.
  void set_dialog(dlg_animation* dialog) { dialog_ = dialog; }

  // The worker: connects, records the outcome, then sets ended and closes the dialog.
  void operator()() override;

  // GUI thread. Once ended() is true, connected() and error_text() hold the outcome.
  const std::atomic<bool>& ended_flag() const noexcept { return ended_; }
  bool ended() const noexcept { return ended_.load(std::memory_order_acquire); }
  bool connected() const noexcept { return connected_; }
  // The engine's message (or the fixed text of its code), as a refused connection shows it.
  const std::string& error_text() const noexcept { return error_text_; }
  // The page stops waiting: an attempt that has not begun never begins.
  void abandon() noexcept { request_stop(); }

 protected:
  tk_thread_functor* create_functor() override { return this; }

 private:
  std::mutex& session_;
  const pgs_logon settings_;
  QPointer<dlg_animation> dialog_;
  std::atomic<bool> ended_{false};
  // Written by the worker before ended_ (release), read after it (acquire).
  bool connected_ = false;
  std::string error_text_;
};
