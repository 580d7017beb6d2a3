// The small modal dialog that shows a cycling picture while a worker does something slow; the worker
// closes it, and it closes itself when the worker had ended before it came up. A cancellable one also ends
// the wait at the user's word (Cancel, Escape, its close box); what the worker does then is its owner's.
#pragma once

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <vector>

class QLabel;

class dlg_animation : public QDialog {
 public:
  static constexpr int dialog_id = 101;
  static constexpr int image_control = 1301;
  static constexpr int first_icon = 502;
  static constexpr int icon_count = 8;
  static constexpr int timer_id = 196608;  // kept for the log: Qt chooses its own timer ids
  static constexpr int period_ms = 500;

  // `ended` is the worker's flag, checked when the dialog comes up and at every tick.
  dlg_animation(const QString& text, const std::atomic<bool>& ended, QWidget* owner, bool cancellable = false);

  int frame() const noexcept { return index_; }

  // Not cancellable: Escape and the close box do nothing. Cancellable: they end the wait, as Cancel does.
  void reject() override;
  // Closes the dialog with result 0 (the worker's end).
  void finish();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void tick();

  const std::atomic<bool>& ended_;
  const bool cancellable_;
  QLabel* image_ = nullptr;
  std::vector<QPixmap> icons_;
  int index_ = 0;
  QTimer timer_;
};
