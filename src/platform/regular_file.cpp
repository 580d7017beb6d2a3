// Opening a regular file: open without blocking, then fstat on what was opened.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

regular_file_open open_regular_file(const std::string& name) {
  regular_file_open opened;
  if (name.empty()) return opened;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever (reads of a regular
  // file never wait, so the flag may stay). What was opened is tested, not the name, so the name cannot be
  // swapped between the test and the read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return opened;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    opened.result = regular_file_open::status::failed;
    opened.reason = system_error_text(errno);
  } else if (!S_ISREG(info.st_mode)) {
    opened.result = regular_file_open::status::not_regular;
  } else {
    opened.others_may_write =
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != ::geteuid() && info.st_uid != 0);
    opened.result = regular_file_open::status::ok;
    opened.fd = fd;
    return opened;
  }
  ::close(fd);
  return opened;
}
