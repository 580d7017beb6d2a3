// The two connection pages and the Oracle connection worker.
#include "wizard/pages/connection_pages.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>


#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "oracle/ora_exception.h"
#include "toolkit/tk_error_converter.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_number.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/dlg_animation.h"
#include "wizard/framework/end_process.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"

namespace {

QLineEdit* add_edit(QFormLayout* form, QWidget* parent, const QString& label, int id, bool password = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setMaxLength(259);  // the pages read 259 characters at most
  if (password) edit->setEchoMode(QLineEdit::Password);
  auto* caption = new QLabel(label, parent);
  caption->setBuddy(edit);
  form->addRow(caption, edit);
  return edit;
}

QLabel* note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// The fixed text of a known code of the given table, else the error's own message.
std::string known_text(const tk_exception& error, unsigned count, const tk_error_entry* table) {
  tk_error_converter texts(static_cast<int>(count), table);
  std::string text = texts.convert(error.code());
  return text.empty() ? std::string(error.what()) : text;
}

std::u16string edit_text(const QWidget* page, int id) {
  auto* edit = page->findChild<QLineEdit*>(QString::number(id));
  return edit == nullptr ? std::u16string() : from_qstring(edit->text());
}

void set_edit(QWidget* page, int id, const std::u16string& text) {
  if (auto* edit = page->findChild<QLineEdit*>(QString::number(id)); edit != nullptr) edit->setText(to_qstring(text));
}

}  // namespace

std::int32_t leading_integer(const std::string& text) { return tk_leading_integer(text); }


