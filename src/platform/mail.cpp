// The sendmail layer: message composition and a time-limited run of the mail program.
#include "platform/mail.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t stderr_kept = 512;

std::string base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += rest == 2 ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A header line carries no line break: every control character becomes a space.
std::string header_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

// Non-ASCII subjects become RFC 2047 encoded words of at most 45 bytes each, cut between characters.
std::string encode_subject(const std::string& subject) {
  const bool ascii = std::all_of(subject.begin(), subject.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return subject;
  std::string out;
  std::size_t start = 0;
  while (start < subject.size()) {
    std::size_t end = std::min(subject.size(), start + 45);
    while (end < subject.size() && end > start + 1 && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + base64(std::string_view(subject).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

// The Date header in the fixed English form of RFC 5322, independent of the locale.
std::string date_header() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return std::string();
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long offset_minutes = local.tm_gmtoff / 60;
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday % 7], local.tm_mday,
                months[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

// Keeps the start of what the program wrote to stderr, on one line.
std::string stderr_summary(const std::string& captured) {
  std::string text = header_text(captured);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct fd_guard {
  int fd = -1;
  ~fd_guard() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Blocks SIGPIPE on this thread while we write to a program that may have gone, and takes back a
// SIGPIPE that our own writes raised so that it never reaches the process.
class sigpipe_guard {
 public:
  sigpipe_guard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~sigpipe_guard() {
    if (raised && !was_pending_) {
      const timespec zero{};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  bool raised = false;

 private:
  sigset_t pipe_set_;
  sigset_t old_;
  bool was_pending_ = false;
};

}  // namespace

bool mail_recipient_valid(const std::string& recipient) {
  if (recipient.empty() || recipient.front() == '-') return false;
  for (const char c : recipient) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == ',' || c == ';' || c == '<' || c == '>' || c == '"') return false;
  }
  const auto at = recipient.rfind('@');
  return at != std::string::npos && at > 0 && at + 1 < recipient.size();
}

std::string mail_compose(const mail_message& message) {
  std::string text;
  text += "To: " + header_text(message.recipient) + "\n";
  text += "Subject: " + encode_subject(header_text(message.subject)) + "\n";
  const std::string date = date_header();
  if (!date.empty()) text += "Date: " + date + "\n";
  text += "MIME-Version: 1.0\n";
  text += "Content-Type: text/plain; charset=UTF-8\n";
  text += "Content-Transfer-Encoding: 8bit\n\n";
  text += message.body;
  if (text.back() != '\n') text += '\n';
  return text;
}

mail_result mail_send(const std::string& program, const mail_message& message, std::chrono::milliseconds limit) {
  if (program.empty()) return {mail_outcome::not_configured, 0, "No mail program is configured"};
  if (!mail_recipient_valid(message.recipient)) {
    return {mail_outcome::not_configured, 0,
            "The bug-report recipient \"" + header_text(message.recipient) + "\" is not a usable mail address"};
  }

  int in_pipe[2];
  int err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    return {mail_outcome::not_found, error, "Cannot start the mail program " + program + ": " + std::strerror(error)};
  }
  fd_guard in_read{in_pipe[0]}, in_write{in_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    return {mail_outcome::not_found, error, "Cannot start the mail program " + program + ": " + std::strerror(error)};
  }
  fd_guard err_read{err_pipe[0]}, err_write{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.fd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  // Its own process group, so that a time-out also ends what the program started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::string arg_i = "-i";
  std::string arg_end = "--";
  std::string arg_program = program;
  std::string arg_recipient = message.recipient;
  char* argv[] = {arg_program.data(), arg_i.data(), arg_end.data(), arg_recipient.data(), nullptr};
  pid_t pid = 0;
  const int spawned = program.find('/') == std::string::npos
                          ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ)
                          : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  in_read.reset();
  err_write.reset();
  if (spawned != 0) {
    return {mail_outcome::not_found, spawned, "Cannot start the mail program " + program + ": " + std::strerror(spawned)};
  }

  ::fcntl(in_write.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_read.fd, F_SETFL, O_NONBLOCK);
  const std::string data = mail_compose(message);
  std::size_t written = 0;
  std::string captured;
  const auto deadline = clock_type::now() + limit;
  int status = 0;
  bool ended = false;
  {
    sigpipe_guard guard;
    while (true) {
      const pid_t waited = ::waitpid(pid, &status, WNOHANG);
      if (waited == pid) {
        ended = true;
        break;
      }
      if (clock_type::now() >= deadline) break;
      pollfd fds[2];
      nfds_t count = 0;
      if (in_write.fd >= 0) fds[count++] = {in_write.fd, POLLOUT, 0};
      if (err_read.fd >= 0) fds[count++] = {err_read.fd, POLLIN, 0};
      ::poll(fds, count, 10);
      if (in_write.fd >= 0) {
        const ssize_t n = ::write(in_write.fd, data.data() + written, data.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno == EPIPE) guard.raised = true;
        // Done, or the program stopped reading: either way it gets no more.
        if (written == data.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in_write.reset();
      }
      if (err_read.fd >= 0) {
        char buffer[1024];
        const ssize_t n = ::read(err_read.fd, buffer, sizeof buffer);
        if (n > 0 && captured.size() < stderr_kept) captured.append(buffer, std::min<std::size_t>(n, stderr_kept - captured.size()));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) err_read.reset();
      }
    }
  }
  if (err_read.fd >= 0) {
    char buffer[1024];
    const ssize_t n = ::read(err_read.fd, buffer, sizeof buffer);
    if (n > 0 && captured.size() < stderr_kept) captured.append(buffer, std::min<std::size_t>(n, stderr_kept - captured.size()));
  }
  const std::string said = captured.empty() ? std::string() : " (it said: " + stderr_summary(captured) + ")";

  if (!ended) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {mail_outcome::timed_out, 0,
            "The mail program " + program + " did not end within " + std::to_string(limit.count()) + " ms and was stopped" + said};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (written < data.size()) {
      return {mail_outcome::failed, 0, "The mail program " + program + " ended before it had read the whole message" + said};
    }
    return {mail_outcome::sent, 0, "The mail program " + program + " took the message"};
  }
  if (WIFEXITED(status)) {
    return {mail_outcome::failed, WEXITSTATUS(status),
            "The mail program " + program + " ended with status " + std::to_string(WEXITSTATUS(status)) + said};
  }
  const int signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return {mail_outcome::failed, signal_number,
          "The mail program " + program + " was ended by signal " + std::to_string(signal_number) + said};
}
