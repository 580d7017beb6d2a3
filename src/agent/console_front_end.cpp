// The agent's console front end: progress lines, error reports and the end of the program.
#include "agent/console_front_end.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "converter/brevik_convertor.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

// Turns the converter's progress notes and error texts into console bytes and picks the stream for
// each. Progress lines go through write_out and write_err, which ask the converter for its silent
// flag at each write. error_box and internal_error write straight to standard output and leave
// their text in unreported_. report_ending_error later moves that text to standard error, while
// plain_error and run_error empty it because they write there themselves. end_program finishes the
// log and flushes both streams before the process ends.
std::string console_name(const std::u16string& name) {
  try {
    return tk_to_ansi(tk_shown_name(name));
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string console_text(const std::string& utf8) { return tk_w2a(tk_from_utf8(utf8)); }

console_front_end::console_front_end(std::FILE* out, std::FILE* err, exit_hook on_exit)
    : converter_front_end(converter_policy::agent()), out_(out), err_(err), on_exit_(std::move(on_exit)) {}

// Flushes without closing: the streams are handed in by the caller and stay open for it.
console_front_end::~console_front_end() {
  std::fflush(out_);
  std::fflush(err_);
}

bool console_front_end::silent() const {
  // exists() comes first because this object is built before the converter; until there is one,
  // nothing counts as silent.
  return brevik_convertor::exists() && brevik_convertor::instance()->silent();
}

void console_front_end::write_out(const std::string& text) {
  if (silent()) return;
  std::fwrite(text.data(), 1, text.size(), out_);
}

void console_front_end::write_err(const std::string& text) {
  if (silent()) return;
  write_err_always(text);
}

void console_front_end::write_err_always(const std::string& text) {
  // Standard output first, so that a reader of both streams sees the lines in the order they were made.
  std::fflush(out_);
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

void console_front_end::progress(const progress_note& note) {
  if (note.kind == progress_kind::converting_database && converting_database_hook_) {
    // The member is emptied before the hook runs, so a later note cannot call it again and a hook
    // that registers a new one keeps it. This happens in silent runs too.
    std::exchange(converting_database_hook_, nullptr)();
  }
  const std::string name = console_name(note.name);
  switch (note.kind) {
    case progress_kind::converting_database:
      // A count of 1 gives "(1 table)"; 0 and 2 give "(0 tables)" and "(2 tables)".
      write_out("Converting database " + name + "(" + std::to_string(note.count) +
                (note.count == 1 ? " table)\n" : " tables)\n"));
      break;
    case progress_kind::converting_table:
      write_out("Converting table '" + name + "' (" + std::to_string(note.count) +
                (note.count == 1 ? " record)\n" : " records)\n"));
      break;
    case progress_kind::table_exists_skip:
      write_out("Table '" + name + "' exists, skip it\n\n");
      break;
    case progress_kind::table_exists_overwrite:
      write_out("Table '" + name + "' exists, overwrite it\n\n");
      break;
    case progress_kind::table_missing:
      write_err("Table '" + name + "' not exists. Table names are case sensitive.\n");
      break;
    case progress_kind::destination_dropping:
      // Left without a line end: the "done" of destination_dropped completes the line.
      write_out("Overwriting Postgres database " + name + "...");
      break;
    case progress_kind::destination_dropped:
      write_out("done\n");
      break;
    case progress_kind::destination_opening:
      write_out("Open Postgres database '" + name + "'\n");
      break;
    case progress_kind::destination_creating:
      write_out("Create Postgres database '" + name + "'\n");
      break;
    case progress_kind::name_changed:
      write_out(tk_w2a(note.text));
      break;
    // Nothing is printed here; agent_front_end::progress uses the note afterwards for the line of
    // a second stop signal.
    case progress_kind::key_after_rows:
      break;
    case progress_kind::lock_wait:
      write_out("Table '" + name + "' is locked by another session (PostgreSQL process " + std::to_string(note.count) +
                "); waiting for it\n");
      break;
  }
}

void console_front_end::start_progress_timer() {}

// Bypasses write_out, so the silent flag does not hold the report back. A later report replaces
// unreported_, which therefore holds one error at most.
void console_front_end::error_box(const std::string& text) {
  unreported_ = console_text(text);
  const std::string line = "Error:\n" + unreported_ + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
}

continue_answer console_front_end::ask_continue(const std::string& text) {
  // The console handler never asks; should it ever, the error is shown and the work goes on.
  error_box(text);
  return continue_answer{};
}

void console_front_end::internal_error(const std::string& text) {
  // The prefix is kept in unreported_, unlike the "Error:" heading of error_box, so the line on
  // standard error still tells an internal error apart.
  unreported_ = "Internal error: " + console_text(text);
  const std::string line = unreported_ + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
}

void console_front_end::plain_error(const std::string& text) {
  unreported_.clear();
  write_err(console_text(text) + "\n");
}

void console_front_end::report_ending_error() {
  if (unreported_.empty()) return;
  std::string line = unreported_;
  // Line ends become blanks so that the error stays one line: "a\nb" is written as "a b". Emptying
  // unreported_ next makes a second call write nothing.
  std::replace(line.begin(), line.end(), '\n', ' ');
  unreported_.clear();
  write_err(line + "\n");
}

void console_front_end::warning(const std::string& text) { write_err(console_text(text) + "\n"); }

void console_front_end::run_error(const std::string& text) {
  // One line each, so that a caller that reads standard error sees why the exit code is 1.
  unreported_.clear();  // the error's own line on standard error follows its "Error:" report
  std::string line = console_text(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  write_err(line + "\n");
}

bool console_front_end::has_message_list() const { return false; }

std::size_t console_front_end::message_count() const { return 0; }

void console_front_end::add_message(const std::string& text) { static_cast<void>(text); }

void console_front_end::end_program(int exit_code) {
  // The process ends without unwinding: the log's last line is written now.
  if (tk_logger::exists()) tk_logger::instance()->finish();
  std::fflush(out_);
  std::fflush(err_);
  // A hook that throws leaves here and std::exit is not reached; one that returns falls through to
  // it, which keeps the [[noreturn]] promise. std::exit does not destroy local objects, so the
  // flushes above cannot be left to the destructor.
  if (on_exit_) on_exit_(exit_code);
  std::exit(exit_code);
}
