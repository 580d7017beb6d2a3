// Step 2 of the wizard: the PostgreSQL page, connecting on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "wizard/framework/wizard_page.h"

class QLabel;
class QLineEdit;
class QRadioButton;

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

 private:
  QRadioButton* local_ = nullptr;
  QRadioButton* remote_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  // "Connecting to PostgreSQL server..." while Next connects; empty otherwise.
  QLabel* connecting_ = nullptr;
};

// The integer at the start of a text: blanks skipped, an optional sign, decimal digits; 0 without digits;
// kept inside the 32-bit range.
std::int32_t leading_integer(const std::string& text);
