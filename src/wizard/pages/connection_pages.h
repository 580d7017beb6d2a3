// The Oracle page (connecting on a worker behind the animation dialog) and the PostgreSQL page
// (connecting on the GUI thread), steps 1 and 2 of the wizard.
#pragma once

#include <QPointer>

#include <atomic>

#include "toolkit/tk_thread.h"
#include "toolkit/tk_thread_functor.h"
#include "wizard/framework/wizard_page.h"

class QLineEdit;
class QRadioButton;
class dlg_animation;

class oracle_settings_page : public wizard_page<page_oracle, buttons_back_next, flag_has_help>, public tk_thread {
 public:
  static constexpr int help_topic = 1010;
  static constexpr int connection_help_topic = 1018;

  oracle_settings_page();
  ~oracle_settings_page() override;

  bool page_init() override;
  int on_next() override;
  int on_back() override;
  void on_help() override;
  virtual void store_settings();

  // The connection work on the page's thread; closes the animation dialog when it ends.
  class animation : public tk_thread_functor {
   public:
    void operator()() override;
    std::atomic<bool> connected{false};
    std::atomic<bool> ended{false};
    QPointer<dlg_animation> dialog;
  };

 protected:
  tk_thread_functor* create_functor() override { return &animation_; }

 private:
  animation animation_;
};

class pgs_settings_page : public wizard_page<page_postgres, buttons_back_next, flag_has_help> {
 public:
  static constexpr int help_topic = 1011;

  pgs_settings_page();

  bool page_init() override;
  int on_next() override;
  int on_back() override;
  void on_help() override;
  void store_settings();
  void on_local();
  void on_remote();
};

// The integer at the start of a text: blanks skipped, an optional sign, decimal digits; 0 without digits;
// kept inside the 32-bit range.
std::int32_t leading_integer(const std::string& text);
