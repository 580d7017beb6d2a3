// Whether a descriptor has something to read, at once or within a time limit, without reading it.
#pragma once

#include <chrono>

// True when a read of `fd` would not block: data waits, the other end has closed, or the descriptor failed.
// A connection that nothing was asked on has nothing to read while its peer keeps it.
bool descriptor_has_input(int fd) noexcept;
// The same, waiting up to `limit` for it (a signal does not end the wait early); false when the limit passed
// with nothing to read.
bool descriptor_wait_input(int fd, std::chrono::milliseconds limit) noexcept;
