// Waiting a moment for a socket to be ready: the one place that asks the system about a socket.
#pragma once

#include <string>

enum class socket_wait { ready, timed_out, failed };

// Waits at most `milliseconds` for the socket to take data (for_reading false) or to have some (true); an error or
// hang-up on it counts as ready, for its owner to read. An interrupted wait counts as timed out. On failure
// `error` holds the system's words.
socket_wait wait_for_socket(int socket, bool for_reading, int milliseconds, std::string& error);
