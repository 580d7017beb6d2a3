// The agent's console front end: progress lines, error reports and the end of the program.
#include "agent/console_front_end.h"

#include <cstdlib>

#include "converter/brevik_convertor.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_strings.h"

std::string console_name(const std::u16string& name) {
  try {
    return tk_to_ansi(name);
  } catch (const std::exception&) {
    return std::string();
  }
}

console_front_end::console_front_end(std::FILE* out, std::FILE* err, exit_hook on_exit)
    : converter_front_end(converter_policy::agent()), out_(out), err_(err), on_exit_(std::move(on_exit)) {}

console_front_end::~console_front_end() {
  std::fflush(out_);
  std::fflush(err_);
}

bool console_front_end::silent() const {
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
  const std::string name = console_name(note.name);
  switch (note.kind) {
    case progress_kind::converting_database:
      run_started_ = true;
      write_out("Converting database " + name + "(" + std::to_string(note.count) + " tables)\n");
      break;
    case progress_kind::converting_table:
      write_out("Converting table '" + name + "' (" + std::to_string(note.count) + " records)\n");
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
  }
}

void console_front_end::start_progress_timer() {}

void console_front_end::error_box(const std::string& ansi) {
  std::string text = "Error:\n" + ansi + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
}

continue_answer console_front_end::ask_continue(const std::string& ansi) {
  // The console handler never asks; should it ever, the error is shown and the work goes on.
  error_box(ansi);
  return continue_answer{};
}

void console_front_end::internal_error(const std::string& ansi) {
  std::string text = "Internal error: " + ansi + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
}

void console_front_end::plain_error(const std::string& ansi) {
  run_failed_ = true;
  write_err(ansi + "\n");
}

bool console_front_end::has_message_list() const { return false; }

std::size_t console_front_end::message_count() const { return 0; }

void console_front_end::add_message(const std::string&) {}

void console_front_end::end_program(int exit_code) {
  std::fflush(out_);
  std::fflush(err_);
  if (on_exit_) on_exit_(exit_code);
  std::exit(exit_code);
}
