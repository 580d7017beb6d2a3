// The agent's front end: the converter's progress lines and the error handler's reports on the console
// (standard output and standard error), and the way the agent ends the program.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "converter/converter_front_end.h"

// Built by the agent's entry point before the error handler and the converter; registers itself as the
// converter_front_end singleton with the agent's policy. Texts arrive as UTF-8 and reach the console in
// the locale's code set (a character it lacks becomes '?'); a name that cannot be converted is written as
// an empty text. Progress lines, plain errors and run errors honour the converter's silent flag; the error
// handler applies its own quiet flag before it calls error_box.
class console_front_end : public converter_front_end {
 public:
  // Called by end_program; a test hook throws so that the test regains control. Without a hook the
  // process ends (both streams flushed first: standard output is buffered when it is a pipe).
  using exit_hook = std::function<void(int)>;

  explicit console_front_end(std::FILE* out = stdout, std::FILE* err = stderr, exit_hook on_exit = exit_hook());
  ~console_front_end() override;

  void progress(const progress_note& note) override;
  void start_progress_timer() override;
  void error_box(const std::string& text) override;
  continue_answer ask_continue(const std::string& text) override;
  void internal_error(const std::string& text) override;
  void plain_error(const std::string& text) override;
  void warning(const std::string& text) override;
  void run_error(const std::string& text) override;
  bool has_message_list() const override;
  std::size_t message_count() const override;
  void add_message(const std::string& text) override;

  // Ends the process with the exit code (through the hook first, when there is one). The agent's own:
  // only its entry point and fatal_exit end the program.
  [[noreturn]] void end_program(int exit_code);

  // Console writes of the agent itself (texts already in the console's code set), skipped while the
  // converter is silent.
  void write_out(const std::string& text);
  void write_err(const std::string& text);
  // Standard error whatever the silent flag says (the caller decides).
  void write_err_always(const std::string& text);
  // Writes to standard error the last error that went to standard output alone (an "Error:" or "Internal
  // error:" report), if any: the agent calls it when that error ends the program with exit code 255, so a
  // caller reading standard error learns why.
  void report_ending_error();
  // Calls `hook` (once) when the run reports that it converts the database: the destination is open by then.
  void on_converting_database(std::function<void()> hook) { converting_database_hook_ = std::move(hook); }

 private:
  bool silent() const;

  std::FILE* out_;
  std::FILE* err_;
  exit_hook on_exit_;
  std::string unreported_;  // the last error written to standard output alone (console text)
  std::function<void()> converting_database_hook_;
};

// The console form of a wide name: shown with its control characters escaped (tk_shown_name), in the locale's
// code set, or an empty text when it cannot be converted.
std::string console_name(const std::u16string& name);
// The console form of a UTF-8 message: the locale's code set, a character it lacks written as '?'.
std::string console_text(const std::string& utf8);
