// How a conversion run ended and what it failed to carry over: what the run returns to its front end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How the run ended. Only `completed` means that every entry of the selection was visited.
enum class run_end : std::int32_t {
  not_run,         // no run has ended yet
  completed,       // the run reached its end (errors of single tables, queries or rows may have been reported)
  stopped,         // the front end asked the run to stop (the wizard closed)
  aborted,         // the user chose Abort in a continue-or-abort question
  failed,          // an error ended the run: a level-1 error, a run-level error or a plain standard exception
  internal_error,  // an internal error (level 2) ended the run; the front end decides whether the process ends
};

// Counted where the run's errors are reported (the error handler during a run), so that every error
// path that reports counts without more work.
struct run_outcome {
  run_end end = run_end::not_run;
  std::uint32_t failed_tables = 0;   // tables whose conversion an error ended (or cut short)
  std::uint32_t failed_queries = 0;  // user queries whose conversion an error ended (or cut short)
  std::uint32_t failed_rows = 0;     // records that were reported and not written as they were read
  std::uint32_t missing_tables = 0;  // listed tables that the source does not hold
  // The signal (SIGINT, SIGTERM, SIGHUP...) on which the front end stopped the run; 0 when none did. The
  // front end sets it on the outcome the run returned (end is then `stopped`).
  int signal = 0;
  // By name, in the run's order: the entries (tables and queries) that an error or the run's end cut
  // short (begun, not whole), and those never converted: not reached when the run ended, or tables the
  // source does not hold.
  std::vector<std::u16string> cut_short;
  std::vector<std::u16string> not_converted;
  // Entries whose rows all went to a destination table without a primary key or unique index that held rows
  // already: appended beside them, perhaps as duplicates. Whole, but not clean; not cut short either.
  std::vector<std::u16string> appended;

  // The run reached its end and every chosen table and query landed whole.
  bool clean() const noexcept {
    return end == run_end::completed && failed_tables == 0 && failed_queries == 0 && failed_rows == 0 &&
           missing_tables == 0 && cut_short.empty() && not_converted.empty() && appended.empty();
  }
};

// The log's last line for a run that ended so: whole, with errors (and how many), stopped, interrupted by
// a signal, aborted, or ended by an error (also one that never started: end is not_run), followed by the
// names of the entries cut short, appended to a table without a key, and not converted. Front ends hand it
// to tk_logger::set_final_line.
std::string run_end_line(const run_outcome& outcome);
