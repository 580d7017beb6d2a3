// The finish page every wizard of this kind has: the run's result, its messages and Save Settings.
#pragma once

#include <QPushButton>

#include <string>

#include "converter/run_outcome.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/file_dialog.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

class QEvent;
class QLabel;
class QPlainTextEdit;

// The headline tells how the run ended ("Conversion is Completed" only when every chosen table and query
// landed whole); above the run's messages a line counts them (the list holds the first 20) and the refused rows,
// and beside them a second box names what was cut short or never converted.
class gui_finish_page : public wizard_page<page_finish, button_finish, flag_hide_header> {
 public:
  gui_finish_page(const std::u16string& success_text, const std::u16string& error_text);

  bool page_init() override;

  // The first time the message box gets the focus, the focus moves on to Finish, so Enter ends the wizard.
  void on_eb_focus();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The run's outcome; none when no run has ended (the page then goes by the messages alone).
  virtual const run_outcome* outcome() const { return nullptr; }

  QPushButton* save_button() const { return save_; }

 private:
  std::u16string success_;
  std::u16string error_;
  bool first_focus_ = true;
  QLabel* heading_ = nullptr;
  QLabel* result_ = nullptr;
  QLabel* counts_ = nullptr;  // how many errors, how many listed, how many rows refused
  QPlainTextEdit* messages_ = nullptr;
  QPlainTextEdit* entries_ = nullptr;
  QPushButton* save_ = nullptr;
};

// Save Settings stores the converter's settings as a profile, once the user has agreed to the mode it holds
// and what that does to the destination at each run. T is the converter class (store_profile of a path,
// profile_mode_words).
template <class T>
class gui_finish_page_t : public gui_finish_page {
 public:
  gui_finish_page_t(const std::u16string& success_text, const std::u16string& error_text)
      : gui_finish_page(success_text, error_text) {
    QObject::connect(this->save_button(), &QPushButton::clicked, this,
                     [this] { wizard_shell::guarded([this] { on_store(); }); });
  }

  void set_profile_extension(const std::u16string& extension) { extension_ = extension; }

  const run_outcome* outcome() const override { return T::exists() ? &T::instance()->outcome() : nullptr; }

  void on_store() {
    const std::u16string filter = profile_filter(extension_);
    tk_log(1, "gui_finish_page_t::on_store(%s)", filter);
    if (extension_.size() < 3 || extension_.size() > 4) throw tk_mail_assertion(tk_checks::finish_page_extension_length);
    // The mode may be one nobody chose (a run into a new database asks nothing): said before it is written.
    if (!wizard_shell::question(tk_from_utf8(T::instance()->profile_mode_words()) +
                                    u"\n\nDo you want to save the settings with this mode?",
                                true)) {
      return;
    }
    save_file_dialog dialog(this, filter, u"Select Profile File", u"", extension_);
    if (dialog.run() && !T::instance()->store_profile(dialog.path())) {
      wizard_shell::error(u"The settings profile '" + dialog.path() + u"' cannot be written.");
    }
  }

 private:
  std::u16string extension_ = u"*";
};
