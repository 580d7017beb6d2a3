// The wait on one socket, over poll(2).
#include "platform/socket_wait.h"

#include <cerrno>
#include <cstring>
#include <poll.h>

socket_wait wait_for_socket(int socket, bool for_reading, int milliseconds, std::string& error) {
  pollfd watched{socket, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
  const int ready = ::poll(&watched, 1, milliseconds);
  if (ready > 0) return socket_wait::ready;
  if (ready == 0 || errno == EINTR) return socket_wait::timed_out;
  error = std::strerror(errno);
  return socket_wait::failed;
}
