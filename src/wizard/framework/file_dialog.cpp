// File dialogs over QFileDialog (never the desktop's own, so they behave the same everywhere).
#include "wizard/framework/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTreeView>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

namespace {

// The folder of the file the last dialog chose; empty until one did.
QString& last_folder() {
  static QString folder;
  return folder;
}

}  // namespace

QStringList qt_name_filters(const std::u16string& filter) {
  QStringList parts = to_qstring(filter).split(QRegularExpression(QStringLiteral("[|\\x{0}]")));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    }
    result << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

std::u16string with_default_extension(const std::u16string& name, const std::u16string& extension) {
  // Only the file's own name counts: a folder called "old.qel" does not make "x" a profile name.
  const std::size_t slash = name.rfind(u'/');
  const std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  if (name.find(extension, start) != std::u16string::npos) return name;
  return name + extension;
}

file_dialog::file_dialog(QWidget* owner, const std::u16string& filter, const std::u16string& title,
                         const std::u16string& path)
    : owner_(owner), title_(to_qstring(title)), filters_(qt_name_filters(filter)) {
  if (!path.empty()) {
    const tk_file_wname split(path.c_str());
    folder_ = to_qstring(split.get_dir());
    name_ = to_qstring(split.fname());
  }
  // Without a folder of its own the dialog starts where the user works: the current folder, then the folder
  // of the file last chosen (never the program's own folder).
  if (folder_.isEmpty()) folder_ = last_folder().isEmpty() ? QDir::currentPath() : last_folder();
}

void file_dialog::start_at(const QString& chosen) {
  const QFileInfo file(chosen);
  folder_ = file.absolutePath();
  name_ = file.fileName();
}

file_dialog::~file_dialog() = default;

QString file_dialog::show(bool save) {
  QFileDialog dialog(owner_, title_, folder_);
  dialog.setObjectName(save ? QStringLiteral("save_file_dialog") : QStringLiteral("open_file_dialog"));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                    QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters(filters_);
  if (!name_.isEmpty()) dialog.selectFile(name_);
  // Qt's detail view cuts the modification date short at its default width: give the columns their room.
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")); details != nullptr) {
    details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    details->header()->setStretchLastSection(false);
    details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  if (owner_ != nullptr) dialog.setWindowModality(Qt::WindowModal);
  if (ui_gateway::exec_modal(dialog) != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return QString();
  last_folder() = QFileInfo(chosen.first()).absolutePath();
  start_at(chosen.first());
  return chosen.first();
}

bool open_file_dialog::run() {
  const QString chosen = show(false);
  if (chosen.isEmpty()) return false;
  path_ = from_qstring(chosen);
  return true;
}

save_file_dialog::save_file_dialog(QWidget* owner, const std::u16string& filter, const std::u16string& title,
                                   const std::u16string& path, const std::u16string& extension)
    : file_dialog(owner, filter, title, path) {
  if (extension.empty() || extension == u".") throw tk_mail_assertion(tk_checks::file_dialog_no_extension);
  extension_ = extension.front() == u'.' ? extension : u"." + extension;
}

bool save_file_dialog::run() {
  for (;;) {
    const QString chosen = show(true);
    if (chosen.isEmpty()) return false;
    const std::u16string path = with_default_extension(from_qstring(chosen), extension_);
    // Asked here, once the extension is on the name: the dialog's own question would name another file.
    if (!QFileInfo::exists(to_qstring(path)) ||
        wizard_shell::question(u"The file '" + path + u"' already exists.\nDo you want to replace it?", true)) {
      path_ = path;
      return true;
    }
    // No: the dialog again, at the name chosen, for another one.
    start_at(to_qstring(path));
  }
}

std::u16string profile_filter(const std::u16string& extension) {
  return u"Profile Files (." + extension + u")|*." + extension + u"|All Files (*.*)|*.*|";
}
