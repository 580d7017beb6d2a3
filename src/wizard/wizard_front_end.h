// The wizard's front end of the converter: progress lines into the sheet's log box, the timer, the error
// box and the error handler's two dialogs, the run's message list, and the way the wizard ends the program.
#pragma once

#include "converter/converter_front_end.h"

// Built by the entry point before the converter; every call may come from a worker, which waits for the
// GUI thread (through the gateway). Once the gateway is closed the dialogs answer with their Escape
// meaning (Continue) without showing.
class wizard_front_end : public converter_front_end {
 public:
  // The wizard's policy; a profile run (a profile named on the command line) reads its profile as the agent
  // does: a profile that chooses no table and no query converts every table of the source.
  static converter_policy policy_for(bool profile_run);

  explicit wizard_front_end(bool profile_run = false);
  ~wizard_front_end() override;

  void progress(const progress_note& note) override;
  void start_progress_timer() override;
  void error_box(const std::string& text) override;
  continue_answer ask_continue(const std::string& text) override;
  // The internal-error dialog; when it closes, whatever button closed it, the wizard ends the process.
  void internal_error(const std::string& text) override;
  // The error box; once the sheet is shown the text also joins the run's messages.
  void plain_error(const std::string& text) override;
  bool has_message_list() const override;
  std::size_t message_count() const override;
  void message_left_out() override;
  void add_message(const std::string& text) override;
  // The wizard's own end of the process.
  [[noreturn]] void end_program(int exit_code);
};
