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
  // Hands the fields to the converter. The log field's file becomes the log only once log_file_approved said
  // so for it (or it is the log already); any other name is only kept, for Next to ask about.
  void store_file_info();
  // Browse for the log: a save dialog for .log files, which asks before it offers an existing file.
  void on_browse_log();

 private:
  // Whether the log field's name may become the log: empty, the log already, or a log of the user's own that
  // is new or empty, or that the user agreed to empty when asked (the question names it). Throws tk_exception
  // for a name the rule refuses; false (focus on the field) when the user says No.
  bool log_file_approved();
  bool log_is_approved(const std::string& name) const;

  // The name whose emptying the user agreed to (at Next or in Browse's dialog).
  std::string approved_log_;
  QLineEdit* name_ = nullptr;
  QLineEdit* log_ = nullptr;
  plain_check_box* only_definitions_ = nullptr;
  plain_check_box* skip_indexes_ = nullptr;
  plain_check_box* case_sensitive_ = nullptr;
};
