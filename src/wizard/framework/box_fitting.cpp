// Caption room and Ctrl+C for the wizard's boxes and dialogs.
#include "wizard/framework/box_fitting.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>

#include <algorithm>

namespace {

// Title bars use a bold face, an icon on the left and two or three buttons on the right.
constexpr int title_bar_extras = 170;

int caption_width(const QDialog& dialog) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(dialog.windowTitle()) + title_bar_extras;
}

}  // namespace

QString box_text(const QString& text) {
  QString result = text;
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  static const QRegularExpression leading_tabs(QStringLiteral("(^|\n)[ \t]*\t[ \t]*"));
  result.replace(leading_tabs, QStringLiteral("\\1"));
  // Where the lines were joined into one, the tab follows a blank.
  static const QRegularExpression inner_tabs(QStringLiteral(" *\t[ \t]*"));
  result.replace(inner_tabs, QStringLiteral(" "));
  return result;
}

void make_room_for_caption(QDialog& dialog) {
  const int width = caption_width(dialog);
  if (auto* box = qobject_cast<QMessageBox*>(&dialog); box != nullptr) {
    // QMessageBox fixes its own size from its layout's minimum width: a spacer row widens it.
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid == nullptr) return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  std::max(1, grid->columnCount()));
    return;
  }
  dialog.setMinimumWidth(std::max(dialog.minimumWidth(), width));
}

void copy_text_on_ctrl_c(QDialog& dialog, QLabel& text) {
  text.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The label is not the first stop of Tab: the keyboard starts on the default button.
  text.setFocusPolicy(Qt::ClickFocus);
  auto* copy = new QShortcut(QKeySequence::Copy, &dialog);
  copy->setContext(Qt::WindowShortcut);
  QObject::connect(copy, &QShortcut::activated, &dialog, [label = QPointer<QLabel>(&text)] {
    if (label.isNull()) return;
    QApplication::clipboard()->setText(label->hasSelectedText() ? label->selectedText() : label->text());
  });
}
