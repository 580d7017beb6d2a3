// The execution log's file access: opened for each write and closed after it, so nothing stays open between
// lines and a line is never split by another writer's open file.
#pragma once

#include <string>
#include <string_view>

// Empties the file, creating it when it is missing. False when it cannot be opened; it is then unchanged.
bool log_file_empty(const std::string& path);

// Appends the bytes at the end of the file (created when missing) and closes it. False when the file cannot
// be opened or a write fails; error_number, when given, then holds the system's error number.
bool log_file_append(const std::string& path, std::string_view bytes, int* error_number = nullptr);

// What trying a log file before a log starts found.
enum class log_file_try {
  writable,  // it takes a write
  failed,    // it cannot be opened or written; the system's error number says why
  not_own,   // refused unopened-to-write: not a file of the user's own with one name (own_only)
};

// Whether the file takes a write, tried once before a log starts: a full disk or /dev/full would otherwise
// lose every line without a word. A regular file gets a byte that is cut off again, so nothing of the try
// stays; a device gets a line end; a FIFO is not tried (its reader may come later). A missing file is created.
// With own_only (a name from outside input, a settings profile) a final symbolic link is not followed, and
// the file opened must be a regular file of this user's own with no other name (no hard link): anything
// else is not_own and nothing is written. That is judged on the opened file, so the name cannot be changed
// between the test and the open.
log_file_try log_file_try_write(const std::string& path, bool own_only, int& error_number);
