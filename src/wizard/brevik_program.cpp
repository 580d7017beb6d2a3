// Builds the sheet and the program's pages in order, runs the sheet, and takes it all down in reverse.
#include "wizard/brevik_program.h"

#include <initializer_list>
#include <string_view>

#include "converter/brevik_convertor.h"
#include "converter/run_outcome.h"
#include "model/udb_profile.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/connection_fields.h"
#include "wizard/pages/finish_page.h"
#include "wizard/pages/oracle_settings_page.h"
#include "wizard/pages/pgs_settings_page.h"
#include "wizard/pages/progress_page.h"
#include "wizard/pages/qel_sel_tables_page.h"
#include "wizard/pages/qel_sel_views_page.h"
#include "wizard/pages/sel_file_page.h"
#include "wizard/pages/welcome_page.h"

namespace {

constexpr auto success_text =
    u"Wizard has migrated Oracle data to\nPostgreSQL server successfully.\n\nClick 'Finish' to exit the wizard.";
constexpr auto error_text =
    u"There were some errors while converting the database.\nClick 'Finish' to exit the wizard.";

}  // namespace

template <class Page, class... Args>
Page* brevik_program::make_page(Args&&... args) {
  auto page = std::make_unique<Page>(std::forward<Args>(args)...);
  Page* raw = page.get();
  pages_.push_back(std::move(page));
  return raw;
}

brevik_program::brevik_program(const std::u16string& command_line) {
  try {
    build(command_line);
  } catch (...) {
    // What was built is taken down in the same reverse order as at the end of a run.
    tear_down();
    throw;
  }
}

void brevik_program::build(const std::u16string& command_line) {
  // 6. The converter: the Oracle client and the last settings.
  converter_ = std::make_unique<brevik_convertor>();  // follows the wizard front end's policy
  // 7. A profile named on the command line; one that cannot be used (unreadable, a mode or port that is
  // not valid) raises, naming the file or value, before anything is connected: nothing runs.
  const bool profile_run = !command_line.empty();
  if (profile_run) {
    try {
      converter_->load_profile(command_line);
    } catch (const tk_exception& error) {
      // The path given is the first thing to check: the box names it.
      if (std::string_view(error.what()) != udb_profile::missing_message) throw;
      throw tk_exception(
          tk_format("Profile '%s' does not exist. Please verify the correct path/name was given.", tk_to_utf8(command_line)),
          error.level());
    }
  }
  // A profile run that fails before its run starts (a refused logon) ends its log as the agent's does.
  if (profile_run && tk_logger::exists()) tk_logger::instance()->set_final_line(run_end_line(run_outcome{}));
  // 8. The sheet.
  sheet_ = std::make_unique<wizard_shell>(brevik_convertor::get_title(), wizard_shell::icon_id,
                                          wizard_shell::watermark_id, wizard_shell::header_id);
  // 9. The pages of an interactive run, in order.
  auto* welcome = make_page<welcome_page>();
  welcome->set_profile_extension(u"qel");
  auto* oracle = make_page<oracle_settings_page>();
  auto* pgs = make_page<pgs_settings_page>();
  auto* settings = make_page<sel_file_page>();
  auto* tables = make_page<qel_sel_tables_page>();
  auto* views = make_page<qel_sel_views_page>();
  // 10. Interactive: add them in order. A profile run adds none of them: it connects both servers and
  // prepares the destination here, before the sheet is shown, as the profile says (its mode decides).
  if (!profile_run) {
    const std::initializer_list<wizard_page_base*> interactive{welcome, oracle, pgs, settings, tables, views};
    for (wizard_page_base* page : interactive) sheet_->add_page(page);
  } else {
    // A refused logon shows the connection pages' error box, not a question about going on; nothing runs.
    try {
      converter_->connect_oracle_server(converter_->source_name());
    } catch (const tk_exception& error) {
      wizard_shell::error(oracle_logon_text(error));
      throw tk_final_exception();
    }
    try {
      converter_->connect_pgs_server();
    } catch (const tk_exception& error) {
      wizard_shell::error(pgs_logon_text(error));
      throw tk_final_exception();
    }
    converter_->check_dest();
  }
  // 11. The progress page, whose activation starts the run, and the finish page.
  sheet_->add_page(make_page<progress_page>());
  auto* finish = make_page<finish_page>(success_text, error_text);
  finish->set_profile_extension(u"qel");
  sheet_->add_page(finish);
}

brevik_program::~brevik_program() { tear_down(); }

void brevik_program::tear_down() {
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
    if (sheet_) sheet_->remove_sheet_page(it->get());
    it->reset();
  }
  pages_.clear();
  sheet_.reset();
  converter_.reset();  // stores the settings
}

int brevik_program::run() {
  const int result = sheet_->exec();
  // Closed before any run (a run's page ends the log itself): the log still ends with its end line, after
  // what the wizard did that its closing leaves as it is.
  if (converter_->outcome().end == run_end::not_run && tk_logger::exists()) {
    if (!sheet_->exit_warning().empty()) tk_wlog(3, u"The wizard closes before its run. %s", sheet_->exit_warning());
    run_outcome closed;
    closed.end = run_end::stopped;
    tk_logger::instance()->set_final_line(run_end_line(closed));
  }
  return result;
}
