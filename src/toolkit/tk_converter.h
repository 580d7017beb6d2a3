// The converter base: the done and silent flags, the source and destination names and the log file.
#pragma once

#include <atomic>
#include <string>

#include "toolkit/tk_thread_functor.h"

// Derives from tk_thread_functor so that the converter can be a thread body. The done flag is written
// by the run (release) and read by the front end's timer (acquire); everything the run writes before
// setting it is visible to a reader that sees it set.
class tk_converter : public tk_thread_functor {
 public:
  tk_converter();
  ~tk_converter() override;

  virtual void set_silent(bool silent);
  bool silent() const noexcept { return silent_.load(std::memory_order_acquire); }

  bool done() const noexcept { return done_.load(std::memory_order_acquire); }
  void set_done(bool done) noexcept { done_.store(done, std::memory_order_release); }

  // Checks the name, stores it (also when empty) and, when not empty, points the log at it and switches it
  // on. Throws tk_exception of level 1 for a folder, a read-only file, a folder
  // that does not exist, or a file that takes no line (/dev/full), each with its own message; the log then
  // stays as it was.
  void set_logfile(const std::string& name);
  // The same for a name taken from a settings profile, which travels between people and so is outside
  // input: the name must end in ".log" and be a new file or a regular file of the user's own with no other
  // name (no symbolic or hard link), so that a profile can never empty or fill another file. Anything else
  // throws tk_exception of level 1 naming the file, before anything is written.
  void set_logfile_from_profile(const std::string& name);
  const std::string& logfile() const noexcept { return log_file_; }
  // While held, set_logfile and set_logfile_from_profile only note the name (the last one counts) without
  // checking or touching it; start_noted_logfile then uses the one noted, as they would have, and lets go.
  // A command line may name several log files, and only the one the run uses may be opened.
  void hold_logfile_start() { hold_log_ = true; }
  void start_noted_logfile();
  // Keeps a log file name without checking it or switching the log on: the last name kept in the
  // settings only pre-fills the wizard's settings page.
  void keep_logfile_name(const std::string& name) { log_file_ = name; }

  const std::u16string& source_name() const noexcept { return source_name_; }
  void set_source_name(const std::u16string& name) { source_name_ = name; }
  const std::u16string& destination_name() const noexcept { return destination_name_; }
  void set_destination_name(const std::u16string& name) { destination_name_ = name; }

 private:
  // set_logfile's work; from_profile adds the rules of set_logfile_from_profile that only the opened file shows.
  void use_logfile(const std::string& name, bool from_profile);

  std::atomic<bool> done_{false};
  std::atomic<bool> silent_{false};
  std::u16string source_name_;
  std::u16string destination_name_;
  std::string log_file_;
  bool hold_log_ = false;
  bool log_noted_ = false;          // a name was noted while held
  bool noted_from_profile_ = false;  // ... and it came from a settings profile
};
