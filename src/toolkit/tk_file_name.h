// A path split into its parts and put together again: tk_file_name (narrow) and tk_file_wname (wide),
// with the program's module path and the file and directory tests built on them.
#pragma once

#include <string>

// One path as drive, dir, fname and ext. On this system the drive is always empty and '/' is the only
// separator; dir keeps its leading and trailing '/'. A leading dot belongs to the name (".profile" has
// no extension). The path is made absolute against the current directory but symbolic links are kept.
class tk_file_name {
 public:
  explicit tk_file_name(const char* path);

  // A null path is an internal error; an empty path stands for the module path with an empty fname.
  void initialize(const char* path);

  std::string get_dir() const { return drive_ + dir_; }
  std::string get_path() const { return drive_ + dir_ + fname_ + ext_; }
  // "log" and ".log" give the same result; an empty text removes the extension.
  void set_ext(const char* ext);

  const std::string& ext() const noexcept { return ext_; }
  const std::string& drive() const noexcept { return drive_; }
  const std::string& fname() const noexcept { return fname_; }
  const std::string& dir() const noexcept { return dir_; }

 private:
  std::string ext_;
  std::string drive_;
  std::string fname_;
  std::string dir_;
};

// The same with wide (UTF-16) text; the file system sees the path as UTF-8.
class tk_file_wname {
 public:
  explicit tk_file_wname(const char16_t* path);

  void initialize(const char16_t* path);

  std::u16string get_dir() const { return drive_ + dir_; }
  std::u16string get_path() const { return drive_ + dir_ + fname_ + ext_; }
  void set_ext(const char16_t* ext);

  const std::u16string& ext() const noexcept { return ext_; }
  const std::u16string& drive() const noexcept { return drive_; }
  const std::u16string& fname() const noexcept { return fname_; }
  const std::u16string& dir() const noexcept { return dir_; }

 private:
  std::u16string ext_;
  std::u16string drive_;
  std::u16string fname_;
  std::u16string dir_;
};

// The full path of the running program; one that cannot be read is an internal error.
std::string tk_get_module_file_name();
std::u16string tk_get_module_file_wname();
// The program's directory with its trailing separator.
std::string tk_get_module_dir();

// Whether the file can be opened: for reading and writing when mode is 1, for reading otherwise.
// A directory is not a file. Never throws; a locked or protected file counts as missing.
bool tk_is_file_exist(const char* name, int mode);
bool tk_is_file_exist(const char16_t* name, int mode);
// Whether the directory exists and could be entered. The current directory is not touched.
bool tk_is_path_exist(const char* directory);

// (major << 16) | minor from the library's exported DllGetVersion; 0 on every failure.
int get_dll_version(const char16_t* library);
