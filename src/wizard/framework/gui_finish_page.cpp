// The finish page: the result or the run's messages, and the focus handed on to Finish.
#include "wizard/framework/gui_finish_page.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizard>

#include <cstdint>
#include <vector>

#include "toolkit/tk_strings.h"

gui_finish_page::gui_finish_page(const std::u16string& success_text, const std::u16string& error_text)
    : success_(success_text), error_(error_text) {
  tk_log(2, "gui_finish_page::ctor");
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(QStringLiteral("Conversion is Completed"), this);
  heading_->setObjectName(QStringLiteral("1313"));
  result_ = new QLabel(this);
  result_->setObjectName(QStringLiteral("1314"));
  result_->setWordWrap(true);
  messages_ = new QPlainTextEdit(this);
  messages_->setObjectName(QStringLiteral("1016"));
  messages_->hide();
  messages_->installEventFilter(this);
  save_ = new QPushButton(QStringLiteral("&Save Settings..."), this);
  save_->setObjectName(QStringLiteral("1116"));
  save_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(heading_);
  layout->addSpacing(12);
  layout->addWidget(result_);
  layout->addWidget(messages_, 1);
  layout->addStretch(0);
  layout->addWidget(save_);
}

bool gui_finish_page::page_init() {
  tk_log(2, "gui_finish_page::page_init");
  set_title_font(heading_);
  if (wizard_shell* shell = sheet(); shell != nullptr) {
    for (auto which : {QWizard::CancelButton, QWizard::HelpButton}) {
      QAbstractButton* button = shell->button(which);
      tk_log(2, "wizard_shell::enable_button(%08X)", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(button)));
      button->setEnabled(false);
    }
  }
  const std::vector<std::string> empty;
  const auto& list = sheet() != nullptr ? sheet()->run_messages() : empty;
  if (list.empty()) {
    tk_log(2, "Display success-message");
    result_->setText(to_qstring(success_));
    return true;
  }
  tk_log(2, "Display errors");
  result_->setText(to_qstring(error_));
  messages_->show();
  messages_->clear();
  QString text;
  for (const std::string& message : list) {
    std::string line = message;
    for (char& c : line) {
      if (c == '\n') c = ' ';
    }
    text += to_qstring(tk_from_utf8(line)) + QStringLiteral("\n\n");
  }
  messages_->setPlainText(text);
  messages_->setReadOnly(true);
  return true;
}

void gui_finish_page::on_eb_focus() {
  tk_log(1, "gui_finish_page::on_eb_focus");
  if (!first_focus_) return;
  first_focus_ = false;
  QTextCursor cursor = messages_->textCursor();
  cursor.clearSelection();
  messages_->setTextCursor(cursor);
  messages_->ensureCursorVisible();
  if (wizard_shell* shell = sheet(); shell != nullptr) shell->button(QWizard::FinishButton)->setFocus();
}

bool gui_finish_page::eventFilter(QObject* watched, QEvent* event) {
  if (watched == messages_ && event->type() == QEvent::FocusIn) on_eb_focus();
  return wizard_page_base::eventFilter(watched, event);
}
