// The signals that ask a console program to stop (SIGINT, SIGTERM, SIGHUP): the first is handed to the
// program as a request, a second ends the process at once.
#pragma once

#include <functional>
#include <string>
#include <thread>

// One per program, built in main before the work starts and kept until it ends. While it lives, the first of
// the three signals calls on_first with its number on a thread of the watch's own (never inside the signal
// handler; that thread never takes the signals itself, the program's other threads do), and the program is
// expected to wind its work down and end with stop_signal_status(). Any later one of the three ends the process
// at once (_exit) with that signal's status, after writing `second_line` and a line end to standard error (and to
// the file set_second_log names): once on_first has returned, so that the line comes after what on_first logs
// (waiting at most 2 seconds for it). Keep on_first short. A signal that was ignored when the watch was built
// stays ignored. The destructor puts the default handling back for the signals it took.
class stop_signals {
 public:
  using handler = std::function<void(int signal)>;

  stop_signals(handler on_first, std::string second_line);
  ~stop_signals();

  stop_signals(const stop_signals&) = delete;
  stop_signals& operator=(const stop_signals&) = delete;

  // Holds the three signals back in the calling thread until a watch is built (which takes a signal held
  // meanwhile at once), so that none in the program's first moments ends it by the default action. Call it
  // first in main, before the program makes any thread.
  static void defer_until_handled() noexcept;

  // The number of the first signal received, 0 while none has come.
  static int received() noexcept;

  // A second signal also appends `line` and CR LF to the file at `path` (the program's log), so that the log does
  // not end on what the first signal promised. Call it from on_first (not a signal handler); an empty path
  // or a text too long for the handler's buffers (4 KB) writes nothing there.
  static void set_second_log(const std::string& path, const std::string& line);
  // From now on a second signal writes `line` (to standard error and the log alike) in place of the one given
  // before: what the program does at the moment (the table it is on). Any thread may call it at any time; a
  // text too long for the handler's buffers (4 KB) keeps the line before. A second signal that comes while
  // this thread writes the text writes the line given to the constructor.
  static void set_second_line(const std::string& line);

 private:
  void watch();

  handler on_first_;
  bool installed_[3] = {false, false, false};  // SIGINT, SIGTERM, SIGHUP: whether the watch took it
  int pipe_[2] = {-1, -1};
  std::thread thread_;
};

// The exit status of a program that a signal stopped: 128 + the signal's number, as shells report it.
int stop_signal_status(int signal) noexcept;
// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for any other.
std::string stop_signal_name(int signal);
