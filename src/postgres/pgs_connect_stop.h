// A stop for the connections a thread opens, asked from another thread: kept apart from the connection itself
// so that the converter can set one without the PostgreSQL client's headers.
#pragma once

#include <functional>

// While one lives on a thread, a connection that thread opens (or logs in again) gives up as soon as `stopped`
// answers true, with a pqxx::broken_connection that says the attempt was cancelled. It is asked between waits of
// at most 20 ms on the server's socket, so a stop asked from another thread ends the attempt at once.
class pgs_connect_stop {
 public:
  explicit pgs_connect_stop(std::function<bool()> stopped);
  ~pgs_connect_stop();
  pgs_connect_stop(const pgs_connect_stop&) = delete;
  pgs_connect_stop& operator=(const pgs_connect_stop&) = delete;

  // Whether this thread's innermost pgs_connect_stop asks for a stop (false without one).
  static bool requested();

 private:
  std::function<bool()> stopped_;
  pgs_connect_stop* outer_;
};
