// The open and save file dialogs of the pages: a start folder and name split from a path, a filter list,
// and the save dialog's default extension rule.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

class QWidget;

// "Profile Files (.qel)|*.qel|All Files (*.*)|*.*|" for the extension "qel": the filter of Load Settings
// and Save Settings.
std::u16string profile_filter(const std::u16string& extension);

// The filter is the program's list of pairs, description then pattern, separated by '|' (or NUL) as
// "Profile Files (.qel)|*.qel|All Files (*.*)|*.*|". A path without a folder (an empty one among them) starts
// in the current folder, or once a dialog has chosen a file, in that file's folder. Runs on the GUI thread.
class file_dialog {
 public:
  file_dialog(QWidget* owner, const std::u16string& filter, const std::u16string& title, const std::u16string& path);
  virtual ~file_dialog();

  file_dialog(const file_dialog&) = delete;
  file_dialog& operator=(const file_dialog&) = delete;

  // True when the user chose a file; path() then holds it.
  virtual bool run() = 0;
  const std::u16string& path() const noexcept { return path_; }

  const QString& initial_folder() const noexcept { return folder_; }
  const QString& initial_name() const noexcept { return name_; }
  const QStringList& name_filters() const noexcept { return filters_; }

 protected:
  // Shows the dialog; the chosen file, or an empty text when the user cancelled. A chosen file's folder is where
  // the next dialog starts, and this one starts at the file if shown again.
  QString show(bool save);
  void start_at(const QString& chosen);

  std::u16string path_;

 private:
  QWidget* owner_;
  QString title_;
  QString folder_;
  QString name_;
  QStringList filters_;
};

class open_file_dialog : public file_dialog {
 public:
  using file_dialog::file_dialog;
  bool run() override;
};

// A chosen file that exists is replaced only when the user says so; No shows the dialog again.
class save_file_dialog : public file_dialog {
 public:
  // An empty extension is an internal error; "qel" and ".qel" are the same.
  save_file_dialog(QWidget* owner, const std::u16string& filter, const std::u16string& title,
                   const std::u16string& path, const std::u16string& extension);
  bool run() override;
  const std::u16string& extension() const noexcept { return extension_; }

 private:
  std::u16string extension_;
};

// The name with the extension (".qel") appended unless the name already contains it anywhere.
std::u16string with_default_extension(const std::u16string& name, const std::u16string& extension);
// The filter list in Qt's form: "Profile Files (.qel) (*.qel)"; "*.*" becomes "*", which matches every name.
QStringList qt_name_filters(const std::u16string& filter);