oracle_settings_page::oracle_settings_page() : tk_thread(false) {
  setTitle(QStringLiteral("Step 1 of 6"));
  setSubTitle(QStringLiteral("Connect to Oracle server"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note(QStringLiteral("If the program has been installed on Oracle server machine, you can leave "
                                        "'Server' editbox empty. It is necessary to specify the port only if it differs "
                                        "from default value 1521."),
                         this));
  auto* form = new QFormLayout();
  add_edit(form, this, QStringLiteral("&Server (IP or network name):"), 1003);
  add_edit(form, this, QStringLiteral("&Database name:"), 1014);
  add_edit(form, this, QStringLiteral("Po&rt:"), 1004);
  add_edit(form, this, QStringLiteral("&Username:"), 1012);
  add_edit(form, this, QStringLiteral("&Password:"), 1013, true);
  layout->addLayout(form);
  layout->addStretch(1);
}

oracle_settings_page::~oracle_settings_page() { shutdown(); }

bool oracle_settings_page::page_init() {
  tk_log(1, "ora_settings_page::page_init");
  const brevik_convertor* converter = brevik_convertor::instance();
  set_edit(this, 1003, converter->oracle_converter_impl::host);
  set_edit(this, 1004, converter->oracle_converter_impl::port);
  set_edit(this, 1014, converter->source_name());
  set_edit(this, 1012, converter->oracle_converter_impl::user);
  set_edit(this, 1013, converter->oracle_converter_impl::password);
  return true;
}

void oracle_settings_page::store_settings() {
  tk_log(2, "oracle_settings_page::store_settings");
  brevik_convertor* converter = brevik_convertor::instance();
  converter->set_source_name(edit_text(this, 1014));
  converter->store_oracle_settings(edit_text(this, 1003), edit_text(this, 1012), edit_text(this, 1013),
                                   edit_text(this, 1004));
}

int oracle_settings_page::on_back() {
  store_settings();
  return page_neighbour;
}

void oracle_settings_page::on_help() { sheet()->display_help(help_topic); }

int oracle_settings_page::on_next() {
  store_settings();
  if (brevik_convertor::instance()->source_name().empty()) {
    wizard_shell::message(u"You should enter Oracle database name");
    return page_stay;
  }
  animation_.connected = false;
  animation_.ended = false;
  dlg_animation dialog(QStringLiteral("Connecting to Oracle data source.\nPlease wait..."), animation_.ended, sheet());
  animation_.dialog = &dialog;
  start();
  ui_gateway::exec_modal(dialog);
  // The worker's last steps need no window; waiting for it here keeps a quick second Next from finding
  // the thread still running.
  set_wait_hook(ui_gateway::wait_hook());
  shutdown();
  return animation_.connected ? page_postgres : page_stay;
}

void oracle_settings_page::animation::operator()() {
  tk_log(2, "oracle_settings_page::animation::operator()");
  connected = false;
  try {
    brevik_convertor* converter = brevik_convertor::instance();
    converter->connect_oracle_server(converter->source_name());
    connected = true;
  } catch (const ora_exception& error) {
    wizard_shell::error(known_text(error, oracle_error_texts_count, oracle_error_texts));
    const unsigned number = error.code() & 0xFFFF;
    if (number == 12500 || number == 12505 || number == 12541 || number == 12545) {
      wizard_shell::instance()->display_help(connection_help_topic);
    }
  } catch (const tk_final_exception&) {
    // The handler's stop after Abort or a level-1 error: the connection just failed.
  } catch (const tk_exception& error) {
    try {
      error_handler::instance()->handle(error, false);
    } catch (const tk_final_exception&) {
    }
  } catch (const std::exception& error) {
    wizard_shell::error(std::string(error.what()));
    wizard_end_process(-1);
  }
  ended.store(true, std::memory_order_release);
  QPointer<dlg_animation> target = dialog;
  ui_gateway::post([target] {
    if (!target.isNull()) target->finish();
  });
}

pgs_settings_page::pgs_settings_page() {
  setTitle(QStringLiteral("Step 2 of 6"));
  setSubTitle(QStringLiteral("Connect to PostgreSQL server"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note(QStringLiteral("Provide necessary information to establish connection with PostgreSQL server."), this));
  auto* access = new QGroupBox(QStringLiteral(" Access mode "), this);
  auto* access_layout = new QHBoxLayout(access);
  auto* local = new QRadioButton(QStringLiteral("&Local"), access);
  local->setObjectName(QStringLiteral("1329"));
  auto* remote = new QRadioButton(QStringLiteral("&Remote"), access);
  remote->setObjectName(QStringLiteral("1330"));
  access_layout->addWidget(local);
  access_layout->addWidget(remote);
  access_layout->addStretch(1);
  auto* authorization = new QGroupBox(QStringLiteral(" Authorization settings "), this);
  auto* authorization_form = new QFormLayout(authorization);
  add_edit(authorization_form, authorization, QStringLiteral("&User name:"), 1012);
  add_edit(authorization_form, authorization, QStringLiteral("User pa&ssword:"), 1013, true);
  auto* remote_group = new QGroupBox(QStringLiteral(" Remote settings "), this);
  auto* remote_form = new QFormLayout(remote_group);
  add_edit(remote_form, remote_group, QStringLiteral("H&ost:"), 1014);
  remote_form->addRow(QString(), note(QStringLiteral("(it could be network name or IP address)"), remote_group));
  add_edit(remote_form, remote_group, QStringLiteral("&Port number:"), 1015);
  remote_form->addRow(QString(), note(QStringLiteral("(default port is 5432)"), remote_group));
  layout->addWidget(access);
  layout->addWidget(authorization);
  layout->addWidget(remote_group);
  layout->addStretch(1);
  connect(local, &QRadioButton::clicked, this, [this] { wizard_shell::guarded([this] { on_local(); }); });
  connect(remote, &QRadioButton::clicked, this, [this] { wizard_shell::guarded([this] { on_remote(); }); });
}

bool pgs_settings_page::page_init() {
  tk_log(1, "pgs_settings_page_impl<t_converter>::page_init");
  const brevik_convertor* converter = brevik_convertor::instance();
  set_edit(this, 1012, tk_a2w(converter->pgs_converter_impl::user));
  set_edit(this, 1013, tk_a2w(converter->pgs_converter_impl::password));
  const bool local = converter->pgs_converter_impl::host.empty();
  control<QRadioButton>(local ? 1329 : 1330)->setChecked(true);
  control(1014)->setEnabled(!local);
  control(1015)->setEnabled(!local);
  if (!local) {
    set_edit(this, 1014, tk_a2w(converter->pgs_converter_impl::host));
    set_edit(this, 1015, tk_a2w(std::to_string(converter->pgs_converter_impl::port)));
  }
  return true;
}

void pgs_settings_page::on_local() {
  enable_ctrl(1014, false);
  enable_ctrl(1015, false);
}

void pgs_settings_page::on_remote() {
  enable_ctrl(1014, true);
  enable_ctrl(1015, true);
}

void pgs_settings_page::store_settings() {
  const bool remote = control<QRadioButton>(1330)->isChecked();
  const std::string host = remote ? tk_w2a(edit_text(this, 1014)) : std::string();
  const std::int32_t port = remote ? leading_integer(tk_w2a(edit_text(this, 1015))) : 0;
  brevik_convertor::instance()->store_pgs_settings(host, tk_w2a(edit_text(this, 1012)), tk_w2a(edit_text(this, 1013)),
                                                   port);
}

int pgs_settings_page::on_back() {
  store_settings();
  return page_neighbour;
}

void pgs_settings_page::on_help() { sheet()->display_help(help_topic); }

int pgs_settings_page::on_next() {
  tk_log(1, "pgs_settings_page_impl<>::on_next");
  try {
    store_settings();
    brevik_convertor::instance()->connect_pgs_server();
  } catch (const tk_exception& error) {
    wizard_shell::error(known_text(error, pgs_error_texts_count, pgs_error_texts));
    return page_stay;
  }
  return page_neighbour;
}
