// A guard that keeps the process's current directory across a span that may change it.
#pragma once

#include <string>

// Changes to the given directory (empty: the program's own) and changes back on destruction, also when
// the span ends by an exception. The current directory belongs to the whole process: use it only where
// no other thread depends on it. A directory removed meanwhile cannot be restored; nothing is reported.
class tk_cur_dir_saver {
 public:
  explicit tk_cur_dir_saver(const char* directory);
  ~tk_cur_dir_saver();

  tk_cur_dir_saver(const tk_cur_dir_saver&) = delete;
  tk_cur_dir_saver& operator=(const tk_cur_dir_saver&) = delete;

  // True when the directory was changed and will be changed back.
  bool active() const noexcept { return active_; }

 private:
  bool active_ = false;
  std::string saved_;
};
