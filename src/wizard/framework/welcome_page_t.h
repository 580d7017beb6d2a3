// The welcome page every wizard of this kind has: its title and text, Load Settings and the maker's link.
// T is the converter class (load_profile of a path).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "wizard/framework/file_dialog.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

template <class T, sheet_page_id IDD = page_welcome>
class welcome_page_t : public wizard_page<IDD, button_next, flags_exterior_with_help> {
 public:
  // The link's caption and address are the program's; the extension of its profiles is set by the program.
  welcome_page_t(const QString& title, const QString& text, const QString& link_caption, const QString& link_address)
      : link_caption_(link_caption), link_address_(link_address) {
    auto* layout = new QVBoxLayout(this);
    heading_ = new QLabel(title, this);
    heading_->setObjectName(QStringLiteral("1337"));
    heading_->setWordWrap(true);
    auto* body = new QLabel(text, this);
    body->setWordWrap(true);
    auto* load = new QPushButton(QStringLiteral("&Load Settings..."), this);
    load->setObjectName(QStringLiteral("1115"));
    load->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The page opens with the focus here: Return must still press Next, the sheet's default button.
    load->setAutoDefault(false);
    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("1320"));
    layout->addWidget(heading_);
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
    this->set_title_font(heading_);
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
    const bool chosen = dialog.run();
    // The profile's tables and queries are its whole choice: a second profile does not add to the first's.
    if (chosen) T::instance()->load_profile(dialog.path(), T::profile_selection::replace);
    after_load(chosen);
  }
  // After a Load Settings attempt (loaded: a profile was chosen and applied); nothing here.
  virtual void after_load(bool loaded) { static_cast<void>(loaded); }

 private:
  QLabel* heading_ = nullptr;
  QLabel* link_ = nullptr;
  QString link_caption_;
  QString link_address_;
  bool link_attached_ = false;
  std::u16string extension_;
};
