// Step 6 of the wizard: runs the conversion on a worker thread, follows its counters on the sheet's timer
// (bar, current table, log box) and moves on to the finish page when the run is done.
#pragma once

#include <cstdint>

#include "toolkit/tk_thread.h"
#include "wizard/framework/wizard_page.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class wizard_shell;

// The bar's raw percentage: table_index of tables finished plus the share of the current table, in 64-bit
// arithmetic so that tables of more than 42 949 672 records do not wrap; 0 without tables. A table whose rows
// outnumber its count counts as done, not more; the raw value can still pass 100 (the queries, which `tables`
// does not count), and the bar shows progress_bar_value.
std::uint64_t progress_percent(std::uint32_t tables, std::uint32_t table_index, std::uint32_t records,
                               std::uint32_t record_index);
int progress_bar_value(std::uint64_t percent);

// True while the sheet's run goes on: its thread alone uses the source session then, so no page may list
// from the source (a close during the run serves the window while it waits for the run to stop).
bool run_in_progress(const wizard_shell* sheet);

// The thread body is the converter singleton (not owned). Closing the wizard while the run goes on asks
// the run to stop and waits, serving the window meanwhile, until the thread has ended; the sheet closes
// only then.
class progress_page : public wizard_page<page_progress, buttons_back_next, flag_has_help>, public tk_thread {
 public:
  static constexpr int log_limit = 1000000;

  progress_page();
  ~progress_page() override;

  bool page_init() override;
  void on_help() override;
  void on_timer() override;
  bool on_cancel() override;

 protected:
  tk_thread_functor* create_functor() override;

 private:
  // The label from the run's current table.
  void show_current_table();
  // Once the run this page started has ended: the log's last line from its outcome.
  void log_run_end();

  bool run_started_ = false;
  // While the exit question is up or the run is being stopped, the page does not move to the finish page.
  bool holding_ = false;
  QPlainTextEdit* log_ = nullptr;
  QLabel* table_ = nullptr;
  QProgressBar* bar_ = nullptr;
};
