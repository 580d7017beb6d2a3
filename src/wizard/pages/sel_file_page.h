// Step 3 of the wizard: the destination name, the log file and the three options, and on Next the check
// of the destination with the overwrite dialog.
#pragma once

#include "wizard/framework/wizard_page.h"

class QLineEdit;

class sel_file_page : public wizard_page<page_settings, buttons_back_next, flag_has_help> {
 public:
  static constexpr int help_topic = 1016;
  static constexpr int overwrite_help_topic = 1014;

  sel_file_page();

  bool page_init() override;
  int on_next() override;
  int on_back() override;
  void on_help() override;
  void store_file_info();
  void on_browse_log();

 private:
  QLineEdit* name_ = nullptr;
  QLineEdit* log_ = nullptr;
  plain_check_box* only_definitions_ = nullptr;
  plain_check_box* skip_indexes_ = nullptr;
  plain_check_box* case_sensitive_ = nullptr;
};
