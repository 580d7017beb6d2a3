// Settings persistence of the converter: the last settings in the registry and whole setups in settings
// profiles, with passwords kept only in their protected form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/brevik_convertor.h"
#include "model/udb_profile.h"
#include "platform/protect.h"
#include "postgres/pgs_engine.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_number.h"
#include "toolkit/tk_strings.h"

namespace {

const char16_t* const oracle_section = u"Oracle settings";
const char16_t* const pgs_section = u"pgs settings";

constexpr std::uint32_t full_access = 0xF003F;  // KEY_ALL_ACCESS: the key is opened so also for loading

std::u16string widen_ascii(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string flag_text(bool on) { return on ? u"1" : u"0"; }

// Opens a stored password. A protected text that cannot be opened must not become the password: it is
// logged, naming the setting and never the text, and false leaves the setting to the caller.
bool open_password(std::string_view stored, const char* setting, std::string& clear, std::string* why = nullptr) {
  std::string error;
  if (protect_open(stored, clear, error) != protect_result::failed) return true;
  if (why != nullptr) *why = error;
  tk_log(3, "The stored password %s cannot be used: %s", setting, error);
  return false;
}

// The protected text of a password, or an empty text for an empty password (nothing to hide). A password
// that cannot be protected is not saved at all: false, and the reason is in error.
bool seal_password(std::string_view clear, std::string& sealed, std::string& error) {
  sealed.clear();
  if (clear.empty()) return true;
  return protect_seal(clear, sealed, error);
}

// For a profile, where a password that cannot be protected stops the save: a file without it would lose
// the setting without a word, and one with it in clear is not allowed.
std::u16string sealed_profile_password(std::string_view utf8, const char* section) {
  std::string sealed;
  std::string error;
  if (!seal_password(utf8, sealed, error)) {
    throw tk_exception(tk_format("The password of \"%s\" cannot be protected, so the settings profile is not saved: %s",
                                 section, error),
                       1);
  }
  return widen_ascii(sealed);
}

// How messages name a profile: by its file, when it was read from one.
std::string profile_named(const udb_profile& profile) {
  if (profile.file_name().empty()) return "the settings profile";
  return "the settings profile '" + tk_to_utf8(profile.file_name()) + "'";
}

// The value of a key as the profile gives it: nullopt when the key is not there, an empty text when the
// key is there with no value.
std::optional<std::u16string> given_value(const udb_profile& profile, const char16_t* section, const char16_t* key) {
  const auto found_section = profile.sections().find(section);
  if (found_section == profile.sections().end()) return std::nullopt;
  const auto found_key = found_section->second.find(key);
  if (found_key == found_section->second.end()) return std::nullopt;
  return found_key->second;
}

// The sections and keys that the converter reads, each spelled as it must be.
struct known_section {
  const char16_t* name;
  std::vector<std::u16string_view> keys;
};
const known_section known_sections[] = {
    {udb_profile::generic_section, {u"src", u"dest", u"logfile", u"only definitions", u"skip indexes", u"mode", u"case_sens"}},
    {oracle_section, {u"host", u"password", u"port", u"user"}},
    {pgs_section, {u"host", u"password", u"user", u"schema", u"port"}},
};

// Blanks here are any white space a hand-written line may hold (a tab typed before "=", a doubled space): a
// name that differs from a known one only in them, or in letter case, is a misspelling of it.
bool is_blank_char(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\u00A0'; }

bool same_but_blanks_and_case(std::u16string_view a, std::u16string_view b) {
  const auto folded = [](std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
      if (is_blank_char(c)) continue;
      out += c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return out;
  };
  return folded(a) == folded(b);
}

// A known section or key spelled otherwise (other capitals, a tab or a doubled blank) would be passed over
// without a word, and its setting with it ("Mode=3" or "mode<TAB>=3" left mode 0, which drops the
// destination): it is refused, naming the spelling the profile needs. Other names that the converter does not
// know stay unread, as before.
void check_spelling(const udb_profile& profile) {
  for (const auto& [section, keys] : profile.sections()) {
    for (const known_section& known : known_sections) {
      if (section != known.name && same_but_blanks_and_case(section, known.name)) {
        throw tk_exception(tk_format("The section \"%s\" of %s is not known: names in a settings profile are "
                                     "spelled exactly, and this section is spelled \"%s\".",
                                     tk_to_utf8(tk_shown_name(section)), profile_named(profile),
                                     tk_to_utf8(known.name)),
                           1);
      }
      if (section != known.name) continue;
      for (const auto& [key, value] : keys) {
        for (const std::u16string_view right : known.keys) {
          if (key != right && same_but_blanks_and_case(key, right)) {
            throw tk_exception(tk_format("The key \"%s\" of \"%s\" in %s is not known: names in a settings "
                                         "profile are spelled exactly, and this key is spelled \"%s\".",
                                         tk_to_utf8(tk_shown_name(key)), tk_to_utf8(section), profile_named(profile),
                                         tk_to_utf8(std::u16string(right))),
                               1);
          }
        }
      }
    }
  }
}

// A flag of "Generic settings", when the profile gives one: "0" or "1", or a level-1 error naming the key, the
// value and the profile ("no", "false" or "00" read as on copied no row). A key without a value gives none.
std::optional<bool> profile_flag(const udb_profile& profile, const char16_t* key) {
  const std::optional<std::u16string> given = given_value(profile, udb_profile::generic_section, key);
  if (!given || given->empty()) return std::nullopt;
  if (*given == u"0") return false;
  if (*given == u"1") return true;
  throw tk_exception(tk_format("Invalid value '%s' of \"%s\" in %s: a flag is 0 (off) or 1 (on).",
                               tk_to_utf8(tk_shown_name(*given)), tk_to_utf8(key), profile_named(profile)),
                     1);
}

// The profile's mode, when it gives one: exactly one of 0 to 4, or a level-1 error naming the value and
// the profile (any other value would run some mode, mode 0 at worst, which drops the destination). A
// "mode" key with no value is refused the same way: left out, the mode would be whatever it was before.
std::optional<conversion_mode> profile_mode(const udb_profile& profile) {
  const std::optional<std::u16string> given = given_value(profile, udb_profile::generic_section, u"mode");
  if (!given) return std::nullopt;
  const std::u16string& text = *given;
  const std::optional<std::int32_t> number = tk_whole_number(text, 0, 4);
  const std::optional<conversion_mode> mode = number ? conversion_mode_of(*number) : std::nullopt;
  if (!mode) {
    throw tk_exception(
        tk_format("Invalid merge/overwrite mode '%s' in %s: the mode is one of 0 to 4.", tk_to_utf8(text),
                  profile_named(profile)),
        1);
  }
  return mode;
}

// A section's port, when the profile gives one: a whole number from 1 to 65535, or a level-1 error naming
// the value and the profile (a text read loosely would connect to another port, or to the default one). A
// "port" key with no value is refused the same way.
std::optional<std::int32_t> profile_port(const udb_profile& profile, const char16_t* section) {
  const std::optional<std::u16string> given = given_value(profile, section, u"port");
  if (!given) return std::nullopt;
  const std::u16string& text = *given;
  const std::optional<std::int32_t> port = tk_port_number(text);
  if (!port) {
    throw tk_exception(tk_format("Invalid port number '%s' in %s (\"port\" of \"%s\"): a port is a whole number "
                                 "from 1 to 65535.",
                                 tk_to_utf8(text), profile_named(profile), tk_to_utf8(section)),
                       1);
  }
  return port;
}

}  // namespace

// ---- registry ----------------------------------------------------------------------------------------

bool brevik_convertor::serialize(bool store) {
  tk_log(1, "serialize( %d )", store ? 1 : 0);
  if (key().create(tk_hkey_current_user, key_path().c_str(), nullptr, 0, full_access, nullptr, nullptr) != 0) {
    return false;
  }
  bool ok = true;

  if (!store) settings.case_sensitive = true;
  ok = serialize_bool("case_sens", &settings.case_sensitive, store) && ok;

  std::u16string dest = destination_name();
  if (serialize_wstring(u"dest", &dest, store)) {
    if (!store) set_destination_name(dest);
  } else {
    ok = false;
  }

  std::string log_file = logfile();
  if (serialize_string("log_file", &log_file, store)) {
    if (!store) keep_logfile_name(log_file);  // pre-fills the settings page; does not start the log
  } else {
    ok = false;
  }

  ok = serialize_wstring(u"oraclei", &(oracle_converter_impl::host), store) && ok;

  if (store) {
    std::string sealed;
    std::string error;
    if (seal_password(tk_to_utf8(oracle_converter_impl::password), sealed, error)) {
      std::u16string text = widen_ascii(sealed);
      ok = serialize_wstring(u"oraclep", &text, true) && ok;
    } else {
      tk_log(3, "The password oraclep is not saved: %s", error);
      ok = false;
    }
  } else {
    std::u16string text;
    if (serialize_wstring(u"oraclep", &text, false)) {
      std::string clear;
      if (!protect_is_protected(tk_to_utf8(text))) {
        oracle_converter_impl::password = text;
      } else if (open_password(tk_to_utf8(text), "oraclep", clear)) {
        oracle_converter_impl::password = tk_from_utf8(clear);
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
  }

  ok = serialize_wstring(u"oracleu", &(oracle_converter_impl::user), store) && ok;
  if (!store) oracle_converter_impl::port = u"1521";
  ok = serialize_wstring(u"oraport", &(oracle_converter_impl::port), store) && ok;
  ok = serialize_string("pgshost", &(pgs_converter_impl::host), store) && ok;

  if (store) {
    std::string sealed;
    std::string error;
    if (seal_password(pgs_converter_impl::password, sealed, error)) {
      ok = serialize_string("pgspswd", &sealed, true) && ok;
    } else {
      tk_log(3, "The password pgspswd is not saved: %s", error);
      ok = false;
    }
  } else {
    std::string text;
    std::string clear;
    if (serialize_string("pgspswd", &text, false) && open_password(text, "pgspswd", clear)) {
      pgs_converter_impl::password = clear;
    } else {
      ok = false;
    }
  }

  if (!store) pgs_converter_impl::port = 0;
  ok = serialize_int("pgsport", &(pgs_converter_impl::port), store) && ok;
  ok = serialize_string("pgsuser", &(pgs_converter_impl::user), store) && ok;
  if (!store) settings.skip_indexes = false;
  ok = serialize_bool("skip_idx", &settings.skip_indexes, store) && ok;

  std::u16string src = source_name();
  if (serialize_wstring(u"src", &src, store)) {
    if (!store) set_source_name(src);
  } else {
    ok = false;
  }

  if (!store) settings.only_definitions = false;
  ok = serialize_bool("tab_def", &settings.only_definitions, store) && ok;

  key().close();
  return ok;
}

// ---- profiles: the whole converter -------------------------------------------------------------------

void brevik_convertor::load_profile(const std::u16string& file_name, profile_selection how, udb_profile* read) {
  udb_profile profile;
  profile.load(file_name);
  if (profile.others_may_write()) {
    const std::string warning =
        tk_format("Warning: other users may write the settings profile '%s'; one of them could point it at a "
                  "server of their own and receive its passwords. Allow only yourself to write it.",
                  tk_to_utf8(file_name));
    tk_log(3, "%s", warning);
    if (converter_front_end::exists()) converter_front_end::instance()->warning(warning);
  }
  load_profile(profile, how);
  if (read != nullptr) *read = std::move(profile);
}

void brevik_convertor::load_profile(const udb_profile& profile, profile_selection how) {
  // Everything that can refuse the profile is checked before anything of it is applied.
  check_spelling(profile);
  profile_mode(profile);
  profile_port(profile, oracle_section);
  profile_port(profile, pgs_section);
  for (const char16_t* flag : {u"only definitions", u"skip indexes", u"case_sens"}) profile_flag(profile, flag);
  udb_converter::load_profile(profile, how);
  oracle_converter_impl::load_profile(profile);
  pgs_converter_impl::load_profile(profile);
  // Both programs read a profile alike: without "case_sens" names are not case-sensitive, as PostgreSQL itself
  // takes unquoted names; the wizard's profiles always write the key.
  settings.case_sensitive = profile_flag(profile, u"case_sens").value_or(false);
}

std::u16string brevik_convertor::destination_server_name() const { return pgs_session.db_name(destination_name()); }

std::string brevik_convertor::profile_mode_words() const {
  const std::string name = '\'' + tk_to_utf8(tk_shown_name(destination_server_name())) + '\'';
  std::string words;
  switch (settings.mode) {
    case conversion_mode::overwrite_database:
      words = "(overwrite the entire database): it drops and re-creates " + name +
              " at each run, and everything the database holds then is lost";
      break;
    case conversion_mode::overwrite_tables:
      words = "(overwrite existing tables only): it drops and re-creates its tables in " + name +
              " at each run, and the rows they hold then are lost";
      break;
    case conversion_mode::skip_tables:
      words = "(skip existing tables): it leaves the tables that " + name + " holds as they are and makes the others";
      break;
    case conversion_mode::merge:
      words = "(merge): it adds to the tables of " + name + " the rows whose key they lack and leaves their rows";
      break;
    case conversion_mode::synchronize:
      words = "(synchronize): it updates the rows of " + name + " whose key the source holds and adds the others";
      break;
  }
  return tk_format("The settings profile holds mode %d ", mode_number(settings.mode)) + words + ".";
}

bool brevik_convertor::store_profile(const std::u16string& file_name) {
  udb_profile profile;
  if (!store_profile(profile)) return false;
  return profile.store(file_name);
}

bool brevik_convertor::store_profile(udb_profile& profile) const {
  if (!udb_converter::store_profile(profile)) return false;
  if (!oracle_converter_impl::store_profile(profile)) return false;
  if (!pgs_converter_impl::store_profile(profile)) return false;
  profile.set_value(udb_profile::generic_section, u"case_sens", flag_text(settings.case_sensitive));
  return true;
}

// ---- profiles: selection, queries and generic settings ----------------------------------------------

bool udb_converter::load_profile(const udb_profile& profile, profile_selection how) {
  tk_log(1, "udb_converter::load_profile");
  if (how == profile_selection::replace) {
    selected = selection{};
    available_queries.clear();
  }
  for (const auto& [name, text] : profile.get_section_tables()) {
    tk_wlog(1, u"Selected entry '%s'", name);
    selected.add(name, text);  // a name already held keeps its text
  }
  for (const auto& [name, text] : profile.get_section_queries()) {
    if (!text.empty()) available_queries.emplace(name, text);
  }

  const std::u16string src = profile.get_value(udb_profile::generic_section, u"src");
  if (!src.empty()) set_source_name(src);
  const std::u16string dest = profile.get_value(udb_profile::generic_section, u"dest");
  if (!dest.empty()) set_destination_name(dest);
  const std::u16string log_file = profile.get_value(udb_profile::generic_section, u"logfile");
  if (!log_file.empty()) {
    const std::string ansi = tk_to_ansi(log_file);
    tk_wlog(1, u"Logfile=%s", log_file);
    set_logfile_from_profile(ansi);
  }
  if (const std::optional<bool> on = profile_flag(profile, u"only definitions")) settings.only_definitions = *on;
  if (const std::optional<conversion_mode> given = profile_mode(profile)) settings.mode = *given;
  if (const std::optional<bool> on = profile_flag(profile, u"skip indexes")) settings.skip_indexes = *on;
  return true;
}

bool udb_converter::store_profile(udb_profile& profile) const {
  tk_log(2, "udb_converter::store_profile");
  for (const auto& [name, text] : available_queries) {
    tk_wlog(1, u"Available Query: (%s,%s)", name, text);
    profile.set_value(udb_profile::queries_section, name, text);
  }
  // The chosen tables too, not only the queries (a query keeps its text over a table of the same name, as
  // in a run): a profile saved after a run would otherwise run the queries alone.
  for (const auto& [name, text] : selected.entries()) {
    tk_wlog(1, u"Selected Query: (%s,%s)", name, text);
    profile.set_value(udb_profile::tables_section, name, text);
  }
  profile.set_value(udb_profile::generic_section, u"src", source_name());
  profile.set_value(udb_profile::generic_section, u"dest", destination_name());
  profile.set_value(udb_profile::generic_section, u"logfile", tk_to_unicode(logfile()));
  profile.set_value(udb_profile::generic_section, u"skip indexes", flag_text(settings.skip_indexes));
  profile.set_value(udb_profile::generic_section, u"only definitions", flag_text(settings.only_definitions));
  profile.set_value(udb_profile::generic_section, u"mode", tk_wformat(u"%d", mode_number(settings.mode)));
  return true;
}

// ---- profiles: the Oracle connection -----------------------------------------------------------------

bool oracle_converter_impl::load_profile(const udb_profile& profile) {
  tk_log(2, "oracle_converter_impl::load_profile");
  const std::u16string new_host = profile.get_value(oracle_section, u"host");
  if (!new_host.empty()) host = new_host;
  const std::u16string stored = profile.get_value(oracle_section, u"password");
  if (!stored.empty()) {
    const std::string utf8 = tk_to_utf8(stored);
    std::string clear;
    if (!protect_is_protected(utf8)) {
      password = stored;
      password_problem.clear();
    } else if (open_password(utf8, "\"password\" of \"Oracle settings\"", clear, &password_problem)) {
      password = tk_from_utf8(clear);
      password_problem.clear();
    } else {
      // The profile names a password for its server: one remembered for another server must not stand in.
      password.clear();
    }
  }
  if (const std::optional<std::int32_t> new_port = profile_port(profile, oracle_section)) {
    port = tk_wformat(u"%d", *new_port);
  }
  const std::u16string new_user = profile.get_value(oracle_section, u"user");
  if (!new_user.empty()) user = new_user;
  return true;
}

bool oracle_converter_impl::store_profile(udb_profile& profile) const {
  tk_log(2, "oracle_converter_impl::store_profile");
  if (!host.empty()) profile.set_value(oracle_section, u"host", host);
  if (!password.empty()) {
    profile.set_value(oracle_section, u"password", sealed_profile_password(tk_to_utf8(password), "Oracle settings"));
  }
  if (!port.empty()) profile.set_value(oracle_section, u"port", port);
  if (!user.empty()) profile.set_value(oracle_section, u"user", user);
  return true;
}

// ---- profiles: the PostgreSQL connection -------------------------------------------------------------

bool pgs_converter_impl::load_profile(const udb_profile& profile) {
  tk_log(2, "pgs_converter_impl::load_profile");
  // Texts of a profile reach the client library as UTF-8.
  const std::u16string new_host = profile.get_value(pgs_section, u"host");
  if (!new_host.empty()) host = tk_to_utf8(new_host);
  const std::u16string new_user = profile.get_value(pgs_section, u"user");
  if (!new_user.empty()) user = tk_to_utf8(new_user);
  const std::u16string stored = profile.get_value(pgs_section, u"password");
  if (!stored.empty()) {
    std::string clear;
    if (open_password(tk_to_utf8(stored), "\"password\" of \"pgs settings\"", clear, &password_problem)) {
      password = clear;
      password_problem.clear();
    } else {
      password.clear();  // as for the Oracle password: no other server's password stands in
    }
  }
  const std::u16string new_schema = profile.get_value(pgs_section, u"schema");
  if (!new_schema.empty()) schema = new_schema;
  if (const std::optional<std::int32_t> new_port = profile_port(profile, pgs_section)) port = *new_port;
  return true;
}

bool pgs_converter_impl::store_profile(udb_profile& profile) const {
  tk_log(2, "pgs_converter_impl::store_profile");
  // The narrow settings are ANSI; the file is UTF-8.
  if (!host.empty()) profile.set_value(pgs_section, u"host", tk_to_unicode(host));
  if (!user.empty()) profile.set_value(pgs_section, u"user", tk_to_unicode(user));
  if (!password.empty()) {
    profile.set_value(pgs_section, u"password",
                      sealed_profile_password(tk_to_utf8(tk_to_unicode(password)), "pgs settings"));
  }
  if (!schema.empty()) profile.set_value(pgs_section, u"schema", schema);
  if (port != 0) profile.set_value(pgs_section, u"port", tk_wformat(u"%d", port));
  return true;
}
