// The settings page (sel_file_page): what the run writes where, and what it does with an existing destination.
#include "wizard/pages/sel_file_page.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "toolkit/tk_error_converter.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/file_dialog.h"
#include "wizard/framework/overwrite_dialog.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"

namespace {

// The overwrite dialog's text, naming the database as the server holds it.
std::u16string exists_text(const std::u16string& name) {
  return u"The destination database '" + tk_shown_name(name) +
         u"' already exists. Select one of the options below. Click 'Help' button for more information.";
}

plain_check_box* option(const QString& text, int id, QWidget* parent) {
  auto* box = new plain_check_box(text, parent);
  box->setObjectName(QString::number(id));
  return box;
}

}  // namespace

sel_file_page::sel_file_page() {
  setTitle(QStringLiteral("Step 3 of 6"));
  setSubTitle(QStringLiteral("Conversion Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral("On this page you can specify the destination name and conversion settings."), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* form = new QFormLayout();
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("1004"));
  name_->setMaxLength(259);
  auto* name_label = new QLabel(QStringLiteral("PostgreSQL &database name:"), this);
  name_label->setBuddy(name_);
  form->addRow(name_label, name_);
  layout->addLayout(form);
  auto* log_label = new QLabel(QStringLiteral("&Logfile (leave blank to disable logging):"), this);
  layout->addWidget(log_label);
  auto* log_row = new QHBoxLayout();
  log_ = new QLineEdit(this);
  log_label->setBuddy(log_);
  log_->setObjectName(QStringLiteral("1005"));
  log_->setMaxLength(259);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  browse->setObjectName(QStringLiteral("1105"));
  // The focus stays here after the file dialog: Return must press Next, the sheet's default, not Browse again.
  browse->setAutoDefault(false);
  log_row->addWidget(log_, 1);
  log_row->addWidget(browse);
  layout->addLayout(log_row);
  auto* group = new QGroupBox(QStringLiteral("Conversion Settings"), this);
  auto* options = new QVBoxLayout(group);
  only_definitions_ = option(QStringLiteral("&Convert table definitions only"), 1228, group);
  skip_indexes_ = option(QStringLiteral("S&kip converting indexes"), 1226, group);
  case_sensitive_ = option(QStringLiteral("&Make names case sensitive"), 1202, group);
  for (plain_check_box* box : {only_definitions_, skip_indexes_, case_sensitive_}) {
    options->addWidget(box);
    connect(box, &QCheckBox::clicked, this, [this, box] { wizard_shell::guarded([this, box] { invert_chbox(box); }); });
  }
  layout->addWidget(group);
  layout->addStretch(1);
  connect(browse, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_browse_log(); }); });
}

bool sel_file_page::page_init() {
  tk_log(1, "sel_file_page::page_init");
  const brevik_convertor* converter = brevik_convertor::instance();
  skip_indexes_->setChecked(converter->settings.skip_indexes);
  only_definitions_->setChecked(converter->settings.only_definitions);
  case_sensitive_->setChecked(converter->settings.case_sensitive);
  if (!converter->logfile().empty()) log_->setText(to_qstring(tk_a2w(converter->logfile())));
  const std::u16string& destination = converter->destination_name();
  const std::u16string& source = converter->source_name();
  if (!destination.empty() || !source.empty()) {
    const tk_file_wname split((destination.empty() ? source : destination).c_str());
    name_->setText(to_qstring(split.fname()));
  }
  return true;
}

void sel_file_page::store_file_info() {
  tk_log(1, "sel_file_page::store_file_info");
  brevik_convertor* converter = brevik_convertor::instance();
  converter->settings.only_definitions = only_definitions_->isChecked();
  converter->settings.skip_indexes = skip_indexes_->isChecked();
  converter->settings.case_sensitive = case_sensitive_->isChecked();
  converter->set_destination_name(from_qstring(name_->text()));
  const std::string log = tk_w2a(from_qstring(log_->text()));
  if (log_is_approved(log)) {
    converter->set_own_logfile(log, tk_converter::own_log_origin::log_field);
  } else {
    converter->keep_logfile_name(log);  // not the log yet: Next asks first
  }
}

