// The error handler's two dialogs: the internal-error dialog (Send bug, OK, Copy to clipboard) and the
// continue-or-abort dialog with its "do not show again" box.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class plain_check_box;

// Puts the text on the clipboard as Unicode text; GUI thread only (the dialogs run there).
void tk_copy_to_clipboard2(const std::u16string& text);

// Caption "<title> Error" once the sheet is shown, else as wizard_shell::box_caption says.
QString error_dialog_caption();

class dlg_error_ex : public QDialog {
 public:
  static constexpr int dialog_id = 114;
  enum class action { ok, copy, send_bug };

  explicit dlg_error_ex(const std::u16string& message, QWidget* owner = nullptr);

  action chosen() const noexcept { return chosen_; }

 private:
  void on_copy();
  void on_send_bug();

  std::u16string message_;
  action chosen_ = action::ok;
};

// Continue carries the cancel meaning (Escape, the close box, the default button); Abort accepts.
class dlg_error_continue : public QDialog {
 public:
  static constexpr int dialog_id = 115;

  explicit dlg_error_continue(const std::u16string& message, QWidget* owner = nullptr);

  bool do_not_show_again() const noexcept { return do_not_show_; }

 private:
  std::u16string message_;
  bool do_not_show_ = false;
};
