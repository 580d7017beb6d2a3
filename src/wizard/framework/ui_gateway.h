// The one road from worker threads to the widgets: calls that run on the GUI thread, waited for or not.
#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QDialog;

// Built on the GUI thread right after the application object, before any window, so that boxes asked
// by a worker work before the sheet exists. A worker that sends waits for the GUI thread; the GUI thread
// never waits for a worker through it. Once closed, every waiting and every later call returns at once
// with the caller's answer for "closed" (also a call whose box is on screen: the box is rejected and its
// answer dropped), so a GUI thread that then joins a worker never deadlocks. A call must therefore hold
// copies of what it uses, never references into its caller's frame.
class ui_gateway : public QObject {
 public:
  ui_gateway();
  ~ui_gateway() override;

  ui_gateway(const ui_gateway&) = delete;
  ui_gateway& operator=(const ui_gateway&) = delete;

  // Null before the program built one and after it is gone.
  static ui_gateway* instance() noexcept;
  static bool on_gui_thread() noexcept;

  // Runs the call on the GUI thread and waits for it (directly when already there). False when it did
  // not run: no gateway from a worker, or the gateway is closed.
  static bool send(std::function<void()> call);
  template <class R>
  static R send(std::function<R()> call, R if_closed) {
    auto result = std::make_shared<R>(if_closed);
    const bool ran = send(std::function<void()>([result, call] { *result = call(); }));
    return ran ? *result : if_closed;
  }
  // As send, for a call that shows a modal box: from a worker it waits on the GUI thread until no other
  // box is up, so that two boxes never stack and the later one never hides the earlier one's question
  // (the exit question asked during a run and a row's error wait for each other). From the GUI thread it
  // runs at once.
  static bool send_box(std::function<void()> call);
  template <class R>
  static R send_box(std::function<R()> call, R if_closed) {
    auto result = std::make_shared<R>(if_closed);
    const bool ran = send_box(std::function<void()>([result, call] { *result = call(); }));
    return ran ? *result : if_closed;
  }
  // Queues the call for the GUI thread and returns at once (directly when already there).
  static void post(std::function<void()> call);

  // Runs a modal dialog on the GUI thread so that close() can end it; answers QDialog::Rejected at once
  // while the gateway is closed, and unattended (framework/unattended.h) after recording the dialog.
  // The dialog comes up on top with the keyboard focus on its default button (unless it chose a text
  // field itself), and the focus goes back to the control that had it when the dialog closes.
  static int exec_modal(QDialog& dialog);
  // A dialog carrying this property only shows a worker's progress (the connection animation): the
  // worker's boxes come up over it instead of waiting for it.
  static constexpr const char* progress_only_property = "kestrova_progress_only";
  // Boxes from workers waiting until the box on screen closes.
  std::size_t boxes_waiting() const;

  void close();
  void reopen();
  bool closed() const;

  // Serves queued calls while the GUI thread waits for a worker (tk_thread::set_wait_hook).
  static std::function<void()> wait_hook();

 private:
  struct pending;

  static bool send_call(std::function<void()> call, bool box);
  // GUI thread: runs a worker's box now, or keeps it for when the box on screen closes.
  void run_box(std::function<void()> call);

  mutable std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::shared_ptr<pending>> waiting_;
  std::vector<QPointer<QDialog>> dialogs_;
  // GUI thread only: boxes on screen, and the worker boxes that wait for them.
  int boxes_open_ = 0;
  std::vector<std::function<void()>> boxes_waiting_;
};
