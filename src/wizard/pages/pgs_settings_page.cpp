// The PostgreSQL page: the access mode, the logon, and the connection on Next, made on a worker.
#include "wizard/pages/pgs_settings_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <vector>

#include "converter/brevik_convertor.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_number.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/dlg_animation.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/connection_fields.h"
#include "wizard/pages/pgs_connect_attempt.h"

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
  connect(local_, &QRadioButton::clicked, this, [this] { wizard_shell::guarded([this] { on_local(); }); });
  connect(remote_, &QRadioButton::clicked, this, [this] { wizard_shell::guarded([this] { on_remote(); }); });
}

pgs_settings_page::~pgs_settings_page() { attempts_.clear(); }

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
  // A loaded profile's password that could not be opened (Load Settings said so) is to be typed here.
  if (!converter->pgs_converter_impl::password_problem.empty()) password_->setFocus(Qt::OtherFocusReason);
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

int pgs_settings_page::on_next() {
  tk_log(1, "pgs_settings_page_impl<>::on_next");
  store_settings();
  // Attempts cancelled earlier whose threads have ended are let go.
  std::erase_if(attempts_, [](const std::unique_ptr<pgs_connect_attempt>& attempt) { return attempt->ended(); });
  auto attempt = std::make_unique<pgs_connect_attempt>(session_turn_, brevik_convertor::instance()->logon_settings());
  dlg_animation dialog(QStringLiteral("Connecting to PostgreSQL server.\nPlease wait..."), attempt->ended_flag(),
                       sheet(), true);
  dialog.setObjectName(QString::fromLatin1(connecting_window_name));
  attempt->set_dialog(&dialog);
  attempt->start();
  ui_gateway::exec_modal(dialog);
  if (!attempt->ended()) {
    // Cancel, Escape or the close box: the wait ends now; the attempt finishes alone and its result is dropped.
    tk_log(3, "Connecting to the PostgreSQL server was cancelled");
    attempt->abandon();
    attempts_.push_back(std::move(attempt));
    last_field_.restore();
    return page_stay;
  }
  attempt->shutdown();
  if (attempt->connected()) return page_neighbour;
  wizard_shell::error(attempt->error_text());
  last_field_.restore();
  return page_stay;
}
