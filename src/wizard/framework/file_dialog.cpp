// File dialogs over QFileDialog (never the desktop's own, so they behave the same everywhere).
#include "wizard/framework/file_dialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTreeView>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_page.h"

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
  const tk_file_wname split(path.c_str());
  folder_ = to_qstring(split.get_dir());
  if (!path.empty()) name_ = to_qstring(split.fname());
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
  return chosen.isEmpty() ? QString() : chosen.first();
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
  const QString chosen = show(true);
  if (chosen.isEmpty()) return false;
  path_ = with_default_extension(from_qstring(chosen), extension_);
  return true;
}

std::u16string profile_filter(const std::u16string& extension) {
  return u"Profile Files (." + extension + u")|*." + extension + u"|All Files (*.*)|*.*|";
}
