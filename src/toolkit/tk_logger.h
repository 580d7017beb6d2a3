// The execution log: the tk_logger singleton and the two log calls tk_log (narrow) and tk_wlog (wide).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "toolkit/tk_format.h"
#include "toolkit/tk_singleton.h"

// Holds the log file's path and switches. Each line is opened, appended and closed on its own;
// lines of different threads never tear one another.
class tk_logger : public tk_singleton<tk_logger> {
 public:
  // A null path means tk_default_log_name(). When enabled, the file is emptied at once.
  tk_logger(const char* path, bool enabled, int min_level, bool time_stamp);
  ~tk_logger() override;

  void set_path(const char* path);  // null is an internal error
  void set_enabled(bool enabled);
  void truncate();

  const std::string& path() const noexcept { return path_; }
  bool enabled() const noexcept { return enabled_; }
  int min_level() const noexcept { return min_level_; }

  // Steps before a line is formatted: false when nothing is to be written at this level. Once the file has
  // been emptied a line below the minimum level costs two flag tests: no lock, no formatting.
  bool begin_line(int level) {
    if (!enabled_.load(std::memory_order_relaxed)) return false;
    if (!truncated_.load(std::memory_order_acquire)) truncate();
    return level >= min_level_;
  }
  // Writes one line (time stamp, text, CR LF) in a single append.
  void write_line(std::string_view text);

  // The line that ends the log: how the run ended. A front end sets it (from run_end_line) once it knows;
  // finish() writes it, whatever the minimum level, once, as the last line. The destructor calls finish(),
  // and so does a front end that ends the process without unwinding. Until it is set, nothing is written.
  void set_final_line(std::string text);
  void finish();

 private:
  void truncate_locked();

  // Guards the path, the truncated flag and the file: one line is one locked open-write-close.
  std::mutex mutex_;
  std::string path_;
  int min_level_;
  std::atomic<bool> enabled_;
  std::atomic<bool> truncated_{false};  // written under the mutex; read without it on the fast path
  bool time_stamp_;
  std::string final_line_;  // under the mutex
  bool finished_ = false;   // under the mutex
};

// The program's module path with its extension replaced by ".log".
std::string tk_default_log_name();

// Level test and file handling without formatting; the formatters below call it first. Hot callers whose
// arguments cost something to compute test it themselves before computing them.
inline bool tk_log_wanted(int level) {
  return tk_logger::exists() && tk_logger::instance_ptr()->begin_line(level);
}
void tk_log_write_narrow(std::string_view text);
// Writes a wide text as UTF-8; a text whose UTF-8 form exceeds 10239 bytes leaves an empty line.
void tk_log_write_wide(std::u16string_view text);

// The format is always a literal of the program; a complete text is passed as the argument of "%s".
template <class... Args>
void tk_log(int level, const char* format, const Args&... args) {
  if (!tk_log_wanted(level)) return;
  tk_log_write_narrow(tk_format(format, args...));
}

template <class... Args>
void tk_wlog(int level, const char16_t* format, const Args&... args) {
  if (!tk_log_wanted(level)) return;
  tk_log_write_wide(tk_wformat(format, args...));
}
