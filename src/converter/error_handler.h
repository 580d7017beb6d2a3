// The error handler: turns an error of the tk_exception family into what the user sees, decides, by the
// error's level, whether the caller's work goes on, and counts the errors a run reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/run_outcome.h"
#include "toolkit/tk_error_converter.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_singleton.h"

class converter_front_end;

// Fixed texts for Oracle errors (code 0x100000 + the ORA number) and for two PostgreSQL codes.
extern const tk_error_entry oracle_error_texts[];
extern const unsigned oracle_error_texts_count;
extern const tk_error_entry pgs_error_texts[];
extern const unsigned pgs_error_texts_count;

// Reaches the user only through converter_front_end::instance(); the front end's policy chooses the
// wizard's form (questions) or the console form. It never ends the process: an error that must end the
// caller's work raises tk_final_exception below the top and returns at the top, and the front end decides
// what follows. Every text it builds or hands on is UTF-8. Takes no lock: one thread reports at a time.
class error_handler : public tk_singleton<error_handler> {
 public:
  static constexpr std::size_t max_listed_messages = 20;

  // What the handler saw between begin_run and end_run. A report counts by the context set before it:
  // a record's context (a name and a record number) is a row, an entry's (a wide name alone) is a table
  // or query, any other is the run's own.
  struct run_report {
    std::uint32_t rows = 0;
    std::uint32_t last_row = 0;  // the record number of the last row reported
    std::uint32_t entries = 0;
    std::uint32_t others = 0;
    // How the handler ended the caller's work: completed when it never did, else aborted (the user's
    // Abort), failed (a level-1 error) or internal_error (level 2).
    run_end ended_by = run_end::completed;
  };

  error_handler(unsigned count, const tk_error_entry* table);
  ~error_handler() override;

  void load_err_map(unsigned count, const tk_error_entry* table);

  // A UTF-8 context that is neither an entry nor a record (empty: none), taken as it is.
  void set_context(const std::string& utf8);
  // An entry's name (a table or query), shown with its control characters escaped (tk_shown_name): pass the
  // name itself.
  void set_context(const std::u16string& name);
  // "%s, record #%d" with the name shown as above, cut to 255 UTF-16 units (never inside a surrogate pair).
  void set_context(const std::u16string& name, std::int32_t record);

  // Reports the error by its level. Level 0 goes on (unless the user aborts); levels 1 and 2 end the
  // caller's work: below the top by raising tk_final_exception, at the top by returning. Raises nothing else.
  void handle(const tk_exception& error, bool top);

  // The text the user is shown for an error: the context and ": ", then the fixed text of the code or
  // the message; line feeds as they are.
  std::string message_text(const tk_exception& error) const;

  // The run's count: begin_run zeroes it and starts counting, end_run stops counting and returns it.
  void begin_run();
  run_report end_run();
  const run_report& current_run() const noexcept { return run_; }

  const std::string& context() const noexcept { return context_; }
  bool quiet() const noexcept { return quiet_; }
  void set_quiet(bool quiet) noexcept { quiet_ = quiet; }

 private:
  enum class context_kind { other, entry, record };

  void count_report();
  void note_end(run_end how);

  std::string context_;
  context_kind context_kind_ = context_kind::other;
  std::uint32_t context_record_ = 0;
  bool quiet_ = false;
  bool counting_ = false;
  run_report run_;
  tk_error_converter texts_;
};
