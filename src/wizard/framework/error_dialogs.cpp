// The internal-error and continue-or-abort dialogs, built in code with the controls' ids as object names.
#include "wizard/framework/error_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "toolkit/tk_logger.h"
#include "toolkit/tk_send_bug.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/box_fitting.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

namespace {

QLabel* error_icon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  const int size = parent->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, parent);
  icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, parent).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  return icon;
}

QLabel* message_label(const std::u16string& message, QDialog* parent) {
  auto* text = new QLabel(box_text(to_qstring(message)), parent);
  text->setObjectName(QStringLiteral("1320"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setMinimumWidth(360);
  copy_text_on_ctrl_c(*parent, *text);
  return text;
}

QPushButton* button(const QString& text, int id, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

void tk_copy_to_clipboard2(const std::u16string& text) {
  tk_log(2, "tk_copy_to_clipboard2(%s)", text);
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    tk_log(2, "The clipboard cannot be opened");
    return;
  }
  tk_log(2, "OpenClipboard succeeded");
  clipboard->setText(to_qstring(text), QClipboard::Clipboard);
}

QString error_dialog_caption() { return wizard_shell::box_caption("Error"); }

dlg_error_ex::dlg_error_ex(const std::u16string& message, QWidget* owner) : QDialog(owner), message_(message) {
  tk_log(1, "dlg_error_ex::ctor");
  tk_log(1, "dlg_error_ex::on_init");
  setObjectName(QString::number(dialog_id));
  setWindowTitle(error_dialog_caption());
  if (owner != nullptr) setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(error_icon(this));
  top->addWidget(message_label(message, this), 1);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout();
  QPushButton* send = button(QStringLiteral("Send bug"), 1112, this);
  QPushButton* ok = button(QStringLiteral("OK"), 1, this);
  QPushButton* copy = button(QStringLiteral("Copy to clipboard"), 1108, this);
  send->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(send);
  buttons->addWidget(ok);
  buttons->addWidget(copy);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] {
    chosen_ = action::ok;
    accept();
  });
  connect(copy, &QPushButton::clicked, this, &dlg_error_ex::on_copy);
  connect(send, &QPushButton::clicked, this, &dlg_error_ex::on_send_bug);
}

void dlg_error_ex::on_copy() {
  chosen_ = action::copy;
  tk_copy_to_clipboard2(message_);
  accept();
}

void dlg_error_ex::on_send_bug() {
  chosen_ = action::send_bug;
  const std::string title = wizard_shell::is_initialized() ? tk_w2a(wizard_shell::instance()->title()) : std::string();
  tk_send_bug(title, tk_w2a(message_));
  accept();
}

dlg_error_continue::dlg_error_continue(const std::u16string& message, QWidget* owner)
    : QDialog(owner), message_(message) {
  tk_log(1, "dlg_error_continue::ctor");
  tk_log(1, "dlg_error_continue::on_init");
  setObjectName(QString::number(dialog_id));
  setWindowTitle(error_dialog_caption());
  if (owner != nullptr) setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(error_icon(this));
  auto* right = new QVBoxLayout();
  right->addWidget(message_label(message, this));
  auto* again = new plain_check_box(QStringLiteral("&Do not show this dialog box again"), this);
  again->setObjectName(QStringLiteral("1222"));
  right->addWidget(again);
  top->addLayout(right, 1);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout();
  QPushButton* go_on = button(QStringLiteral("Continue"), 2, this);
  QPushButton* abort = button(QStringLiteral("Abort"), 1, this);
  go_on->setDefault(true);
  go_on->setFocus();
  buttons->addStretch();
  buttons->addWidget(go_on);
  buttons->addWidget(abort);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(again, &QCheckBox::clicked, this, [this, again] {
    do_not_show_ = !do_not_show_;
    again->setChecked(do_not_show_);
  });
  connect(go_on, &QPushButton::clicked, this, &QDialog::reject);
  connect(abort, &QPushButton::clicked, this, &QDialog::accept);
}
