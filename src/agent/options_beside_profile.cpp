// Options beside a settings profile: which settings an option shares with a profile, and the refusals.
#include "agent/options_beside_profile.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "converter/brevik_convertor.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_number.h"
#include "toolkit/tk_strings.h"

namespace {

// Finds the options that clash with a settings profile and ends the program through fatal_exit,
// naming both. Two classes do this in different ways. options_beside_profile compares snapshots of
// the converter taken just before and just after a profile is loaded, so it relies on
// before_profile, the load and after_profile running in that order. connection_options gathers its
// values apart from the converter and writes them there in store or apply_beside_profiles, once
// the profiles are known.
constexpr const char* k_overridden_message =
    "The option '%s' comes before the settings profile '%s', which sets the same setting otherwise and would "
    "override it. Give the option after --profile= to override the profile, or leave it out.";
constexpr const char* k_passed_over_message =
    "The option '%s' is not used beside the settings profile '%s': a connection setting that the profile gives "
    "is the profile's. Leave the option out, or change the profile.";

// A port option's value: a whole number from 1 to 65535, or the end of the program naming the value (read
// loosely, "abc" became 0, which the client library takes as its default port).
std::int32_t option_port(const char* option, const char* value) {
  const std::optional<std::int32_t> port = tk_port_number(std::string_view(value));
  if (!port) {
    fatal_exit(tk_format("Invalid port number '%s' given to %s: a port is a whole number from 1 to 65535.",
                         tk_ansi_to_utf8(value), option));
  }
  // fatal_exit does not return, so a port is present here.
  return *port;
}

}  // namespace

void options_beside_profile::note_option(agent_option_id id, const std::string& argument) {
  switch (id) {
    case opt_case_sens:
    case opt_dest:
    case opt_logfile:
    case opt_mode:
    case opt_skip_idx:
    case opt_src:
    case opt_tab_def:
    case opt_tab_file:
      // A repeated option replaces its earlier argument, so a refusal names the one given last.
      noted_[id] = argument;
      break;
    // The connection options end here as well: connection_options::set keeps them, and they are
    // compared with the profile later.
    default:
      break;
  }
}

// The snapshot holds copies, so loading a profile into the converter leaves before_ as it was.
options_beside_profile::shared_settings options_beside_profile::of(const brevik_convertor& conv) {
  shared_settings s;
  s.source = conv.source_name();
  s.destination = conv.destination_name();
  s.logfile = conv.logfile();
  s.mode = conv.settings.mode;
  s.only_definitions = conv.settings.only_definitions;
  s.skip_indexes = conv.settings.skip_indexes;
  s.case_sensitive = conv.settings.case_sensitive;
  s.selection = conv.selected.entries();
  return s;
}

// Compares values, not whether the profile mentions the setting: a mode that is the same before
// and after the load is no clash.
bool options_beside_profile::overridden(agent_option_id id, const shared_settings& before,
                                        const shared_settings& after) {
  switch (id) {
    case opt_case_sens:
      return before.case_sensitive != after.case_sensitive;
    case opt_dest:
      return before.destination != after.destination;
    case opt_logfile:
      return before.logfile != after.logfile;
    case opt_mode:
      return before.mode != after.mode;
    case opt_skip_idx:
      return before.skip_indexes != after.skip_indexes;
    case opt_src:
      return before.source != after.source;
    case opt_tab_def:
      return before.only_definitions != after.only_definitions;
    case opt_tab_file:
      // A profile adds its tables and queries to a list: the run would convert others than the list says.
      return before.selection != after.selection;
    // The cases above match the ids that note_option keeps. An id added there but not here would
    // end up in this default and its clash would go unreported.
    default:
      return false;
  }
}

bool options_beside_profile::noted(agent_option_id id) const { return noted_.count(id) != 0; }

// Each profile gets a fresh snapshot while noted_ is kept, so a second profile is also checked
// against options given before the first.
void options_beside_profile::before_profile(const brevik_convertor& conv) { before_ = of(conv); }

void options_beside_profile::after_profile(const brevik_convertor& conv, const std::string& profile) {
  const shared_settings after = of(conv);
  // The map runs in id order and the first clash ends the program: if both opt_dest (1) and
  // opt_mode (4) were overridden, the destination is the one named.
  for (const auto& [id, argument] : noted_) {
    if (overridden(id, before_, after)) {
      fatal_exit(tk_format(k_overridden_message, tk_ansi_to_utf8(argument), tk_ansi_to_utf8(profile)));
    }
  }
}

