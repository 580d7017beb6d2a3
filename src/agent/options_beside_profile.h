// The agent's rule for options beside a settings profile: an option that a profile would override, or that a
// profile makes the agent pass over, is refused before anything is connected, naming the option and the profile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/agent_command_line.h"
#include "converter/selection.h"
#include "model/run_settings.h"

class brevik_convertor;

// Used by parse_cmd_line for one command line, in its order: each option that a profile may set as well is
// noted when it acts (note_option); each "--profile=" is loaded between before_profile and after_profile,
// which refuses an earlier option whose setting the profile changed. An option after a profile overrides it,
// as options override each other. Only settings that the profile really changes count, so an option equal
// to the profile's value passes.
class options_beside_profile {
 public:
  // An option of a setting that a profile has too: the source and destination names, the log file, the mode,
  // the three flags and the table list. Other ids are passed over.
  void note_option(agent_option_id id, const std::string& argument);
  // Whether an option of this id was noted.
  bool noted(agent_option_id id) const;

  // What the options set, just before a profile is applied.
  void before_profile(const brevik_convertor& conv);
  // After the profile at `profile` (the path as given) was applied: ends the program through fatal_exit
  // when it changed a setting that an option before it had set.
  void after_profile(const brevik_convertor& conv, const std::string& profile);

 private:
  // The settings an option and a profile may both set, as they stand at one moment.
  struct shared_settings {
    std::u16string source;
    std::u16string destination;
    std::string logfile;
    conversion_mode mode = conversion_mode::overwrite_database;
    bool only_definitions = false;
    bool skip_indexes = false;
    bool case_sensitive = false;
    udb_query_map selection;  // the chosen tables and queries
  };
  static shared_settings of(const brevik_convertor& conv);
  // Whether the profile took from the option with this id what the option had set.
  static bool overridden(agent_option_id id, const shared_settings& before, const shared_settings& after);

  std::map<agent_option_id, std::string> noted_;  // the last argument of each setting
  shared_settings before_;
};

// The eight connection options of one command line, with their defaults. Without a profile they decide the
// connection settings. With one, a setting the profile gives is the profile's: an option for it with another
// value ends the program (one equal to it passes); a setting it does not give comes from its option, or the
// option's default, never from the last session's remembered settings.
class connection_options {
 public:
  // The value of an option with an id of 5 to 12 ("--oraclh=" to "--posgsp="), given as `argument`; a port
  // that is not a whole number from 1 to 65535 ends the program through fatal_exit.
  void set(agent_option_id id, const char* value, const std::string& argument);

  // Stores all eight values, the defaults of the options not given among them.
  void store(brevik_convertor& conv) const;
  // Whether a loaded profile gives a setting (section and key of the profile).
  using profile_gives = std::function<bool(const char16_t* section, const char16_t* key)>;
  // Puts the connection settings in place once the whole command line was read: with no profile (`profile`
  // empty) as store does; else the options (or their defaults) for each setting the profiles do not give, and
  // the end of the program through fatal_exit for an option that differs from the setting the last profile,
  // at `profile`, gives.
  void apply_beside_profiles(brevik_convertor& conv, const std::string& profile, const profile_gives& gives) const;

 private:
  std::u16string ora_host_ = u"localhost";
  std::u16string ora_user_;
  std::u16string ora_password_;
  std::u16string ora_port_ = u"1521";
  std::int32_t pg_port_ = 5432;
  std::string pg_host_;
  std::string pg_user_;
  std::string pg_password_;
  std::map<agent_option_id, std::string> given_;  // the last argument of each option given
};
