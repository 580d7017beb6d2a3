// How a conversion run ended and what it failed to carry over: what the run returns to its front end, and the
// words in which both front ends say it (the log's last line, the agent's stop line, the wizard's finish page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/run_settings.h"

// How the run ended. Only `completed` means that every entry of the selection was visited.
enum class run_end : std::int32_t {
  not_run,         // no run has ended yet
  completed,       // the run reached its end (errors of single tables, queries or rows may have been reported)
  stopped,         // the front end asked the run to stop (the wizard closed)
  aborted,         // the user chose Abort in a continue-or-abort question
  failed,          // an error ended the run: a level-1 error, a run-level error or a plain standard exception
  internal_error,  // an internal error (level 2) ended the run; the front end decides whether the process ends
};

// A table that the run (its early end, a fault, an error) left in a state that a merge cannot complete; a run in
// mode 1 (overwrite existing tables only) for it does.
struct unfinished_table {
  std::u16string name;                       // the entry's name
  bool dropped = false;                      // dropped (mode 1) and not created again
  std::vector<std::u16string> keys_not_made;  // its keys and indexes that were not made, by their names
  // Cut short with no key that a later run could match its rows by (a table without a primary key or unique
  // index, or a query): a merge would append the rows that landed again.
  bool cut_unmatched = false;
};

// Where the run's early end stopped the rows of the entry it was in.
struct rows_stopped {
  std::u16string name;        // the entry's name
  std::uint32_t handled = 0;  // records written, passed over as already there, or refused, before the end
  std::uint32_t refused = 0;  // of those, the records the destination refused
};

// The entry the run's early end came in before its first row was written, and what the end left of its table.
struct entry_left {
  enum class state {
    untouched,      // nothing of the table was changed
    dropped,        // dropped (mode 1) and not created again
    created_empty,  // made (or opened) and no row written into it
  };
  std::u16string name;  // the entry's name
  state left = state::untouched;
};

// Counted where the run's errors are reported (the error handler during a run) and where each entry ends.
// Every list holds entries (tables and queries) by name, in the run's order; an entry is in at most one of
// failed, cut_short and with_errors.
struct run_outcome {
  run_end end = run_end::not_run;
  std::uint32_t entries = 0;         // entries the run took up (a listed table the source lacks is none)
  std::uint32_t failed_rows = 0;     // records the destination refused (reported, not written)
  std::uint32_t missing_tables = 0;  // listed tables that the source does not hold
  // The signal (SIGINT, SIGTERM, SIGHUP...) on which the front end stopped the run; 0 when none did. The
  // front end sets it on the outcome the run returned (end is then `stopped`).
  int signal = 0;
  // The run's mode: what it cut short of a table with a key, a merge completes, or a synchronize after one.
  conversion_mode mode = conversion_mode::overwrite_database;
  // The entries that are user queries: the words count them as queries, not tables.
  std::vector<std::u16string> queries;
  // An error came before any row: the source could not be opened, the table could not be made.
  std::vector<std::u16string> failed;
  // Its rows stopped before the end: an error that ended them (a fault of the source's fetch, a destination
  // that took no more rows), or the run's early end.
  std::vector<std::u16string> cut_short;
  // Every row landed or was reported, but with errors: a refused row, a key or index not made, a column left
  // out, rows counted and not updated.
  std::vector<std::u16string> with_errors;
  // Entries whose rows were appended beside the rows a destination table held already where no key could match
  // them (a table without a primary key or unique index, or rows whose unique key holds a NULL), perhaps as
  // duplicates. Listed beside the lists above.
  std::vector<std::u16string> appended;
  // Never converted: not reached when the run ended, or listed tables the source does not hold.
  std::vector<std::u16string> not_converted;
  // Of those, the listed tables the source does not hold: their entry says so.
  std::vector<std::u16string> not_in_source;
  // What the run left that a merge cannot complete, whatever else happened to it; a run in mode 1 does.
  std::vector<unfinished_table> unfinished;
  // The entry whose rows the early end stopped, when it did.
  std::optional<rows_stopped> stopped_rows;
  // The entry the early end came in before its first row, when it did.
  std::optional<entry_left> ended_before_rows;
  // The destination database that mode 0 dropped before the run (db_name's form); empty when none was.
  std::u16string dropped_database;
  // Whether the run created that database again.
  bool database_made_again = false;

  // The run reached its end and every chosen table and query landed whole.
  bool clean() const noexcept {
    return end == run_end::completed && failed_rows == 0 && missing_tables == 0 && failed.empty() &&
           cut_short.empty() && with_errors.empty() && appended.empty() && not_converted.empty() &&
           unfinished.empty();
  }
};

// The words below show every name with its control characters escaped (tk_shown_name), so that none can begin a
// line of its own; the outcome itself holds the names as they are.
//
// One list of the outcome with its caption ("Cut short") and what the caption means ("its rows stopped
// before the end"; empty when the caption says it all). An entry may say more about itself ("the last record
// written is #100").
struct outcome_list {
  struct entry {
    std::u16string name;  // the entry's name as it is shown: its control characters escaped (tk_shown_name)
    std::string detail;
  };
  std::string caption;
  std::string meaning;
  std::vector<entry> entries;
};
// The outcome's lists that are not empty, in the order every front end shows them: failed, cut short, with
// errors, appended where no key could match (a table without a key, or a unique key holding a NULL), not
// converted.
std::vector<outcome_list> outcome_lists(const run_outcome& outcome);

// What an unfinished table lacks: "dropped and not created again", "without its key or index 'IX_B'", "cut short
// with no key to match its rows".
std::string unfinished_words(const unfinished_table& table);
// One sentence for each unfinished table, naming it, what it lacks and what completes it (a run in mode 1),
// joined by blanks; empty when there is none.
std::string unfinished_sentences(const run_outcome& outcome);
// The run that completes a table with a key that the run cut short: "a run in mode 3 (merge)", or "a run in mode 4
// (synchronize)" after a synchronize, which a merge would leave with the old values of rows not reached.
std::string rerun_words(const run_outcome& outcome);
// The tables cut short that such a run completes: those no unfinished sentence sends to a run in mode 1 (no query).
std::vector<std::u16string> completed_by_rerun(const run_outcome& outcome);
// Where the rows of the entry stopped: "the last record written is #100", "no record was written", "every
// record up to #7 was refused; none was written", "records #1 to #9 were handled, 2 of them refused".
std::string rows_stopped_words(const rows_stopped& rows);

// Where the early end came before a table's first row: "on table 'T1', which it left untouched" (or "which it
// dropped and did not create again", "which it created empty").
std::string entry_left_words(const entry_left& entry);
// What an early end after mode 0's drop left of the destination database: "The destination database 'D' was dropped
// and not created again." or "... was dropped and created again."; empty when the run reached its end or dropped
// none.
std::string dropped_database_sentence(const run_outcome& outcome);

// The log's last line for a run that ended so: whole, with errors (counting what it names), stopped,
// interrupted by a signal, aborted, or ended by an error (also one that never started: end is not_run),
// followed by the outcome's lists and what completes what the run left short: the rerun of the entries cut short
// ("A run in mode 3 (merge) completes 'A'."), then the unfinished tables with mode 1, and what an early end left of a
// dropped database. Front ends hand it to
// tk_logger::set_final_line.
std::string run_end_line(const run_outcome& outcome);
