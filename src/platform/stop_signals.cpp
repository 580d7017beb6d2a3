// The stop signals: an async-signal-safe handler that writes the signal's number into a pipe, and a thread
// that reads it and calls the program's handler in an ordinary context.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace {

constexpr int k_signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_first{0};
std::atomic<int> g_pipe{-1};  // the write end, read by the handler

void on_signal(int signal) {
  int expected = 0;
  if (!g_first.compare_exchange_strong(expected, signal)) _exit(stop_signal_status(signal));
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int fd = g_pipe.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

stop_signals::stop_signals(handler on_first) : on_first_(std::move(on_first)) {
  if (pipe2(pipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  g_first.store(0);
  g_pipe.store(pipe_[1]);
  thread_ = std::thread([this] { watch(); });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal : k_signals) sigaddset(&action.sa_mask, signal);  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (const int signal : k_signals) sigaction(signal, &action, nullptr);
}

stop_signals::~stop_signals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signal : k_signals) sigaction(signal, &action, nullptr);
  g_pipe.store(-1);
  close(pipe_[1]);  // the watch reads the end of the pipe and returns
  thread_.join();
  close(pipe_[0]);
}

int stop_signals::received() noexcept { return g_first.load(); }

void stop_signals::watch() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(pipe_[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return;
    on_first_(byte);
  }
}

int stop_signal_status(int signal) noexcept { return 128 + signal; }

std::string stop_signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}
