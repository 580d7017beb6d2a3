// The three standard streams made safe to write: closed ones are opened on /dev/null.
#include "platform/std_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

bool std_streams_reopen_closed() {
  bool all = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) {
      all = false;
      continue;
    }
    // The lowest free number is taken, which is this one when the lower ones are open; a lower one that
    // is closed and could not be opened takes it otherwise, so the descriptor is moved where it belongs.
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      close(opened);
      if (!moved) all = false;
    }
  }
  return all;
}

void std_streams_ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }
