// The PostgreSQL page: the access mode, the logon, and the connection on Next.
#include "wizard/pages/pgs_settings_page.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "converter/brevik_convertor.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_number.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/connection_fields.h"

std::int32_t leading_integer(const std::string& text) { return tk_leading_integer(text); }

pgs_settings_page::pgs_settings_page() {
  setTitle(QStringLiteral("Step 2 of 6"));
  setSubTitle(QStringLiteral("Connect to PostgreSQL server"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note(QStringLiteral("Provide necessary information to establish connection with PostgreSQL server."), this));
  auto* access = new QGroupBox(QStringLiteral(" Access mode "), this);
  auto* access_layout = new QHBoxLayout(access);
  local_ = new QRadioButton(QStringLiteral("&Local"), access);
  local_->setObjectName(QStringLiteral("1329"));
  remote_ = new QRadioButton(QStringLiteral("&Remote"), access);
  remote_->setObjectName(QStringLiteral("1330"));
  access_layout->addWidget(local_);
  access_layout->addWidget(remote_);
  access_layout->addStretch(1);
  auto* authorization = new QGroupBox(QStringLiteral(" Authorization settings "), this);
  auto* authorization_form = new QFormLayout(authorization);
  user_ = add_edit(authorization_form, authorization, QStringLiteral("&User name:"), 1012);
  password_ = add_edit(authorization_form, authorization, QStringLiteral("User pa&ssword:"), 1013, true);
  auto* remote_group = new QGroupBox(QStringLiteral(" Remote settings "), this);
  auto* remote_form = new QFormLayout(remote_group);
  host_ = add_edit(remote_form, remote_group, QStringLiteral("H&ost:"), 1014);
  remote_form->addRow(QString(), note(QStringLiteral("(it could be network name or IP address)"), remote_group));
  port_ = add_edit(remote_form, remote_group, QStringLiteral("&Port number:"), 1015);
  remote_form->addRow(QString(), note(QStringLiteral("(default port is 5432)"), remote_group));
  align_label_columns({authorization_form, remote_form});
  layout->addWidget(access);
  layout->addWidget(authorization);
  layout->addWidget(remote_group);
  layout->addStretch(1);
  // Empty but for the connection's wait: it holds its two lines' room, so showing it moves nothing.
  connecting_ = new QLabel(this);
  connecting_->setObjectName(QStringLiteral("connecting"));
  connecting_->setMinimumHeight(2 * connecting_->fontMetrics().lineSpacing());
  layout->addWidget(connecting_);
  connect(local_, &QRadioButton::clicked, this, [this] { wizard_shell::guarded([this] { on_local(); }); });
  connect(remote_, &QRadioButton::clicked, this, [this] { wizard_shell::guarded([this] { on_remote(); }); });
}

bool pgs_settings_page::page_init() {
  tk_log(1, "pgs_settings_page_impl<t_converter>::page_init");
  const brevik_convertor* converter = brevik_convertor::instance();
  set_edit(*user_, tk_a2w(converter->pgs_converter_impl::user));
  set_edit(*password_, tk_a2w(converter->pgs_converter_impl::password));
  const bool local = converter->pgs_converter_impl::host.empty();
  (local ? local_ : remote_)->setChecked(true);
  host_->setEnabled(!local);
  port_->setEnabled(!local);
  if (!local) {
    set_edit(*host_, tk_a2w(converter->pgs_converter_impl::host));
    set_edit(*port_, tk_a2w(std::to_string(converter->pgs_converter_impl::port)));
  }
  return true;
}

void pgs_settings_page::on_local() {
  enable_ctrl(host_, false);
  enable_ctrl(port_, false);
}

void pgs_settings_page::on_remote() {
  enable_ctrl(host_, true);
  enable_ctrl(port_, true);
}

void pgs_settings_page::store_settings() {
  const bool remote = remote_->isChecked();
  const std::string host = remote ? tk_w2a(edit_text(*host_)) : std::string();
  const std::int32_t port = remote ? leading_integer(tk_w2a(edit_text(*port_))) : 0;
  brevik_convertor::instance()->store_pgs_settings(host, tk_w2a(edit_text(*user_)), tk_w2a(edit_text(*password_)), port);
}

int pgs_settings_page::on_back() {
  store_settings();
  return page_neighbour;
}

void pgs_settings_page::on_help() { sheet()->display_help(help_topic); }

namespace {

// While the connection runs on the GUI thread, which paints nothing meanwhile: the page says so and the pointer
// waits, both shown before the wait begins and taken back however it ends.
class connecting_notice {
 public:
  explicit connecting_notice(QLabel& label) : label_(label) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    label_.setText(QStringLiteral("Connecting to PostgreSQL server.\nPlease wait..."));
    label_.repaint();
  }
  ~connecting_notice() {
    label_.clear();
    QGuiApplication::restoreOverrideCursor();
  }
  connecting_notice(const connecting_notice&) = delete;
  connecting_notice& operator=(const connecting_notice&) = delete;

 private:
  QLabel& label_;
};

}  // namespace

int pgs_settings_page::on_next() {
  tk_log(1, "pgs_settings_page_impl<>::on_next");
  try {
    store_settings();
    connecting_notice notice(*connecting_);
    brevik_convertor::instance()->connect_pgs_server();
  } catch (const tk_exception& error) {
    wizard_shell::error(pgs_logon_text(error));
    return page_stay;
  }
  return page_neighbour;
}
