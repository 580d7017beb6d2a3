// Opening a settings file that the user names, refusing anything that is not a regular file.
#pragma once

#include <string>

// What opening a file named by the user found.
struct regular_file_open {
  enum class status {
    ok,           // fd is open for reading; the caller closes it
    missing,      // nothing of that name, or this user may not open it
    not_regular,  // a folder, a FIFO, a device or a socket: nothing was read
    failed,       // opened but not examined; reason holds the system's text
  } result = status::missing;
  int fd = -1;
  // The file may be changed by a user other than this one and the system's administrator: its group or
  // everybody may write it, or it belongs to another user.
  bool others_may_write = false;
  std::string reason;
};

// Opens the name (following symbolic links) without waiting: a FIFO without a writer is refused at once,
// never read. Only a regular file is left open.
regular_file_open open_regular_file(const std::string& name);
