// The execution log: one open-append-close per line, CR LF line ends, wide lines as UTF-8.
#include "toolkit/tk_logger.h"

#include <cstdio>
#include <ctime>

#include "platform/codepage.h"
#include "platform/file_facts.h"
#include "platform/local_time.h"
#include "platform/log_file.h"

namespace {

// The wide log call formats into 10240 wide characters and converts into 10240 bytes with its NUL.
constexpr std::size_t wide_line_units = 10240;
constexpr std::size_t wide_line_bytes = 10239;

}  // namespace

tk_logger::tk_logger(const char* path, bool enabled, int min_level, bool time_stamp)
    : path_(path != nullptr ? std::string(path) : tk_default_log_name()),
      min_level_(min_level),
      enabled_(enabled),
      time_stamp_(time_stamp) {
  if (enabled) truncate();
}

tk_logger::~tk_logger() { finish(); }

void tk_logger::set_path(const char* path) {
  if (path == nullptr) throw tk_mail_assertion(tk_checks::log_null_path);
  std::lock_guard lock(mutex_);
  path_ = path;
}

void tk_logger::set_enabled(bool enabled) { enabled_ = enabled; }

void tk_logger::truncate() {
  std::lock_guard lock(mutex_);
  truncate_locked();
}

void tk_logger::truncate_locked() {
  if (!enabled_ || truncated_.load(std::memory_order_relaxed)) return;
  log_file_empty(path_);
  // Set even when the file could not be opened: the file is emptied at most once.
  truncated_.store(true, std::memory_order_release);
}

void tk_logger::write_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 11);
  if (time_stamp_) {
    const std::tm local = local_time_now();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
    line += stamp;
  }
  line += text;
  line += "\r\n";
  // The whole line goes out in one write under the lock, so no other thread's line can split it.
  std::lock_guard lock(mutex_);
  log_file_append(path_, line);  // a line that cannot be written is lost silently; the next one tries again
}

void tk_logger::set_final_line(std::string text) {
  std::lock_guard lock(mutex_);
  final_line_ = std::move(text);
}

void tk_logger::finish() {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || final_line_.empty()) return;
    finished_ = true;
    line = final_line_;
  }
  if (!enabled_) return;
  if (!truncated_.load(std::memory_order_acquire)) truncate();
  write_line(line);
}

std::string tk_default_log_name() {
  std::string path = program_path();
  // Without a module path there is no default name; the log is never written before a name is set.
  if (path.empty()) return std::string();
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".log";
}

void tk_log_write_narrow(std::string_view text) {
  if (!tk_logger::exists()) return;
  tk_logger::instance_ptr()->write_line(text);
}

void tk_log_write_wide(std::u16string_view text) {
  if (!tk_logger::exists()) return;
  if (text.size() > wide_line_units) text = text.substr(0, wide_line_units);
  std::string utf8 = utf16_to_utf8(text);
  // A text whose UTF-8 form does not fit is dropped; the line end is still written.
  if (utf8.size() > wide_line_bytes) utf8.clear();
  tk_logger::instance_ptr()->write_line(utf8);
}
