// The progress page: the run on its worker, the bar and the current table on each tick, the switch to the
// finish page, and a close during the run that stops the run before the sheet goes.
#include "wizard/pages/progress_page.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "converter/brevik_convertor.h"
#include "converter/run_outcome.h"
#include "toolkit/tk_checks.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"

namespace {

constexpr std::size_t max_label_units = 255;

}  // namespace

std::uint64_t progress_percent(std::uint32_t tables, std::uint32_t table_index, std::uint32_t records,
                               std::uint32_t record_index) {
  if (tables == 0) return 0;
  std::uint64_t percent = std::uint64_t{table_index} * 100 / tables;
  // A table's rows may pass its count (the source changed after it was counted): its share stays its own.
  if (records != 0) percent += std::uint64_t{std::min(record_index, records)} * 100 / records / tables;
  return percent;
}

int progress_bar_value(std::uint64_t percent) { return static_cast<int>(std::min<std::uint64_t>(percent, 100)); }

bool run_in_progress(const wizard_shell* sheet) {
  if (sheet == nullptr) return false;
  const auto* page = dynamic_cast<const progress_page*>(sheet->find_page(page_progress));
  return page != nullptr && page->running();
}

progress_page::progress_page() : tk_thread(false) {
  tk_log(1, "progress_page::ctor");
  setTitle(QStringLiteral("Step 6 of 6"));
  setSubTitle(QStringLiteral("Database conversion is in progress"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral("Database conversion is in progress. Please wait until wizard completes\n"
                                          "migrating your Oracle database to PostgreSQL server."),
                           this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("1016"));
  log_->setReadOnly(true);
  log_->setProperty(wizard_shell::log_limit_property, log_limit);
  // The run names its table before it writes the table's first line: the label follows each line, so it never
  // names a table behind the list (the timer alone lags when lines come fast).
  connect(log_, &QPlainTextEdit::textChanged, this, [this] { show_current_table(); });
  layout->addWidget(log_, 1);
  table_ = new QLabel(this);
  table_->setObjectName(QStringLiteral("1323"));
  layout->addWidget(table_);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("1321"));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  layout->addWidget(bar_);
}

progress_page::~progress_page() {
  // A run still going (the program closes some other way) is stopped and waited for, never left behind.
  set_wait_hook(ui_gateway::wait_hook());
  shutdown();
  log_run_end();
}

void progress_page::log_run_end() {
  if (!run_started_ || !brevik_convertor::exists() || !tk_logger::exists()) return;
  // The run has ended (its thread is done): its outcome says how. The logger writes the line last.
  tk_logger::instance()->set_final_line(run_end_line(brevik_convertor::instance()->outcome()));
}

tk_thread_functor* progress_page::create_functor() { return brevik_convertor::instance(); }

bool progress_page::page_init() {
  tk_log(2, "progress_page::page_init");
  // Back, Next and Finish stay off for the whole run; Cancel and Help stay.
  set_wizard_buttons(buttons_none);
  bar_->setValue(0);
  log_->clear();
  log_->setReadOnly(true);
  table_->clear();
  holding_ = false;
  // A flag left from an earlier run would send the first tick to the finish page.
  brevik_convertor::instance()->set_done(false);
  // Should the process end during the run (an internal error), the log still says that an error ended it.
  run_started_ = true;
  if (tk_logger::exists()) {
    run_outcome ended;
    ended.end = run_end::internal_error;
    tk_logger::instance()->set_final_line(run_end_line(ended));
  }
  // The run starts the sheet's timer itself and sets the done flag however it ends.
  start();
  return true;
}

void progress_page::on_help() {
  if (wizard_shell* shell = sheet(); shell != nullptr) shell->display_help();
}

void progress_page::on_timer() {
  tk_log(1, "progress_page::on_timer");
  if (!brevik_convertor::exists()) throw tk_mail_assertion(tk_checks::progress_timer_without_converter);
  const brevik_convertor& run = *brevik_convertor::instance();
  // The done flag first: a run seen done has published every counter and message before it.
  const bool done = run.done();
  const std::uint64_t percent =
      progress_percent(run.tables.load(), run.table_index.load(), run.records.load(), run.record_index.load());
  tk_log(1, "Got progress: %d", static_cast<long long>(percent));
  bar_->setValue(progress_bar_value(percent));

  if (done && !holding_) {
    if (wizard_shell* shell = sheet(); shell != nullptr) shell->kill_timer();
    log_run_end();
    go_to(page_finish);
  }

  show_current_table();
}

void progress_page::show_current_table() {
  if (!brevik_convertor::exists()) return;
  const std::u16string name = brevik_convertor::instance()->current_table();
  std::u16string label = name.empty() ? std::u16string() : tk_wformat(u"Processing table '%s'", tk_shown_name(name));
  label.resize(tk_cut_length(label, max_label_units));
  table_->setText(to_qstring(label));
}

bool progress_page::on_cancel() {
  if (!running()) return wizard_page_base::on_cancel();
  // The run goes on while the question is up; only the switch to the finish page waits for the answer.
  holding_ = true;
  if (!wizard_page_base::on_cancel()) {
    holding_ = false;
    return false;
  }
  tk_log(2, "progress_page: the wizard closes, the run is asked to stop");
  if (wizard_shell* shell = sheet(); shell != nullptr) shell->kill_timer();
  // From here a box the run asks for answers at once with its Escape meaning, so the worker can reach its
  // next record and see the stop; lines it still writes go to the log file only.
  if (ui_gateway* gateway = ui_gateway::instance(); gateway != nullptr) gateway->close();
  set_wait_hook(ui_gateway::wait_hook());
  shutdown();
  tk_log(2, "progress_page: the run has stopped");
  log_run_end();
  return true;
}
