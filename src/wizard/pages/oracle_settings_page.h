// Step 1 of the wizard: the Oracle page, connecting on a worker behind the animation dialog.
#pragma once

#include <QPointer>

#include <atomic>

#include "toolkit/tk_thread.h"
#include "toolkit/tk_thread_functor.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/pages/connection_fields.h"

class QLineEdit;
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

  // The connection work on the page's thread; closes the animation dialog when it ends. An attempt the user
  // cancelled (abandoned) goes on to its end alone, since the Oracle client offers no way to interrupt a logon,
  // and shows nothing: its outcome belongs to nobody.
  class animation : public tk_thread_functor {
   public:
    void operator()() override;
    std::atomic<bool> connected{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> abandoned{false};
    QPointer<dlg_animation> dialog;
  };

 protected:
  tk_thread_functor* create_functor() override { return &animation_; }

 private:
  // Waits, behind a connecting window that Cancel ends again, for a cancelled attempt still at its logon; then
  // lets its thread go. False when the user cancelled this wait too.
  bool end_cancelled_attempt();

  animation animation_;
  QLineEdit* host_ = nullptr;
  QLineEdit* database_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  last_field last_field_{*this};
};
