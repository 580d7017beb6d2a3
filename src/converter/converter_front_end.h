// What the converter, its run and the error handler need of a front end (the wizard or the console agent),
// and the few ways in which the two programs' converters behave differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/tk_singleton.h"

// Chosen by the entry point and held by its front end, the one copy: the converter (built after the front
// end) and the error handler read it there. The defaults are the wizard's.
struct converter_policy {
  // After the registry load, names are not case-sensitive whatever the registry held (agent).
  bool force_case_insensitive = false;
  // The destructor writes the settings back to the registry (wizard).
  bool store_registry_on_destroy = true;
  // A run with neither tables nor queries converts every table of the source (agent, and the wizard's run of
  // a profile named on its command line).
  bool empty_selection_means_all_tables = false;
  // A listed table that the source lacks is reported through progress_kind::table_missing (agent).
  bool report_missing_tables = false;
  // The Oracle client is loaded at the first logon, not when the converter is built (agent).
  bool lazy_oracle_logon = false;
  // The error handler's console form: every error is written, no question is asked, level 0 goes on
  // (agent).
  bool console_error_handler = false;
  // Logs "Delete previous initialization of ora_base..." and "done" when a source database is replaced.
  bool log_source_replacement = true;

  static converter_policy wizard() { return converter_policy{}; }
  static converter_policy agent() {
    converter_policy p;
    p.force_case_insensitive = true;
    p.store_registry_on_destroy = false;
    p.empty_selection_means_all_tables = true;
    p.report_missing_tables = true;
    p.lazy_oracle_logon = true;
    p.console_error_handler = true;
    p.log_source_replacement = false;
    return p;
  }
};

// The progress events of the converter's operations. `text` is the formatted line the wizard appends to its
// log box (empty where the wizard shows nothing), its name shown with control characters escaped; `name` (as it
// is, to be shown through tk_shown_name) and `count` let a console form write its own text.
enum class progress_kind {
  converting_database,  // "Converting database '%s' (%d tables)\n": name = source, count = tables
  converting_table,     // "Converting table '%s' (%d records)\n": name = entry, count = records
  table_exists_skip,    // "Table '%s' exists, skip it\n": name = entry (source name)
  table_exists_overwrite,  // "Table '%s' exists, overwrite it\n": name = entry (source name)
  table_missing,        // a listed table the source lacks (agent only); name = entry, text empty
  destination_dropping,  // mode 0 drops an existing destination; name = destination as the server has it
  destination_dropped,  // the drop above succeeded; name = destination as the server has it
  destination_opening,  // the run opens an existing destination; name = destination as the server has it
  destination_creating,  // the run creates the destination; name = destination as the server has it
  // The run begins to make one of the keys and indexes that come after a table's rows (one note each, all of
  // them before the first is made; a stop may leave them unmade): name = the key as the server holds it; text
  // empty
  key_after_rows,
  // The run has waited some seconds for a lock that another session holds, and goes on waiting; said once per
  // wait and on the thread that watches the run's session, not the run's own: name = table, count = the
  // other session's server process
  lock_wait,
  // A table, query or column lands under a name of another form than its own (a safe or numbered name), said
  // once per run: "Table '%s' lands as %s\n", "Query '%s' lands as %s\n" or "Column '%s' of table '%s' lands as
  // %s\n"; name = the source's name
  name_changed,
};

struct progress_note {
  progress_kind kind;
  std::u16string text;
  std::u16string name;
  std::int64_t count = 0;
};

// The user's answer to a level-0 error.
struct continue_answer {
  bool abort = false;            // false: Continue (also Escape and the close box)
  bool do_not_ask_again = false;  // the state of "&Do not show this dialog box again" when the box closed
};

// One per program, registered while it lives (converter_front_end::instance()). Build it first: the error
// handler and the converter read its policy. Every call comes on the thread that does the work: the run's
// thread (in the wizard a worker; the wizard hands the call to its GUI thread and waits) or, outside a
// run, the thread that called the converter or the handler. Every text is UTF-8; a front end converts it
// where it shows it (console, widget).
//
// The engine never ends the process: a run returns its outcome (brevik_convertor::run), and an internal
// error is reported through internal_error and then ends the run or returns to the caller. What follows
// (ending the process, a finish page) is the front end's decision.
class converter_front_end : public tk_singleton<converter_front_end> {
 public:
  explicit converter_front_end(const converter_policy& policy) : policy_(policy) {}
  ~converter_front_end() override = default;

  const converter_policy& policy() const noexcept { return policy_; }

  // A progress line or event of the converter or its run. The console form honours the converter's silent
  // flag itself.
  virtual void progress(const progress_note& note) = 0;
  // The run has begun: the wizard starts its 200 ms progress timer; the agent does nothing.
  virtual void start_progress_timer() = 0;

  // A level-1 error (the wizard's error box; the agent's "Error:" lines on standard output).
  virtual void error_box(const std::string& text) = 0;
  // A level-0 error: the continue-or-abort question with its "do not ask again" box. Never called in the
  // console form.
  virtual continue_answer ask_continue(const std::string& text) = 0;
  // A level-2 error: the internal-error dialog (wizard) or "Internal error: " line (agent). The handler then
  // ends the run (or returns to a top caller); the front end decides whether the process ends.
  virtual void internal_error(const std::string& text) = 0;
  // A warning that stops nothing (a settings profile that other users may write). The agent writes it to
  // standard error.
  virtual void warning(const std::string& text) { static_cast<void>(text); }
  // A plain standard exception that ended a run: the wizard's error box; the agent's standard error.
  virtual void plain_error(const std::string& text) = 0;
  // A level-0 error reported during a run, which counts against the run's outcome (a failed table or
  // query, a refused row with the server's reason), as the error box or question showed it. Called once per
  // error, after the error box or question and whatever the quiet flag says. The agent writes it as one line to
  // standard error; the wizard lists its messages instead.
  virtual void run_error(const std::string& text) { static_cast<void>(text); }

  // The run's list of messages, shown by the finish page. A front end without the list (the wizard before
  // its sheet is shown, the agent) answers false to has_message_list. The handler keeps the list at 20.
  virtual bool has_message_list() const = 0;
  virtual std::size_t message_count() const = 0;
  virtual void add_message(const std::string& text) = 0;
  // A message the list had no room for: counted, so that the front end can say how many there were.
  virtual void message_left_out() {}

 private:
  converter_policy policy_;
};
