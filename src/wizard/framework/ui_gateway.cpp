// Calls from worker threads to the GUI thread, and the closed state that keeps shutdown free of deadlocks.
#include "wizard/framework/ui_gateway.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "toolkit/tk_logger.h"
#include "wizard/framework/box_fitting.h"
#include "wizard/framework/key_guard.h"
#include "wizard/framework/unattended.h"

namespace {

ui_gateway* the_gateway = nullptr;

// The button Return presses: a message box's default button, else the dialog's default push button.
QPushButton* default_button(QDialog& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog); box != nullptr && box->defaultButton() != nullptr) {
    return box->defaultButton();
  }
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->isDefault()) return button;
  }
  return nullptr;
}

// A dialog that put the focus in a text field itself (a name to type, a file to choose) keeps it there.
bool focus_chosen_by_dialog(QDialog& dialog) {
  QWidget* focus = dialog.focusWidget();
  return focus != nullptr && qobject_cast<QAbstractButton*>(focus) == nullptr;
}

// The modal dialog on screen over the dialog's owner window (the query dialog over the sheet), if any.
QWidget* modal_over_owner(const QDialog& dialog) {
  const QWidget* owner = dialog.parentWidget();
  QWidget* top = QApplication::activeModalWidget();
  if (owner == nullptr || top == nullptr || top == &dialog || !top->isVisible()) return nullptr;
  for (const QWidget* above = top->parentWidget(); above != nullptr; above = above->parentWidget()) {
    if (above->window() == owner->window()) return top;
  }
  return nullptr;
}

// Window managers give a new window the keyboard only when asked, and a window that closes leaves the
// keyboard nowhere: the dialog takes it on show and hands it back to the control that had it.
int exec_with_focus(QDialog& dialog) {
  const QPointer<QWidget> before = QApplication::focusWidget();
  // A box asked for from a dialog that is up (Test Query's answer) belongs over that dialog, not beside it
  // over the sheet: there the two dialogs share the sheet, and X without a window manager hands the box's
  // keyboard focus on to the sheet, which the box blocks, so that no key reaches anything.
  const QPointer<QWidget> owner = dialog.parentWidget();
  QWidget* const over = modal_over_owner(dialog);
  if (over != nullptr) dialog.setParent(over, dialog.windowFlags());
  make_room_for_caption(dialog);
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
    if (focus_chosen_by_dialog(dialog)) return;
    if (QPushButton* button = default_button(dialog); button != nullptr) button->setFocus(Qt::ActiveWindowFocusReason);
  });
  const int result = dialog.exec();
  if (over != nullptr && !owner.isNull()) dialog.setParent(owner, dialog.windowFlags());
  if (!before.isNull() && before->isVisible()) {
    before->window()->activateWindow();
    before->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* owner = dialog.parentWidget(); owner != nullptr && owner->isVisible()) {
    owner->window()->activateWindow();
  }
  return result;
}

}  // namespace

// One waited-for call: the worker sleeps on it until the GUI thread ran it or the gateway gave it up.
struct ui_gateway::pending {
  std::mutex mutex;
  std::condition_variable signal;
  bool finished = false;
  bool abandoned = false;
};

ui_gateway::ui_gateway() {
  if (the_gateway != nullptr) throw std::logic_error("a second ui_gateway");
  the_gateway = this;
  // Made before any window, so that every button and box of the program stands behind it.
  key_guard::install();
}

ui_gateway::~ui_gateway() {
  close();
  the_gateway = nullptr;
}

ui_gateway* ui_gateway::instance() noexcept { return the_gateway; }

