// The one converter of a program run: every setting of a migration, both sessions, the open source
// database, the progress of a run, and the operations that connect, prepare and convert.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/converter_front_end.h"
#include "converter/oracle_converter_impl.h"
#include "converter/pgs_converter_impl.h"
#include "converter/run_outcome.h"
#include "converter/udb_converter.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_serializer.h"
#include "toolkit/tk_singleton.h"

class pgs_database;
class udb_profile;

// Both Oracle and PostgreSQL parts have fields named host, user, password and port: qualify them
// (oracle_converter_impl::host). Built once by the entry point, after its front end (whose policy it
// follows); reached through instance().
//
// Threads: the front end fills the settings and connects on its own thread, then runs the conversion
// (run() or the thread body operator()) on one thread, which alone writes during the run. While it runs
// the front end reads only the progress counters, current_table() and done(); outcome() once done() is true.
class brevik_convertor : public udb_converter,
                         public oracle_converter_impl,
                         public pgs_converter_impl,
                         public tk_serializer,
                         public tk_singleton<brevik_convertor> {
 public:
  static constexpr const char* settings_key_path = "Software\\Quorvane\\Kestrova";

  // Loads the registry settings (their result ignored); the agent's policy then turns case sensitivity
  // off. A second converter is an internal error.
  brevik_convertor();
  ~brevik_convertor() override;

  // The front end's policy; the wizard's defaults while no front end exists.
  const converter_policy& policy() const;

  // "Kestrova 1.5".
  static std::u16string get_title();

  // The source's table list, read again from the catalogue. Without an open source: internal error.
  std::vector<std::u16string> get_all_tables();
  // Replaces the map with the source's views. Without an open source: internal error.
  void get_all_views(udb_query_map& out);

  // Marks the destination as being converted by this program (pgs_engine::lock_destination) before
  // anything on it changes, so that a second run into the same database stops at its start; held until
  // the run ends (or the converter goes). Held already, it is proved held. Raises a level-1 tk_exception naming
  // the database when another run holds it or when the one held was lost (lost_guard_error), pgs_exception
  // when the server fails or the database postgres, where every run keeps it, cannot be reached.
  void lock_destination();
  // Lets the destination go (a front end that steps back before its run, and the run's end).
  void unlock_destination();
  // The error that ends a run whose guard against other runs was lost (level 1): it names the destination and
  // where the run stopped (`where`: what follows "This run stops here", such as the table cut short and its last
  // record written).
  tk_exception lost_guard_error(const std::string& where) const;
  // What a front end answers when the destination exists: the mode to convert in, or none to stop.
  using existing_destination_question = std::function<std::optional<conversion_mode>()>;
  // Prepares the destination: takes its lock, then, when the database exists, asks the question (when
  // given) and applies the mode answered, else keeps the settings' mode; mode 0 drops the database, other
  // modes leave it. The session reads the settings' case rule, so the database tested is the one dropped,
  // and the front end's notes name it as the server has it. Mode 0 into postgres, template0, template1 or
  // the database the session is connected to raises a level-1 tk_exception before anything is dropped.
  // False when the question answered none (the lock is held, nothing else changed). Raises
  // pgs_exception, or the level-1 error of lock_destination.
  bool check_dest(const existing_destination_question& ask = {});
  // Opens the destination (open mode 8, or 4 in mode 0) or creates it; the caller owns it. The front end's
  // note names the database as the server has it. Raises pgs_exception.
  std::unique_ptr<pgs_database> get_dest_base();

  bool test_source_query(const std::u16string& query, std::u16string* reason = nullptr) override;

  // The conversion run, with every error handled inside (brevik_convertor_run.cpp). It works on a copy
  // of the selection, which it never changes, and returns how it ended and what failed; an internal
  // error ends the run, never the process.
  run_outcome run();
  // The thread body: run() and nothing else; the outcome stays readable through outcome().
  void operator()() override;
  // The outcome of the last run. Read it once done() is true: the run stores it before it sets the flag.
  const run_outcome& outcome() const noexcept { return outcome_; }

  // Registry values: load (false) or store (true); true when every value was handled
  // (brevik_convertor_settings.cpp).
  bool serialize(bool store);
  // The one way a front end loads a settings profile: reads the file, checks it and applies it. Raises a
  // level-1 tk_exception whose message names the file (and the line) or the value, and applies nothing,
  // when the file cannot be read (missing, not a regular file), does not parse, or gives a mode that is
  // not exactly one of 0 to 4 or a port that is not a whole number from 1 to 65535. A file that other
  // users may write is loaded, and the front end gets a warning naming it (converter_front_end::warning).
  // A "logfile" that cannot be used raises too, after the rest was applied.
  // `how` says whether the profile's tables and queries join those chosen already or replace them. `read`, when
  // given, receives the profile as read, so the caller can tell which settings it gave.
  void load_profile(const std::u16string& file_name, profile_selection how = profile_selection::add,
                    udb_profile* read = nullptr);
  // The same checks and application for a profile already read (named by its file_name()).
  void load_profile(const udb_profile& profile, profile_selection how = profile_selection::add);
  // What a profile saved now says of its destination, for the user to confirm before it is written: its mode
  // and what each run of it does to the destination, as "The settings profile holds mode 0 (...): it drops and
  // re-creates 'x' at each run, ..." (UTF-8, the database named as the server has it).
  std::string profile_mode_words() const;
  // The destination's name as the server holds it (lower-cased unless names are case-sensitive).
  std::u16string destination_server_name() const;
  // Fills a profile from the settings and writes it; false when it cannot be written.
  bool store_profile(const std::u16string& file_name);
  bool store_profile(udb_profile& profile) const;

 private:
  run_outcome outcome_;
};
