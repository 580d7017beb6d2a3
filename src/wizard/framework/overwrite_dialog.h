// The question asked when the destination database exists: what the conversion does with it (the mode).
#pragma once

#include <QDialog>

#include <string>

#include "converter/udb_converter.h"

class QButtonGroup;

// overwrite_dlg2 offers modes 0-3; overwrite_dlg3 adds Synchronize (4). Accepted (OK) or rejected (Cancel).
class overwrite_dlg2 : public QDialog {
 public:
  static constexpr int dialog_id = 133;
  overwrite_dlg2(int help_topic, const std::u16string& text, QWidget* owner);

  conversion_mode mode() const noexcept { return mode_; }
  // The choice now checked drops data (the whole database, or the existing tables).
  bool drops_data() const;

 protected:
  overwrite_dlg2(int help_topic, const std::u16string& text, QWidget* owner, bool synchronize);
  void on_ok();
  // Return on a choice that drops data presses OK only when pressed while the question is up.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int help_topic_;
  conversion_mode mode_ = conversion_mode::overwrite_database;
  QButtonGroup* choices_ = nullptr;
};

class overwrite_dlg3 : public overwrite_dlg2 {
 public:
  overwrite_dlg3(int help_topic, const std::u16string& text, QWidget* owner);
};
