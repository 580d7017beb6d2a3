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

// Whether the file takes a write, tried once before a log starts: a full disk or /dev/full would otherwise
// lose every line without a word. A regular file gets a byte that is cut off again, so nothing of the try
// stays; a device gets a line end; a FIFO is not tried (its reader may come later). False, with the system's
// error number, when the file cannot be opened or written.
bool log_file_writable(const std::string& path, int& error_number);
