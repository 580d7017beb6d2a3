// The error handler: context prefixes, fixed texts for known codes, the decision by level and the count
// of a run's reports.
#include "converter/error_handler.h"

#include <algorithm>
#include <cstdio>

#include "converter/converter_front_end.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr std::size_t k_max_context_units = 255;

// Without a front end (a failure before the entry point made one) the text still reaches the user.
void report_without_front_end(const char* prefix, const std::string& text) {
  std::fputs(prefix, stderr);
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

error_handler::error_handler(unsigned count, const tk_error_entry* table)
    : texts_(static_cast<int>(count), table) {
  tk_log(2, "error_handler::ctor");
}

error_handler::~error_handler() = default;

void error_handler::load_err_map(unsigned count, const tk_error_entry* table) {
  tk_log(2, "error_handler::load_err_map");
  texts_.load_map(count, table);
}

void error_handler::set_context(const std::string& utf8) {
  context_ = utf8;
  context_kind_ = context_kind::other;
}

void error_handler::set_context(const std::u16string& name) {
  context_ = tk_to_utf8(tk_shown_name(name));
  context_kind_ = context_kind::entry;
}

void error_handler::set_context(const std::u16string& name, std::int32_t record) {
  std::u16string text = tk_wformat(u"%s, record #%d", tk_shown_name(name), record);
  text.resize(tk_cut_length(text, k_max_context_units));
  context_ = tk_to_utf8(text);
  context_kind_ = context_kind::record;
  context_record_ = record < 0 ? 0 : static_cast<std::uint32_t>(record);
}

std::string error_handler::message_text(const tk_exception& error) const {
  std::string text;
  if (!context_.empty()) text = context_ + ": ";
  std::string fixed = texts_.convert(error.code());
  text += fixed.empty() ? std::string(error.what()) : fixed;
  return text;
}

void error_handler::begin_run() {
  run_ = run_report();
  counting_ = true;
}

error_handler::run_report error_handler::end_run() {
  counting_ = false;
  return run_;
}

void error_handler::count_report() {
  if (!counting_) return;
  switch (context_kind_) {
    case context_kind::record:
      ++run_.rows;
      run_.last_row = context_record_;
      break;
    case context_kind::entry:
      ++run_.entries;
      break;
    case context_kind::other:
      ++run_.others;
      break;
  }
}

void error_handler::note_end(run_end how) {
  if (counting_ && run_.ended_by == run_end::completed) run_.ended_by = how;
}

void error_handler::handle(const tk_exception& error, bool top) {
  tk_log(2, "error_handler::handle");
  converter_front_end* front = converter_front_end::exists() ? converter_front_end::instance() : nullptr;
  const bool console = front != nullptr && front->policy().console_error_handler;

  if (error.level() == 2) {
    tk_log(3, "Internal error:\n%s", error.what());
    count_report();
    note_end(run_end::internal_error);
    if (front != nullptr) {
      front->internal_error(error.what());
    } else {
      report_without_front_end("Internal error: ", error.what());
    }
    if (!top) throw tk_final_exception();
    return;
  }

  std::string text = message_text(error);
  tk_log(3, "Error:\n%s", text);
  std::replace(text.begin(), text.end(), '\n', ' ');
  count_report();

  if (front != nullptr && front->has_message_list()) {
    if (front->message_count() < max_listed_messages) {
      front->add_message(text);
    } else {
      front->message_left_out();
    }
  }

  if (error.level() == 1) {
    tk_log(1, "Got 1-level error");
    note_end(run_end::failed);
    if (!quiet_) {
      tk_log(1, "Step 1");
      if (front != nullptr) {
        front->error_box(text);
      } else {
        report_without_front_end("Error: ", text);
      }
    }
    tk_log(1, "Step 2");
    if (!top) throw tk_final_exception();
    return;
  }

  // Level 0 and every level other than 1 and 2.
  tk_log(1, "Got 0-level error");
  bool abort = false;
  if (!quiet_) {
    if (front == nullptr) {
      report_without_front_end("Error: ", text);
    } else if (console) {
      front->error_box(text);
    } else {
      const continue_answer answer = front->ask_continue(text);
      abort = answer.abort && !top;
      if (!abort) quiet_ = answer.do_not_ask_again;
    }
  }
  if (front != nullptr && counting_) front->run_error(text);
  if (abort) {
    note_end(run_end::aborted);
    throw tk_final_exception();
  }
}
