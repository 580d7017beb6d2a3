// Step 2 of the wizard: the PostgreSQL page, connecting on a worker behind a connecting window that Cancel,
// Escape and its close box end at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wizard/framework/wizard_page.h"
#include "wizard/pages/connection_fields.h"

class QLineEdit;
class QRadioButton;
class pgs_connect_attempt;

class pgs_settings_page : public wizard_page<page_postgres, buttons_back_next, flag_has_help> {
 public:
  static constexpr int help_topic = 1011;
  // The connecting window's object name (it carries no dialog id of its own).
  static constexpr const char* connecting_window_name = "pgs_connecting";

  pgs_settings_page();
  // Waits for connection attempts that were cancelled and still run: they use the converter's session.
  ~pgs_settings_page() override;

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
  last_field last_field_{*this};
  // Held by an attempt while it uses the converter's PostgreSQL session (pgs_connect_attempt).
  std::mutex session_turn_;
  // Attempts whose threads may still run (cancelled ones go on until the server answers or the connect timeout).
  std::vector<std::unique_ptr<pgs_connect_attempt>> attempts_;
};

// The integer at the start of a text: blanks skipped, an optional sign, decimal digits; 0 without digits;
// kept inside the 32-bit range.
std::int32_t leading_integer(const std::string& text);
