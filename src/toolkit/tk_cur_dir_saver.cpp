// The current-directory guard.
#include "toolkit/tk_cur_dir_saver.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "toolkit/tk_file_name.h"

tk_cur_dir_saver::tk_cur_dir_saver(const char* directory) {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return;
  saved_ = current.string();
  const std::string target = directory == nullptr || *directory == '\0' ? tk_get_module_dir() : std::string(directory);
  active_ = ::chdir(target.c_str()) == 0;
}

tk_cur_dir_saver::~tk_cur_dir_saver() {
  if (active_) {
    // A directory removed meanwhile stays changed; a destructor has nobody to tell.
    [[maybe_unused]] const int ignored = ::chdir(saved_.c_str());
  }
}
