// Log file access through open, write and close.
#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/write_all.h"

namespace {

// A new log is readable by its owner only: it holds the values of refused rows. O_NONBLOCK keeps a FIFO
// without a reader from hanging the open; it is cleared once open, so that a reader
// slower than the pipe gets whole lines and not cut ones.
int open_log(const std::string& path, int mode_flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | mode_flags, 0600);
  if (fd >= 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

bool log_file_empty(const std::string& path) {
  const int fd = open_log(path, O_TRUNC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool log_file_append(const std::string& path, std::string_view bytes, int* error_number) {
  const int fd = open_log(path, O_APPEND);
  if (fd < 0) {
    if (error_number != nullptr) *error_number = errno;
    return false;
  }
  const bool written = write_all(fd, bytes);
  if (!written && error_number != nullptr) *error_number = errno;
  ::close(fd);
  return written;
}

log_file_try log_file_try_write(const std::string& path, bool own_only, int& error_number) {
  const int fd = open_log(path, O_APPEND | (own_only ? O_NOFOLLOW : 0));
  if (fd < 0) {
    error_number = errno;
    // A symbolic link, or a FIFO nobody reads, where only a file of the user's own may be.
    if (own_only && (errno == ELOOP || errno == ENXIO)) return log_file_try::not_own;
    return log_file_try::failed;
  }
  bool written = true;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    written = false;
  } else if (own_only && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)) {
    ::close(fd);
    return log_file_try::not_own;
  } else if (S_ISREG(info.st_mode)) {
    written = write_all(fd, "\n");
    const int write_error = errno;
    // Cut back to the size it had, whether the byte went in or not.
    const bool cut = ::ftruncate(fd, info.st_size) == 0;
    if (!written) {
      errno = write_error;
    } else if (!cut) {
      written = false;
    }
  } else if (S_ISCHR(info.st_mode)) {
    written = write_all(fd, "\r\n");
  }
  if (!written) error_number = errno;
  ::close(fd);
  return written ? log_file_try::writable : log_file_try::failed;
}
