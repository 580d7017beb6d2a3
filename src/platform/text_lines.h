// Reading a text file a line at a time within stated limits, so that no file (a huge one, a device that never
// ends such as /dev/zero) costs more memory than one line and a buffer before it is refused.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

// Opens the name for reading, whatever kind of file it is (a FIFO waits for its writer): a descriptor for
// text_line_reader, or -1 when it cannot be opened.
int text_file_open(const std::string& name);

// Owns the descriptor it is given and closes it. One thread at a time.
class text_line_reader {
 public:
  enum class status {
    line,      // the next line, without its line feed and a carriage return before it
    end,       // the file has no more lines
    too_long,  // a line passed the line limit; line_number() names it
    too_big,   // the file passed the whole-file limit
    failed,    // the system refused a read; reason() says why
  };
  // No line may hold more than max_line bytes (its line end not counted), nor the file more than max_total.
  // Once a limit is passed, or a read failed, every later call returns that status again.
  text_line_reader(int fd, std::size_t max_line, std::size_t max_total = std::numeric_limits<std::size_t>::max());
  ~text_line_reader();
  text_line_reader(const text_line_reader&) = delete;
  text_line_reader& operator=(const text_line_reader&) = delete;

  status next(std::string& line);
  // The number of the line last given or refused, from 1.
  std::size_t line_number() const noexcept { return line_number_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  status stop(status why);

  int fd_;
  std::size_t max_line_;
  std::size_t max_total_;
  std::size_t total_ = 0;  // bytes read so far
  std::size_t line_number_ = 0;
  std::string buffer_;
  std::size_t pos_ = 0;  // the first byte of buffer_ not yet given
  bool at_end_ = false;
  status stopped_ = status::line;  // status::line while reading goes on
  std::string reason_;
};