bool ui_gateway::on_gui_thread() noexcept {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

bool ui_gateway::send(std::function<void()> call) { return send_call(std::move(call), false); }

bool ui_gateway::send_box(std::function<void()> call) { return send_call(std::move(call), true); }

bool ui_gateway::send_call(std::function<void()> call, bool box) {
  if (on_gui_thread()) {
    call();
    return true;
  }
  ui_gateway* gateway = the_gateway;
  if (gateway == nullptr) return false;
  auto request = std::make_shared<pending>();
  {
    std::lock_guard lock(gateway->mutex_);
    if (gateway->closed_) return false;
    gateway->waiting_.push_back(request);
  }
  std::function<void()> run = [request, call = std::move(call)] {
    {
      std::lock_guard lock(request->mutex);
      if (request->abandoned) return;
    }
    try {
      call();
    } catch (...) {
      tk_log(3, "A call from a worker thread to the window failed");
    }
    std::lock_guard lock(request->mutex);
    if (request->abandoned) return;
    request->finished = true;
    request->signal.notify_all();
  };
  if (box) {
    QMetaObject::invokeMethod(
        gateway, [gateway, run = std::move(run)] { gateway->run_box(run); }, Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(gateway, std::move(run), Qt::QueuedConnection);
  }
  bool ran = false;
  {
    std::unique_lock lock(request->mutex);
    request->signal.wait(lock, [&] { return request->finished || request->abandoned; });
    // An abandoned call may still run on the GUI thread; its answer belongs to nobody.
    ran = request->finished;
  }
  std::lock_guard lock(gateway->mutex_);
  auto& waiting = gateway->waiting_;
  waiting.erase(std::remove(waiting.begin(), waiting.end(), request), waiting.end());
  return ran;
}

void ui_gateway::post(std::function<void()> call) {
  if (on_gui_thread()) {
    call();
    return;
  }
  ui_gateway* gateway = the_gateway;
  if (gateway == nullptr) return;
  {
    std::lock_guard lock(gateway->mutex_);
    if (gateway->closed_) return;
  }
  QMetaObject::invokeMethod(gateway, std::move(call), Qt::QueuedConnection);
}

void ui_gateway::run_box(std::function<void()> call) {
  if (boxes_open_ > 0) {
    boxes_waiting_.push_back(std::move(call));
    return;
  }
  call();
}

std::size_t ui_gateway::boxes_waiting() const { return boxes_waiting_.size(); }

int ui_gateway::exec_modal(QDialog& dialog) {
  if (unattended()) {
    unattended_record_box(dialog);
    return QDialog::Rejected;
  }
  ui_gateway* gateway = the_gateway;
  if (gateway == nullptr) return exec_with_focus(dialog);
  {
    std::lock_guard lock(gateway->mutex_);
    if (gateway->closed_) return QDialog::Rejected;
    gateway->dialogs_.emplace_back(&dialog);
  }
  const bool box = !dialog.property(progress_only_property).toBool();
  if (box) ++gateway->boxes_open_;
  const int result = exec_with_focus(dialog);
  if (box && --gateway->boxes_open_ == 0 && !gateway->boxes_waiting_.empty()) {
    // One at a time: the first comes up, and the others wait again for it.
    std::vector<std::function<void()>> waiting;
    waiting.swap(gateway->boxes_waiting_);
    for (auto& call : waiting) {
      QMetaObject::invokeMethod(
          gateway, [gateway, call = std::move(call)] { gateway->run_box(call); }, Qt::QueuedConnection);
    }
  }
  std::lock_guard lock(gateway->mutex_);
  auto& dialogs = gateway->dialogs_;
  dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                               [&](const QPointer<QDialog>& d) { return d.isNull() || d == &dialog; }),
                dialogs.end());
  return result;
}

void ui_gateway::close() {
  std::vector<QPointer<QDialog>> dialogs;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    for (auto& request : waiting_) {
      std::lock_guard request_lock(request->mutex);
      // Also a call that runs now (its box on screen, perhaps below the caller of close in the GUI
      // thread's stack): its worker goes on at once, the box is rejected below and its answer dropped.
      request->abandoned = true;
      request->signal.notify_all();
    }
    dialogs.swap(dialogs_);
  }
  // Their workers were let go above: these calls would do nothing.
  boxes_waiting_.clear();
  for (auto& dialog : dialogs) {
    if (!dialog.isNull()) dialog->reject();
  }
}

void ui_gateway::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

bool ui_gateway::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::function<void()> ui_gateway::wait_hook() {
  return [] {
    if (on_gui_thread()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
}
