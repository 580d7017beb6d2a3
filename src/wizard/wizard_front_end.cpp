// The wizard's converter_front_end over the sheet, the gateway and the error dialogs.
#include "wizard/wizard_front_end.h"

#include <QPointer>

#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/clipboard_handover.h"
#include "wizard/framework/end_process.h"
#include "wizard/framework/error_dialogs.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"

namespace {

// The handler's dialogs sit on the sheet once it is shown, so Cancel cannot be pressed under them.
QWidget* dialog_owner() { return wizard_shell::is_initialized() ? wizard_shell::instance() : nullptr; }

}  // namespace

converter_policy wizard_front_end::policy_for(bool profile_run) {
  converter_policy chosen = converter_policy::wizard();
  chosen.empty_selection_means_all_tables = profile_run;
  return chosen;
}

wizard_front_end::wizard_front_end(bool profile_run) : converter_front_end(policy_for(profile_run)) {}

wizard_front_end::~wizard_front_end() = default;

void wizard_front_end::progress(const progress_note& note) {
  if (!wizard_shell::exists()) return;
  const QPointer<wizard_shell> sheet = wizard_shell::instance();
  switch (note.kind) {
    case progress_kind::destination_dropped: {
      // Dropped before its run (the settings page's "Overwrite the entire database"): every way out says so
      // until a run makes the database again.
      const std::u16string warning =
          tk_wformat(u"The destination database '%s' has already been dropped: nothing it held is left.",
                     tk_shown_name(note.name));
      ui_gateway::post([sheet, warning] {
        if (!sheet.isNull()) sheet->set_exit_warning(warning);
      });
      break;
    }
    case progress_kind::destination_creating:
    case progress_kind::destination_opening:
      ui_gateway::post([sheet] {
        if (!sheet.isNull()) sheet->set_exit_warning(std::u16string());
      });
      break;
    default:
      break;
  }
  if (!note.text.empty()) sheet->write_log(note.text);
}

void wizard_front_end::start_progress_timer() {
  if (wizard_shell::exists()) wizard_shell::instance()->set_timer(200);
}

void wizard_front_end::error_box(const std::string& utf8) { wizard_shell::error(utf8); }

continue_answer wizard_front_end::ask_continue(const std::string& utf8) {
  const std::u16string text = tk_from_utf8(utf8);
  return ui_gateway::send_box<continue_answer>(
      [text] {
        dlg_error_continue dialog(text, dialog_owner());
        const int result = ui_gateway::exec_modal(dialog);
        return continue_answer{result == QDialog::Accepted, dialog.do_not_show_again()};
      },
      continue_answer{});
}

void wizard_front_end::internal_error(const std::string& utf8) {
  const std::u16string text = tk_from_utf8(utf8);
  ui_gateway::send_box([text] {
    dlg_error_ex dialog(text, dialog_owner());
    ui_gateway::exec_modal(dialog);
    // The process ends right below, without tearing Qt down: on X11 text copied from the box would go
    // with it unless a clipboard manager takes it now.
    hand_clipboard_to_manager();
  });
  // The engine reports an internal error and returns; the wizard's answer is to end the process.
  end_program(-1);
}

void wizard_front_end::plain_error(const std::string& utf8) {
  wizard_shell::error(utf8);
  // The error ended the run, which the finish page must not call a success: it lists the text with the
  // handler's messages.
  if (has_message_list()) add_message(utf8);
}

bool wizard_front_end::has_message_list() const { return wizard_shell::is_initialized(); }

std::size_t wizard_front_end::message_count() const {
  return wizard_shell::exists() ? wizard_shell::instance()->run_messages().size() : 0;
}

void wizard_front_end::add_message(const std::string& utf8) {
  if (wizard_shell::exists()) wizard_shell::instance()->add_run_message(utf8);
}

void wizard_front_end::message_left_out() {
  if (wizard_shell::exists()) wizard_shell::instance()->count_left_out_message();
}

void wizard_front_end::end_program(int exit_code) {
  // The process ends without unwinding: the log gets its last line (how the run ended) now.
  if (tk_logger::exists()) tk_logger::instance()->finish();
  wizard_end_process(exit_code);
}
