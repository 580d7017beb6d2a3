// A text file a line at a time: reads in pieces of a fixed size and keeps only the line being read.
#include "platform/text_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace {

constexpr std::size_t piece_bytes = 64 * 1024;

}  // namespace

int text_file_open(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }

text_line_reader::text_line_reader(int fd, std::size_t max_line, std::size_t max_total)
    : fd_(fd), max_line_(max_line), max_total_(max_total) {}

text_line_reader::~text_line_reader() {
  if (fd_ >= 0) ::close(fd_);
}

text_line_reader::status text_line_reader::stop(status why) {
  stopped_ = why;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return why;
}

text_line_reader::status text_line_reader::next(std::string& line) {
  line.clear();
  if (stopped_ != status::line) return stopped_;
  bool started = false;
  for (;;) {
    if (pos_ < buffer_.size()) {
      started = true;
      const char* from = buffer_.data() + pos_;
      const std::size_t left = buffer_.size() - pos_;
      const void* found = std::memchr(from, '\n', left);
      const std::size_t take = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - from) : left;
      line.append(from, take);
      pos_ += take + (found != nullptr ? 1 : 0);
      // One byte more than the limit may still be the carriage return of a CR LF.
      if (line.size() > max_line_ + 1) {
        ++line_number_;
        line.clear();
        return stop(status::too_long);
      }
      if (found != nullptr) break;
      continue;
    }
    if (at_end_) {
      if (!started) return stop(status::end);
      break;
    }
    buffer_.resize(piece_bytes);
    pos_ = 0;
    ssize_t got = 0;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      reason_ = system_error_text(errno);
      line.clear();
      return stop(status::failed);
    }
    buffer_.resize(static_cast<std::size_t>(got));
    if (got == 0) at_end_ = true;
    total_ += static_cast<std::size_t>(got);
    if (total_ > max_total_) {
      line.clear();
      return stop(status::too_big);
    }
  }
  ++line_number_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > max_line_) {
    line.clear();
    return stop(status::too_long);
  }
  return status::line;
}
