// The stop signals: an async-signal-safe handler that writes the signal's number into a pipe, and a thread
// that reads it and calls the program's handler in an ordinary context.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>

namespace {

constexpr int k_signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_first{0};
// Set once the program's handler of the first signal has returned (what it logs is written by then).
std::atomic<bool> g_first_told{false};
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
// The line set_second_line gave last, which replaces both lines above while g_current_set: written under a
// sequence count (odd while it is written), so the handler copies it whole or not at all.
std::atomic<char> g_current[k_note_bytes];
std::atomic<std::size_t> g_current_size{0};
std::atomic<bool> g_current_set{false};
std::atomic<unsigned> g_current_sequence{0};

// Copies the current line into `buffer` (k_note_bytes); its size, 0 when there is none or it was being written.
std::size_t copy_current(char* buffer) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const unsigned before = g_current_sequence.load(std::memory_order_acquire);
    if (before % 2 != 0) {
      // Being written: by another thread, which finishes in a moment, or by the one this handler interrupted.
      const timespec pause{0, 100'000};
      nanosleep(&pause, nullptr);
      continue;
    }
    if (!g_current_set.load(std::memory_order_relaxed)) return 0;
    const std::size_t size = g_current_size.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < size; ++i) buffer[i] = g_current[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (g_current_sequence.load(std::memory_order_relaxed) == before) return size;
  }
  return 0;
}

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
  char current[k_note_bytes];
  const std::size_t current_size = copy_current(current);
  if (current_size > 0) {
    write_fully(STDERR_FILENO, current, current_size);
    write_fully(STDERR_FILENO, "\n", 1);
  } else {
    write_fully(STDERR_FILENO, g_second_line, g_second_line_size);
  }
  if (g_log_ready.load(std::memory_order_acquire)) {
    const int log = open(g_log_path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log >= 0) {
      if (current_size > 0) {
        write_fully(log, current, current_size);
        write_fully(log, "\r\n", 2);
      } else {
        write_fully(log, g_log_line, g_log_line_size);
      }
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

// Waits, with async-signal-safe calls only, until the program's handler of the first signal has returned, so that
// the line of the second comes after what the first one logs: the two may be handled at the same time on two threads.
// No more than a moment: that handler only notes the request, and a thread held up there (by a lock the thread
// this interrupted holds) must not keep the process from ending.
void await_first_told() {
  constexpr long k_limit_ns = 2'000'000'000;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (!g_first_told.load(std::memory_order_acquire)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) >= k_limit_ns) return;
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

void on_signal(int signal) {
  int expected = 0;
  if (!g_first.compare_exchange_strong(expected, signal)) {
    await_first_told();
    end_at_once(signal);
  }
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
  g_current_set.store(false);
  g_second_line_size = keep_text(g_second_line, second_line, "\n");
  g_first.store(0);
  g_first_told.store(false);
  g_pipe.store(pipe_[1]);
  // The watch waits for what the handler writes, so it must never be the thread that runs the handler: a
  // handler put off to a safe point (ThreadSanitizer does that while a thread is in a call it does not know to
  // block) would never run while the watch's read waits. The thread starts with the three signals blocked (it
  // takes the mask of the thread that creates it), which keeps them for the program's other threads.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : k_signals) sigaddset(&stops, signal);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal : k_signals) sigaddset(&action.sa_mask, signal);  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(k_signals); ++i) {
    // A signal the program was started with ignored (nohup ignores SIGHUP) stays ignored: whoever started
    // it asked that the signal not end it.
    struct sigaction inherited {};
    if (sigaction(k_signals[i], nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    if (sigaction(k_signals[i], &action, nullptr) == 0) installed_[i] = true;
  }
  // A signal that came while defer_until_handled held it is taken now, by the handler.
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void stop_signals::defer_until_handled() noexcept {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : k_signals) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

stop_signals::~stop_signals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(k_signals); ++i) {
    if (installed_[i]) sigaction(k_signals[i], &action, nullptr);
  }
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

void stop_signals::set_second_line(const std::string& line) {
  // Room for the line end that the handler adds.
  if (line.empty() || line.size() + 3 > k_note_bytes) return;
  static std::mutex writers;
  std::lock_guard<std::mutex> lock(writers);
  g_current_sequence.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < line.size(); ++i) g_current[i].store(line[i], std::memory_order_relaxed);
  g_current_size.store(line.size(), std::memory_order_relaxed);
  g_current_set.store(true, std::memory_order_relaxed);
  g_current_sequence.fetch_add(1, std::memory_order_release);
}

void stop_signals::watch() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(pipe_[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return;
    on_first_(byte);
    g_first_told.store(true, std::memory_order_release);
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
