// The agent's front end: the converter's progress lines and the error handler's reports on the console
// (standard output and standard error), and the way the agent ends the program.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "converter/converter_front_end.h"

// Built by the agent's entry point before the error handler and the converter; registers itself as the
// converter_front_end singleton with the agent's policy. Names reach the console in the ANSI code set; a
// name that cannot be converted is written as an empty text. Progress lines and plain errors honour the
// converter's silent flag; the error handler applies its own quiet flag before it calls error_box.
class console_front_end : public converter_front_end {
 public:
  // Called by end_program; a test hook throws so that the test regains control. Without a hook the
  // process ends (both streams flushed first: standard output is buffered when it is a pipe).
  using exit_hook = std::function<void(int)>;

  explicit console_front_end(std::FILE* out = stdout, std::FILE* err = stderr, exit_hook on_exit = exit_hook());
  ~console_front_end() override;

  void progress(const progress_note& note) override;
  void start_progress_timer() override;
  void error_box(const std::string& ansi) override;
  continue_answer ask_continue(const std::string& ansi) override;
  void internal_error(const std::string& ansi) override;
  void plain_error(const std::string& ansi) override;
  bool has_message_list() const override;
  std::size_t message_count() const override;
  void add_message(const std::string& ansi) override;
  [[noreturn]] void end_program(int exit_code) override;

  // Console writes of the agent itself, skipped while the converter is silent.
  void write_out(const std::string& text);
  void write_err(const std::string& text);
  // Standard error whatever the silent flag says (the caller decides).
  void write_err_always(const std::string& text);

  // What the run reported: whether it reached its table list (it could start), and whether a plain
  // standard exception ended it. main turns either failure into exit code -1.
  bool run_started() const noexcept { return run_started_; }
  bool run_failed() const noexcept { return run_failed_; }

 private:
  bool silent() const;

  std::FILE* out_;
  std::FILE* err_;
  exit_hook on_exit_;
  bool run_started_ = false;
  bool run_failed_ = false;
};

// The console form of a wide name: ANSI, or an empty text when it cannot be converted.
std::string console_name(const std::u16string& name);
