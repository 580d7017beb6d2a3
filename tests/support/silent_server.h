// Test support: a TCP "server" on 127.0.0.1 that takes connections and never answers a word, so that only a
// client's connect timeout can end its wait.
#pragma once

// The kernel completes each connection from the listening socket's backlog; nothing ever reads or writes.
class silent_server {
 public:
  // Throws std::runtime_error when the socket cannot listen.
  silent_server();
  ~silent_server();
  silent_server(const silent_server&) = delete;
  silent_server& operator=(const silent_server&) = delete;

  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};
