// The Oracle page and its connection worker.
#include "wizard/pages/oracle_settings_page.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "converter/oracle_converter_impl.h"
#include "toolkit/tk_logger.h"
#include "wizard/framework/dlg_animation.h"
#include "wizard/framework/end_process.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/connection_fields.h"

namespace {

QString connecting_text() { return QStringLiteral("Connecting to Oracle data source.\nPlease wait..."); }

}  // namespace

oracle_settings_page::oracle_settings_page() : tk_thread(false) {
  setTitle(QStringLiteral("Step 1 of 6"));
  setSubTitle(QStringLiteral("Connect to Oracle server"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note(QStringLiteral("If the program has been installed on Oracle server machine, you can leave "
                                        "'Server' editbox empty. It is necessary to specify the port only if it differs "
                                        "from default value 1521."),
                         this));
  auto* form = new QFormLayout();
  host_ = add_edit(form, this, QStringLiteral("&Server (IP or network name):"), 1003);
  database_ = add_edit(form, this, QStringLiteral("&Database name:"), 1014);
  port_ = add_edit(form, this, QStringLiteral("Po&rt:"), 1004);
  user_ = add_edit(form, this, QStringLiteral("&Username:"), 1012);
  password_ = add_edit(form, this, QStringLiteral("&Password:"), 1013, true);
  layout->addLayout(form);
  layout->addStretch(1);
}

oracle_settings_page::~oracle_settings_page() { shutdown(); }

bool oracle_settings_page::page_init() {
  tk_log(1, "ora_settings_page::page_init");
  const brevik_convertor* converter = brevik_convertor::instance();
  set_edit(*host_, converter->oracle_converter_impl::host);
  set_edit(*port_, converter->oracle_converter_impl::port);
  set_edit(*database_, converter->source_name());
  set_edit(*user_, converter->oracle_converter_impl::user);
  set_edit(*password_, converter->oracle_converter_impl::password);
  // A loaded profile's password that could not be opened (Load Settings said so) is to be typed here.
  if (!converter->oracle_converter_impl::password_problem.empty()) password_->setFocus(Qt::OtherFocusReason);
  return true;
}

void oracle_settings_page::store_settings() {
  tk_log(2, "oracle_settings_page::store_settings");
  brevik_convertor* converter = brevik_convertor::instance();
  converter->set_source_name(edit_text(*database_));
  converter->store_oracle_settings(edit_text(*host_), edit_text(*user_), edit_text(*password_), edit_text(*port_));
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
    // The field to fill, rather than the one the box hands the focus back to.
    database_->setFocus(Qt::OtherFocusReason);
    return page_stay;
  }
  if (!end_cancelled_attempt()) {
    last_field_.restore();
    return page_stay;
  }
  animation_.connected = false;
  animation_.ended = false;
  animation_.abandoned = false;
  dlg_animation dialog(connecting_text(), animation_.ended, sheet(), true);
  animation_.dialog = &dialog;
  start();
  ui_gateway::exec_modal(dialog);
  if (!animation_.ended.load(std::memory_order_acquire)) {
    // Cancel, Escape or the close box: the wait ends now; the logon runs on alone and its outcome is dropped.
    tk_log(3, "Connecting to the Oracle server was cancelled");
    animation_.abandoned = true;
    last_field_.restore();
    return page_stay;
  }
  // The worker's last steps need no window; waiting for it here keeps a quick second Next from finding
  // the thread still running.
  set_wait_hook(ui_gateway::wait_hook());
  shutdown();
  if (animation_.connected) return page_postgres;
  // After the error box (and the help beside it) the user goes on typing where they were.
  last_field_.restore();
  return page_stay;
}

bool oracle_settings_page::end_cancelled_attempt() {
  if (running()) {
    dlg_animation dialog(connecting_text(), animation_.ended, sheet(), true);
    ui_gateway::exec_modal(dialog);  // closes itself once the attempt has ended
    if (!animation_.ended.load(std::memory_order_acquire)) return false;
  }
  set_wait_hook(ui_gateway::wait_hook());
  shutdown();
  return true;
}

void oracle_settings_page::animation::operator()() {
  tk_log(2, "oracle_settings_page::animation::operator()");
  connected = false;
  const QPointer<dlg_animation> target = dialog;
  // The connecting window goes before a box comes: the box then opens on the page, with the keyboard, and
  // hands the focus back to the field that had it.
  const auto close_animation = [this, target] {
    ended.store(true, std::memory_order_release);
    ui_gateway::send([target] {
      if (!target.isNull()) target->finish();
    });
  };
  try {
    brevik_convertor* converter = brevik_convertor::instance();
    converter->connect_oracle_server(converter->source_name());
    connected = true;
  } catch (const tk_final_exception&) {
    // The handler's stop after Abort or a level-1 error: the connection just failed.
  } catch (const tk_exception& error) {
    close_animation();
    if (abandoned) {
      tk_log(2, "The failure of a cancelled connection to the Oracle server is dropped: %s", std::string(error.what()));
    } else if (const int number = oracle_error_number(error)) {
      wizard_shell::error(oracle_logon_text(error));
      if (number == 12500 || number == 12505 || number == 12541 || number == 12545) {
        wizard_shell::instance()->display_help_beside(connection_help_topic);
      }
    } else {
      try {
        error_handler::instance()->handle(error, false);
      } catch (const tk_final_exception&) {
      }
    }
  } catch (const std::exception& error) {
    close_animation();
    wizard_shell::error(std::string(error.what()));
    wizard_end_process(-1);
  }
  ended.store(true, std::memory_order_release);
  ui_gateway::post([target] {
    if (!target.isNull()) target->finish();
  });
}