void connection_options::set(agent_option_id id, const char* value, const std::string& argument) {
  switch (id) {
    case opt_oraclh:
      option_value_to_wide(value, ora_host_);
      break;
    case opt_oraclu:
      option_value_to_wide(value, ora_user_);
      break;
    case opt_oraclp:
      option_value_to_wide(value, ora_password_);
      break;
    case opt_oraport:
      // The checked number is turned back into text, 1521 into "1521", because the Oracle port is
      // compared and stored as a string.
      ora_port_ = tk_wformat(u"%d", option_port("--oraport=", value));
      break;
    case opt_pgport:
      pg_port_ = option_port("--pgport=", value);
      break;
    case opt_posgsh:
      pg_host_ = value;
      break;
    case opt_posgsu:
      pg_user_ = value;
      break;
    case opt_posgsp:
      pg_password_ = value;
      break;
    default:
      // Returns before given_ is touched, so that it lists connection options alone.
      return;
  }
  // A password is named in a message, never shown.
  const bool password = id == opt_oraclp || id == opt_posgsp;
  // "--oraclp=abc" is kept as "--oraclp=...". Without a '=' find gives npos, npos + 1 wraps to 0,
  // and just "..." remains.
  given_[id] = password ? argument.substr(0, argument.find('=') + 1) + "..." : argument;
}

void connection_options::store(brevik_convertor& conv) const {
  conv.store_oracle_settings(ora_host_, ora_user_, ora_password_, ora_port_);
  conv.store_pgs_settings(pg_host_, pg_user_, pg_password_, pg_port_);
}

void connection_options::apply_beside_profiles(brevik_convertor& conv, const std::string& profile,
                                               const profile_gives& gives) const {
  if (profile.empty()) {
    store(conv);
    return;
  }
  // Each connection setting: the profile's value, the option's, and whether the profile gives it.
  struct setting {
    agent_option_id id;
    const char16_t* section;
    const char16_t* key;
    bool same;        // the option's value equals what the converter holds now
    std::function<void()> take;  // puts the option's value (or its default) in place
  };
  // Two views of the one converter: host, user, password and port exist on both sides, and the
  // reference decides which is meant.
  oracle_converter_impl& ora = conv;
  pgs_converter_impl& pgs = conv;
  // The entries follow the member order of setting. Each "same" is worked out while the table is
  // built, before a take() changes the converter.
  const setting settings[] = {
      {opt_oraclh, u"Oracle settings", u"host", ora_host_ == ora.host, [&] { ora.host = ora_host_; }},
      {opt_oraclu, u"Oracle settings", u"user", ora_user_ == ora.user, [&] { ora.user = ora_user_; }},
      {opt_oraclp, u"Oracle settings", u"password", ora_password_ == ora.password,
       [&] {
         ora.password = ora_password_;
         // The noted problem belonged to the password just replaced, so it goes with it.
         ora.password_problem.clear();
       }},
      {opt_oraport, u"Oracle settings", u"port", ora_port_ == ora.port, [&] { ora.port = ora_port_; }},
      {opt_posgsh, u"pgs settings", u"host", pg_host_ == pgs.host, [&] { pgs.host = pg_host_; }},
      {opt_posgsu, u"pgs settings", u"user", pg_user_ == pgs.user, [&] { pgs.user = pg_user_; }},
      {opt_posgsp, u"pgs settings", u"password", pg_password_ == pgs.password,
       [&] {
         pgs.password = pg_password_;
         pgs.password_problem.clear();
       }},
      {opt_pgport, u"pgs settings", u"port", pg_port_ == pgs.port, [&] { pgs.port = pg_port_; }},
  };
  for (const setting& s : settings) {
    if (!gives(s.section, s.key)) {
      // Runs even when the option was not given: with no Postgres port in the profile or on the
      // command line, 5432 replaces what the converter held.
      s.take();
      continue;
    }
    const auto given = given_.find(s.id);
    // Both tests are needed. If the profile's host is "db1" and no host option was given, the
    // default "localhost" differs from it, yet nothing was asked for and the profile's value
    // stands.
    if (given != given_.end() && !s.same) {
      fatal_exit(tk_format(k_passed_over_message, tk_ansi_to_utf8(given->second), tk_ansi_to_utf8(profile)));
    }
  }
}
