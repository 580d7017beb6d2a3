// Reading a regular file whole: open without blocking, fstat on what was opened, read to the end.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

regular_file_read read_regular_file(const std::string& name) {
  regular_file_read read;
  if (name.empty()) return read;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. What was opened is
  // tested, not the name, so the name cannot be swapped between the test and the read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return read;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    read.result = regular_file_read::status::failed;
    read.reason = system_error_text(errno);
  } else if (!S_ISREG(info.st_mode)) {
    read.result = regular_file_read::status::not_regular;
  } else {
    read.others_may_write =
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != ::geteuid() && info.st_uid != 0);
    read.result = regular_file_read::status::ok;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read.result = regular_file_read::status::failed;
        read.reason = system_error_text(errno);
        read.bytes.clear();
        break;
      }
      if (n == 0) break;
      read.bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return read;
}
