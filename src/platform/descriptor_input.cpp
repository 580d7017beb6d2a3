// poll(2) with no wait.
#include "platform/descriptor_input.h"

#include <poll.h>

bool descriptor_has_input(int fd) noexcept {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;
}
