// The converter base: the done and silent flags, the source and destination names and the log file.
#pragma once

#include <atomic>
#include <optional>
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
  // Where a log file name that must be a log of the user's own came from; a refusal says it in its words.
  enum class own_log_origin {
    profile,    // a settings profile's "logfile", which travels between people
    log_field,  // the wizard's log file field, typed or picked: a file the program empties at its first line
  };
  // The same for a name taken from a settings profile, which travels between people and so is outside
  // input: the name must end in ".log" and be a new file or a regular file of the user's own with no other
  // name (no symbolic or hard link), so that a profile can never empty or fill another file. Anything else
  // throws tk_exception of level 1 naming the file, before anything is written.
  void set_logfile_from_profile(const std::string& name) { set_own_logfile(name, own_log_origin::profile); }
  // The rule above for a name from either origin, the refusal worded for it.
  void set_own_logfile(const std::string& name, own_log_origin origin);
  // Every check of set_own_logfile, without keeping the name or switching the log: a caller that asks the
  // user before the log takes an existing file checks first, so that nothing is asked about a name that is
  // refused anyway. A missing file is created by the check (empty).
  void check_own_logfile(const std::string& name, own_log_origin origin) const;
  const std::string& logfile() const noexcept { return log_file_; }
  // While held, set_logfile and set_own_logfile only note the name (the last one counts) without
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
  // set_logfile's checks; with an origin, the rules of set_own_logfile that only the opened file shows too.
  static void check_logfile(const std::string& name, const own_log_origin* origin);
  // Checks, then keeps the name and points the log at it.
  void use_logfile(const std::string& name, const own_log_origin* origin);

  std::atomic<bool> done_{false};
  std::atomic<bool> silent_{false};
  std::u16string source_name_;
  std::u16string destination_name_;
  std::string log_file_;
  bool hold_log_ = false;
  bool log_noted_ = false;                        // a name was noted while held
  std::optional<own_log_origin> noted_origin_;    // ... and the rule of its origin, when it has one
};
