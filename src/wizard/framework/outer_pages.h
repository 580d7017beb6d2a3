// The outer pages every wizard of this kind has: the welcome page with Load Settings and the maker's link,
// and the finish page with the run's result, its messages and Save Settings. T is the converter class
// (load_profile and store_profile of a path).
#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizard>

#include <string>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/file_dialog.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

// "Profile Files (.qel)|*.qel|All Files (*.*)|*.*|" for the extension "qel".
std::u16string profile_filter(const std::u16string& extension);

template <class T, sheet_page_id IDD>
class welcome_page_t : public wizard_page<IDD, button_next, flags_exterior_with_help> {
 public:
  // The link's caption and address are the program's; the extension of its profiles is set by the program.
  welcome_page_t(const QString& title, const QString& text, const QString& link_caption, const QString& link_address)
      : link_caption_(link_caption), link_address_(link_address) {
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("1337"));
    heading->setWordWrap(true);
    auto* body = new QLabel(text, this);
    body->setWordWrap(true);
    auto* load = new QPushButton(QStringLiteral("&Load Settings..."), this);
    load->setObjectName(QStringLiteral("1115"));
    load->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("1320"));
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(body);
    layout->addSpacing(18);
    layout->addWidget(load);
    layout->addStretch(1);
    layout->addWidget(link_);
    QObject::connect(load, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_load(); }); });
  }

  void set_profile_extension(const std::u16string& extension) { extension_ = extension; }
  const std::u16string& profile_extension() const noexcept { return extension_; }

  bool page_init() override {
    this->set_title_font(1337);
    if (!link_attached_) {
      // The link is made at the first activation; a click opens the address with the desktop's handler.
      link_->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(link_address_.toHtmlEscaped(), link_caption_.toHtmlEscaped()));
      link_->setTextFormat(Qt::RichText);
      link_->setOpenExternalLinks(true);
      link_attached_ = true;
    }
    return true;
  }

  void on_load() {
    const std::u16string filter = profile_filter(extension_);
    tk_log(1, "welcome_page_t::on_load(%s)", filter);
    if (extension_.size() < 3 || extension_.size() > 4) throw tk_mail_assertion(tk_checks::welcome_page_extension_length);
    open_file_dialog dialog(this, filter, u"Select Profile File", u"");
    if (dialog.run()) T::instance()->load_profile(dialog.path());
    after_load();
  }
  // After a Load Settings attempt; nothing here.
  virtual void after_load() {}

 private:
  QLabel* link_ = nullptr;
  QString link_caption_;
  QString link_address_;
  bool link_attached_ = false;
  std::u16string extension_;
};

template <sheet_page_id IDD>
class gui_finish_page : public wizard_page<IDD, button_finish, flag_hide_header> {
 public:
  gui_finish_page(const std::u16string& success_text, const std::u16string& error_text)
      : success_(success_text), error_(error_text) {
    tk_log(2, "gui_finish_page::ctor");
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Conversion is Completed"), this);
    heading->setObjectName(QStringLiteral("1313"));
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
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(result_);
    layout->addWidget(messages_, 1);
    layout->addStretch(0);
    layout->addWidget(save_);
  }

  bool page_init() override {
    tk_log(2, "gui_finish_page::page_init");
    this->set_title_font(1313);
    if (wizard_shell* shell = this->sheet(); shell != nullptr) {
      for (auto which : {QWizard::CancelButton, QWizard::HelpButton}) {
        QAbstractButton* button = shell->button(which);
        tk_log(2, "wizard_shell::enable_button(%08X)", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(button)));
        button->setEnabled(false);
      }
    }
    const std::vector<std::string> empty;
    const auto& list = this->sheet() != nullptr ? this->sheet()->run_messages() : empty;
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

  // The first time the message box gets the focus, the focus moves on to Finish, so Enter ends the wizard.
  void on_eb_focus() {
    tk_log(1, "gui_finish_page::on_eb_focus");
    if (!first_focus_) return;
    first_focus_ = false;
    QTextCursor cursor = messages_->textCursor();
    cursor.clearSelection();
    messages_->setTextCursor(cursor);
    messages_->ensureCursorVisible();
    if (wizard_shell* shell = this->sheet(); shell != nullptr) shell->button(QWizard::FinishButton)->setFocus();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == messages_ && event->type() == QEvent::FocusIn) on_eb_focus();
    return wizard_page_base::eventFilter(watched, event);
  }

  QPushButton* save_button() const { return save_; }

 private:
  std::u16string success_;
  std::u16string error_;
  bool first_focus_ = true;
  QLabel* result_ = nullptr;
  QPlainTextEdit* messages_ = nullptr;
  QPushButton* save_ = nullptr;
};

template <class T, sheet_page_id IDD>
class gui_finish_page_t : public gui_finish_page<IDD> {
 public:
  gui_finish_page_t(const std::u16string& success_text, const std::u16string& error_text)
      : gui_finish_page<IDD>(success_text, error_text) {
    QObject::connect(this->save_button(), &QPushButton::clicked, this,
                     [this] { wizard_shell::guarded([this] { on_store(); }); });
  }

  void set_profile_extension(const std::u16string& extension) { extension_ = extension; }

  void on_store() {
    const std::u16string filter = profile_filter(extension_);
    tk_log(1, "gui_finish_page_t::on_store(%s)", filter);
    if (extension_.size() < 3 || extension_.size() > 4) throw tk_mail_assertion(tk_checks::finish_page_extension_length);
    save_file_dialog dialog(this, filter, u"Select Profile File", u"", extension_);
    if (dialog.run()) T::instance()->store_profile(dialog.path());
  }

 private:
  std::u16string extension_ = u"*";
};
