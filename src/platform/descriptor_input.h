// Whether a descriptor has something to read at once, without reading it.
#pragma once

// True when a read of `fd` would not block: data waits, the other end has closed, or the descriptor failed.
// A connection that nothing was asked on has nothing to read while its peer keeps it.
bool descriptor_has_input(int fd) noexcept;