bool sel_file_page::log_is_approved(const std::string& name) const {
  if (name.empty() || name == approved_log_) return true;
  // The log already (a loaded profile's): its first line has emptied it, nothing is left to ask about.
  return tk_logger::exists() && tk_logger::instance()->enabled() && tk_logger::instance()->path() == name;
}

bool sel_file_page::log_file_approved() {
  const std::string name = tk_w2a(from_qstring(log_->text()));
  if (log_is_approved(name)) return true;
  // Seen before the check, which creates a missing file.
  const QFileInfo file(log_->text());
  const bool holds_data = file.exists() && file.size() > 0;
  brevik_convertor::instance()->check_own_logfile(name, tk_converter::own_log_origin::log_field);
  if (holds_data && !wizard_shell::question(u"The log file '" + tk_shown_name(from_qstring(log_->text())) +
                                                u"' already exists.\nDo you want to replace it with the run's log?",
                                            true)) {
    log_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  approved_log_ = name;
  return true;
}

int sel_file_page::on_back() {
  // A destination dropped here is left behind by going back as by leaving: the user says so first.
  if (const wizard_shell* shell = sheet(); shell != nullptr && !shell->exit_warning().empty() &&
      !wizard_shell::question(shell->exit_warning() + u"\n\nAre you sure you want to go back?", true)) {
    return page_stay;
  }
  // The destination checked here may change before the next check: another run may have it meanwhile.
  brevik_convertor::instance()->unlock_destination();
  try {
    store_file_info();
  } catch (const tk_exception& error) {
    // Back goes back whatever the log file says; the refusal is logged and the name kept for Next.
    tk_log(3, "%s", std::string(error.what()));
  }
  return page_postgres;
}

void sel_file_page::on_help() { sheet()->display_help(help_topic); }

int sel_file_page::on_next() {
  try {
    if (!log_file_approved()) return page_stay;
    store_file_info();
    brevik_convertor* converter = brevik_convertor::instance();
    const std::u16string name = converter->destination_name();
    if (name.empty()) {
      wizard_shell::message(u"You should enter PostgreSQL database name");
      name_->setFocus(Qt::OtherFocusReason);
      return page_stay;
    }
    // The destination is this wizard's from here to the run's end: another run into it is refused before
    // anything changes.
    bool exists = false;
    const bool go_on = converter->check_dest([this, &exists, converter]() -> std::optional<conversion_mode> {
      exists = true;
      tk_log(2, "PostgreSQL DB exists...");
      overwrite_dlg3 dialog(overwrite_help_topic, exists_text(converter->destination_server_name()),
                            sheet());
      if (ui_gateway::exec_modal(dialog) != QDialog::Accepted) return std::nullopt;
      return dialog.mode();
    });
    if (!exists) tk_log(2, "Creating new PostgreSQL DB...");
    return go_on ? page_neighbour : page_stay;
  } catch (const tk_exception& error) {
    tk_error_converter texts(static_cast<int>(oracle_error_texts_count), oracle_error_texts);
    texts.load_map(pgs_error_texts_count, pgs_error_texts);
    const std::string known = texts.convert(error.code());
    wizard_shell::error(known.empty() ? std::string(error.what()) : known);
    return page_stay;
  }
}

void sel_file_page::on_browse_log() {
  save_file_dialog dialog(this, u"Log Files (.log)|*.log|", u"Select Log File", from_qstring(log_->text()), u"log");
  if (!dialog.run()) return;
  log_->setText(to_qstring(dialog.path()));
  // The dialog asked before it offered an existing file: Next does not ask again.
  approved_log_ = tk_w2a(dialog.path());
}
