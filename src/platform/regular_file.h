// Reading a whole settings file that the user names, refusing anything that is not a regular file.
#pragma once

#include <string>

// What reading a file named by the user found.
struct regular_file_read {
  enum class status {
    ok,           // bytes holds the whole file
    missing,      // nothing of that name, or this user may not open it
    not_regular,  // a folder, a FIFO, a device or a socket: nothing was read
    failed,       // opened but not read to its end; reason holds the system's text
  } result = status::missing;
  std::string bytes;
  // The file may be changed by a user other than this one and the system's administrator: its group or
  // everybody may write it, or it belongs to another user.
  bool others_may_write = false;
  std::string reason;
};

// Opens the name (following symbolic links) without waiting: a FIFO without a writer is refused at once,
// never read. Reads it whole when it is a regular file.
regular_file_read read_regular_file(const std::string& name);
