// The stop signals: an async-signal-safe handler that writes the signal's number into a pipe, and a thread
// that reads it and calls the program's handler in an ordinary context.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

constexpr int k_signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_first{0};
std::atomic<int> g_pipe{-1};  // the write end, read by the handler

// What the second signal writes, kept where the handler can read it without allocating: the standard error
// line, and the log's path and line once set_second_log has published them (g_log_ready).
constexpr std::size_t k_note_bytes = 4096;
char g_second_line[k_note_bytes];
std::size_t g_second_line_size = 0;
char g_log_path[k_note_bytes];
char g_log_line[k_note_bytes];
std::size_t g_log_line_size = 0;
std::atomic<bool> g_log_ready{false};

void write_fully(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Only async-signal-safe calls: the process ends without unwinding, and says so first.
[[noreturn]] void end_at_once(int signal) {
  write_fully(STDERR_FILENO, g_second_line, g_second_line_size);
  if (g_log_ready.load(std::memory_order_acquire)) {
    const int log = open(g_log_path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log >= 0) {
      write_fully(log, g_log_line, g_log_line_size);
      close(log);
    }
  }
  _exit(stop_signal_status(signal));
}

// Copies `text` and `ending` into `buffer` when both fit; the size written, 0 when they do not.
std::size_t keep_text(char* buffer, const std::string& text, const char* ending) {
  const std::size_t ending_size = std::strlen(ending);
  if (text.size() + ending_size + 1 > k_note_bytes) return 0;
  std::memcpy(buffer, text.data(), text.size());
  std::memcpy(buffer + text.size(), ending, ending_size + 1);
  return text.size() + ending_size;
}

void on_signal(int signal) {
  int expected = 0;
  if (!g_first.compare_exchange_strong(expected, signal)) end_at_once(signal);
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int fd = g_pipe.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

stop_signals::stop_signals(handler on_first, std::string second_line) : on_first_(std::move(on_first)) {
  if (pipe2(pipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  g_log_ready.store(false);
  g_second_line_size = keep_text(g_second_line, second_line, "\n");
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

void stop_signals::set_second_log(const std::string& path, const std::string& line) {
  // Published once: the handler may read the buffers from the moment the flag is set.
  if (path.empty() || g_log_ready.load(std::memory_order_acquire)) return;
  if (keep_text(g_log_path, path, "") == 0) return;
  g_log_line_size = keep_text(g_log_line, line, "\r\n");
  if (g_log_line_size == 0) return;
  g_log_ready.store(true, std::memory_order_release);
}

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
