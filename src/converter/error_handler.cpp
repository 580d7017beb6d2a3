// The error handler: context prefixes, fixed texts for known codes, and the decision by level.
#include "converter/error_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "converter/converter_front_end.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr std::size_t k_max_context_units = 255;

std::string ansi_or_empty(const std::u16string& text) {
  try {
    return tk_to_ansi(text);
  } catch (const std::exception&) {
    return std::string();
  }
}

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

void error_handler::set_context(const std::string& ansi) { context_ = ansi; }

void error_handler::set_context(const std::u16string& text) { context_ = ansi_or_empty(text); }

void error_handler::set_context(const std::u16string& name, std::int32_t record) {
  std::u16string text = tk_wformat(u"%s, record #%d", name, record);
  if (text.size() > k_max_context_units) text.resize(k_max_context_units);
  context_ = ansi_or_empty(text);
}

std::string error_handler::message_text(const tk_exception& error) const {
  std::string text;
  if (!context_.empty()) text = context_ + ": ";
  std::string fixed = texts_.convert(error.code());
  text += fixed.empty() ? std::string(error.what()) : fixed;
  return text;
}

void error_handler::handle(const tk_exception& error, bool top) {
  tk_log(2, "error_handler::handle");
  converter_front_end* front = converter_front_end::exists() ? converter_front_end::instance() : nullptr;
  const bool console = front != nullptr && front->policy().console_error_handler;

  if (error.level() == 2) {
    tk_log(3, "Internal error:\n%s", error.what());
    if (front == nullptr) {
      report_without_front_end("Internal error: ", error.what());
      std::exit(-1);
    }
    front->internal_error(error.what());
    front->end_program(-1);
  }

  std::string text = message_text(error);
  tk_log(3, "Error:\n%s", text);
  std::replace(text.begin(), text.end(), '\n', ' ');

  if (front != nullptr && front->has_message_list() && front->message_count() < max_listed_messages) {
    front->add_message(text);
  }

  if (error.level() == 1) {
    tk_log(1, "Got 1-level error");
    if (!quiet_) {
      tk_log(1, "Step 1");
      if (front != nullptr) {
        front->error_box(text);
      } else {
        report_without_front_end("Error: ", text);
      }
    }
    tk_log(1, "Step 2");
    if (console) front->end_program(-1);
    if (!top) throw tk_final_exception();
    return;
  }

  // Level 0 and every level other than 1 and 2.
  tk_log(1, "Got 0-level error");
  if (quiet_) return;
  if (front == nullptr) {
    report_without_front_end("Error: ", text);
    return;
  }
  if (console) {
    front->error_box(text);
    return;
  }
  continue_answer answer = front->ask_continue(text);
  if (answer.abort && !top) throw tk_final_exception();
  quiet_ = answer.do_not_ask_again;
}
