// The settings page: what the run writes where, and what it does with an existing destination.
#include "wizard/pages/settings_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "postgres/pgs_engine.h"
#include "toolkit/tk_error_converter.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/file_dialog.h"
#include "wizard/framework/overwrite_dialog.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"

namespace {

constexpr auto exists_text =
    u"The destination database already exists. Select one of the\noptions below. Click 'Help' button for more information.";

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
  auto* name = new QLineEdit(this);
  name->setObjectName(QStringLiteral("1004"));
  name->setMaxLength(259);
  form->addRow(QStringLiteral("PostgreSQL database name:"), name);
  layout->addLayout(form);
  auto* log_label = new QLabel(QStringLiteral("&Logfile (leave blank to disable logging):"), this);
  layout->addWidget(log_label);
  auto* log_row = new QHBoxLayout();
  auto* log = new QLineEdit(this);
  log_label->setBuddy(log);
  log->setObjectName(QStringLiteral("1005"));
  log->setMaxLength(259);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  browse->setObjectName(QStringLiteral("1105"));
  log_row->addWidget(log, 1);
  log_row->addWidget(browse);
  layout->addLayout(log_row);
  auto* group = new QGroupBox(QStringLiteral("Conversion Settings"), this);
  auto* options = new QVBoxLayout(group);
  for (auto* box : {option(QStringLiteral("&Convert table definitions only"), 1228, group),
                    option(QStringLiteral("S&kip converting indexes"), 1226, group),
                    option(QStringLiteral("&Make names case sensitive"), 1202, group)}) {
    options->addWidget(box);
    const int id = box->objectName().toInt();
    connect(box, &QCheckBox::clicked, this, [this, id] { wizard_shell::guarded([this, id] { invert_chbox(id); }); });
  }
  layout->addWidget(group);
  layout->addStretch(1);
  connect(browse, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_browse_log(); }); });
}

bool sel_file_page::page_init() {
  tk_log(1, "sel_file_page::page_init");
  const brevik_convertor* converter = brevik_convertor::instance();
  control<QCheckBox>(1226)->setChecked(converter->skip_indexes);
  control<QCheckBox>(1228)->setChecked(converter->only_definitions);
  control<QCheckBox>(1202)->setChecked(converter->b_case_sens);
  if (!converter->logfile().empty()) control<QLineEdit>(1005)->setText(to_qstring(tk_a2w(converter->logfile())));
  const std::u16string& destination = converter->destination_name();
  const std::u16string& source = converter->source_name();
  if (!destination.empty() || !source.empty()) {
    const tk_file_wname split((destination.empty() ? source : destination).c_str());
    control<QLineEdit>(1004)->setText(to_qstring(split.fname()));
  }
  return true;
}

void sel_file_page::store_file_info() {
  tk_log(1, "sel_file_page::store_file_info");
  brevik_convertor* converter = brevik_convertor::instance();
  converter->only_definitions = control<QCheckBox>(1228)->isChecked();
  converter->skip_indexes = control<QCheckBox>(1226)->isChecked();
  converter->b_case_sens = control<QCheckBox>(1202)->isChecked();
  converter->set_destination_name(from_qstring(control<QLineEdit>(1004)->text()));
  converter->set_logfile(tk_w2a(from_qstring(control<QLineEdit>(1005)->text())));
}

int sel_file_page::on_back() {
  // The destination checked here may change before the next check: another run may have it meanwhile.
  brevik_convertor::instance()->pgs_session.unlock_destination();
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
    store_file_info();
    brevik_convertor* converter = brevik_convertor::instance();
    const std::u16string name = converter->destination_name();
    if (name.empty()) {
      wizard_shell::message(u"You should enter PostgreSQL database name");
      return page_stay;
    }
    // The case rule reaches the session before the destination is tested or dropped, and the destination
    // is this wizard's from here to the run's end: another run into it is refused before anything changes.
    converter->pgs_session.b_case_sens = converter->b_case_sens;
    converter->lock_destination();
    if (!converter->pgs_session.is_db_exist(name)) {
      tk_log(2, "Creating new PostgreSQL DB...");
      return page_neighbour;
    }
    tk_log(2, "PostgreSQL DB exists...");
    overwrite_dlg3 dialog(overwrite_help_topic, exists_text, sheet());
    if (ui_gateway::exec_modal(dialog) != QDialog::Accepted) return page_stay;
    if (dialog.mode() == conversion_mode::overwrite_database) converter->pgs_session.delete_db(name);
    converter->set_mode(dialog.mode());
    return page_neighbour;
  } catch (const tk_exception& error) {
    tk_error_converter texts(static_cast<int>(oracle_error_texts_count), oracle_error_texts);
    texts.load_map(pgs_error_texts_count, pgs_error_texts);
    const std::string known = texts.convert(error.code());
    wizard_shell::error(known.empty() ? std::string(error.what()) : known);
    return page_stay;
  }
}

void sel_file_page::on_browse_log() {
  auto* edit = control<QLineEdit>(1005);
  open_file_dialog dialog(this, u"Log Files (.log)|*.log|All Files (*.*)|*.*|", u"Select Log File",
                          from_qstring(edit->text()));
  if (dialog.run()) edit->setText(to_qstring(dialog.path()));
}
