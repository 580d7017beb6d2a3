// The agent's options, their parser, the usage text, the table-list file and fatal_exit.
#include "agent/agent_command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "agent/console_front_end.h"
#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "model/udb_profile.h"
#include "platform/text_lines.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_number.h"
#include "toolkit/tk_strings.h"

const cmd_line_option cmd_line_options[] = {
    {opt_case_sens, "--case_sens"}, {opt_dest, "--dest="},       {opt_help, "--help"},
    {opt_logfile, "--logfile="},    {opt_mode, "--mode="},       {opt_oraclh, "--oraclh="},
    {opt_oraclu, "--oraclu="},      {opt_oraclp, "--oraclp="},   {opt_oraport, "--oraport="},
    {opt_pgport, "--pgport="},      {opt_posgsh, "--posgsh="},   {opt_posgsu, "--posgsu="},
    {opt_posgsp, "--posgsp="},      {opt_profile, "--profile="}, {opt_silent, "--silent"},
    {opt_skip_idx, "--skip_idx"},   {opt_src, "--src="},         {opt_tab_def, "--tab_def"},
    {opt_tab_file, "--tab_file="},  {0, ""},
};

const char* const table_list_missing_message =
    "Table names file does not exist.\nPlease verify the correct path/name was given.";
const char* const invalid_mode_message = "Invalid merge/overwrite mode";
const char* const missing_source_message = "You should enter source MS SQL database name";
const char* const missing_destination_message = "You should enter destination PostgreSQL database name";

namespace {

constexpr const char* k_password_options[] = {"--oraclp=", "--posgsp="};
constexpr const char* k_masked = "********";

bool is_password_argument(const char* argument) {
  for (const char* option : k_password_options) {
    if (std::strncmp(argument, option, std::strlen(option)) == 0) return true;
  }
  return false;
}

// The option value as UTF-16; false when it cannot be converted (the setting then stays).
bool to_wide(const char* value, std::u16string& out) {
  try {
    out = tk_to_unicode(value);
    return true;
  } catch (const tk_exception&) {
    return false;
  }
}

// A port option's value: a whole number from 1 to 65535, or the end of the program naming the value (read
// loosely, "abc" became 0, which the client library takes as its default port).
std::int32_t option_port(const char* option, const char* value) {
  const std::optional<std::int32_t> port = tk_port_number(std::string_view(value));
  if (!port) {
    fatal_exit(tk_format("Invalid port number '%s' given to %s: a port is a whole number from 1 to 65535.",
                         tk_ansi_to_utf8(value), option));
  }
  return *port;
}

}  // namespace

// Kept word for word, line breaks and blanks included: users' scripts and documentation quote it. That it
// lists modes 0 to 3 while --mode= takes 4 as well, and speaks of MS SQL and 'mssqlh', is part of that text.
std::string agent_usage_text() {
  return tk_format(
      "ZUNAGENT v%d.%d\n"
      "Usage: ZUNAGENT.EXE OPTIONS\n"
      "\n"
      "   --case_sens    make names case sensitive (default is off)\n"
      "   --dest=...     PostgreSQL database name\n"
      "   --help         display this help message and exit\n"
      "   --logfile=...  path to the file where execution trace will be written\n"
      "   --mode=...     how to process an existing PostgreSQL database\n"
      "                  (0 - overwrite the entire database, 1 - overwrite\n"
      "                  existing tables only, 2 - skip existing tables,\n"
      "                  3 - merge)\n"
      "   --oraclh=...   Oracle server IP address or network name\n"
      "   --oraclu=...   Oracle user name\n"
      "   --oraclp=...   Oracle user password\n"
      "   --oraport=...  Oracle port\n"
      "   --pgport=...   PostgreSQL port\n"
      "   --posgsh=...   PostgreSQL server IP address or network name\n"
      "   --posgsu=...   PostgreSQL user name\n"
      "   --posgsp=...   PostgreSQL user password\n"
      "   --profile=...  path to the file to load conversion settings from\n"
      "   --silent       disable program output\n"
      "   --skip_idx     skip converting indexes\n"
      "   --src=...      MS SQL database name\n"
      "   --tab_def      convert table definitions only\n"
      "   --tab_file=... file containing the list of tables to convert\n"
      "                  (one table name per line)\n"
      "\n"
      "NOTES:\n"
      "   1) You can omit 'posgsh' or 'mssqlh' to connect local database server.\n"
      "   2) If you omit 'tab_file' parameter, all database tables will be converted.\n"
      "   3) If you omit 'mode' parameter, default mode 'overwrite the entire\n"
      "      database' will be used.",
      1, 5);
}

void fatal_exit(const std::string& message) {
  tk_log(3, "%s", message);
  const bool silent = brevik_convertor::instance()->silent();  // the agent's objects must exist
  // The message is UTF-8 (a standard exception's text among them); the console takes the locale's code set.
  const std::string line = console_text(message) + "\n";
  if (auto* console = dynamic_cast<console_front_end*>(converter_front_end::instance())) {
    console->write_err(line);
    console->end_program(-1);
  }
  if (!silent) std::fputs(line.c_str(), stderr);
  std::exit(-1);
}

table_list_status read_table_list(const char* path, std::vector<std::u16string>& names, std::size_t* line,
                                  std::string* reason) {
  names.clear();
  if (path == nullptr || !tk_is_file_exist(path, 0)) return table_list_status::missing;
  // A FIFO (a shell's process substitution) may be waited on here: its writer is the user's own command.
  const int fd = text_file_open(path);
  if (fd < 0) return table_list_status::missing;
  // A line at a time: a file without line ends (/dev/zero) is refused at its first line, and memory holds
  // no more than the names kept and one line.
  text_line_reader lines(fd, table_list_max_line);
  bool utf8 = false;
  std::string text;
  for (;;) {
    const text_line_reader::status got = lines.next(text);
    if (got == text_line_reader::status::end) break;
    if (got != text_line_reader::status::line) {
      if (line != nullptr) *line = lines.line_number();
      if (reason != nullptr) *reason = lines.reason();
      names.clear();
      return got == text_line_reader::status::too_long ? table_list_status::line_too_long
                                                       : table_list_status::unreadable;
    }
    if (text.empty()) continue;
    if (names.empty() && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      utf8 = true;
      text.erase(0, 3);
      // A mark on a line of its own names no table.
      if (text.empty()) continue;
    }
    names.push_back(utf8 ? tk_from_utf8(text) : tk_to_unicode(text));
  }
  return table_list_status::ok;
}

std::string table_list_long_line_message(std::size_t line) {
  return tk_format("Table names file has a line longer than %d bytes (line %d).\nPlease give one table name per line.",
                   static_cast<int>(table_list_max_line), static_cast<int>(line));
}

void process_tab_file(const char* path) {
  tk_log(1, "process_tab_file(%s)", tk_ansi_to_utf8(path));
  std::vector<std::u16string> names;
  std::size_t line = 0;
  std::string reason;
  switch (read_table_list(path, names, &line, &reason)) {
    case table_list_status::missing:
      fatal_exit(table_list_missing_message);
    case table_list_status::line_too_long:
      fatal_exit(table_list_long_line_message(line));
    case table_list_status::unreadable:
      fatal_exit("Table names file cannot be read: " + reason);
    case table_list_status::ok:
      break;
  }
  brevik_convertor::instance()->selected.tables = std::move(names);
}

void scrub_password_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr || !is_password_argument(argv[i])) continue;
    char* value = std::strchr(argv[i], '=') + 1;
    std::memset(value, '*', std::strlen(value));
  }
}

bool parse_cmd_line(int argc, char* const* argv) {
  tk_log(2, "parse_cmd_line");
  // Arguments come in the locale's code set; the log holds UTF-8.
  for (int i = 0; i < argc; ++i) {
    if (is_password_argument(argv[i])) {
      const std::string shown = std::string(argv[i], std::strchr(argv[i], '=') + 1) + k_masked;
      tk_log(1, "parameter #%d: %s", i, tk_ansi_to_utf8(shown));
    } else {
      tk_log(1, "parameter #%d: %s", i, tk_ansi_to_utf8(argv[i]));
    }
  }

  brevik_convertor* conv = brevik_convertor::instance();
  std::u16string ora_host = u"localhost";
  std::u16string ora_user;
  std::u16string ora_password;
  std::u16string ora_port = u"1521";
  std::int32_t pg_port = 5432;
  std::string pg_host;
  std::string pg_user;
  std::string pg_password;
  bool profile_loaded = false;

  ansi_cmd_line reader(argc, argv, cmd_line_options);
  for (; reader.has_current(); reader.next()) {
    const char* value = reader.current_value();
    std::u16string wide;
    switch (reader.current_id()) {
      case opt_case_sens:
        tk_log(1, "parse_cmd_line - case_sens is ON");
        conv->settings.case_sensitive = true;
        break;
      case opt_dest:
        if (to_wide(value, wide)) {
          tk_wlog(2, u"\tgot dest %s", wide);
          conv->set_destination_name(wide);
        }
        break;
      case opt_help:
        fatal_exit(agent_usage_text());
      case opt_logfile:
        tk_log(1, "parse_cmd_line - got logfile %s", tk_ansi_to_utf8(value));
        conv->set_logfile(value);
        break;
      case opt_mode: {
        tk_log(2, "\tgot mode %s", tk_ansi_to_utf8(value));
        const std::optional<std::int32_t> number = tk_whole_number(std::string_view(value), 0, 4);
        const std::optional<conversion_mode> given = number ? conversion_mode_of(*number) : std::nullopt;
        if (!given) fatal_exit(invalid_mode_message);
        conv->set_mode(*given);
        break;
      }
      case opt_oraclh:
        to_wide(value, ora_host);
        break;
      case opt_oraclu:
        to_wide(value, ora_user);
        break;
      case opt_oraclp:
        to_wide(value, ora_password);
        break;
      case opt_oraport:
        ora_port = tk_wformat(u"%d", option_port("--oraport=", value));
        break;
      case opt_pgport:
        pg_port = option_port("--pgport=", value);
        break;
      case opt_posgsh:
        pg_host = value;
        break;
      case opt_posgsu:
        pg_user = value;
        break;
      case opt_posgsp:
        pg_password = value;
        break;
      case opt_profile:
        // A name that cannot be read as text names no file that could be opened.
        if (!to_wide(value, wide)) throw tk_exception(udb_profile::missing_message, 1);
        tk_wlog(1, u"parse_cmd_line - got profile %s", wide);
        conv->load_profile(wide);
        profile_loaded = true;
        break;
      case opt_silent:
        tk_log(1, "parse_cmd_line - silent mode is ON");
        conv->set_silent(true);
        error_handler::instance()->set_quiet(true);
        break;
      case opt_skip_idx:
        tk_log(2, "\tskip converting indexes");
        conv->settings.skip_indexes = true;
        break;
      case opt_src:
        if (to_wide(value, wide)) {
          tk_wlog(2, u"\tparse_cmd_line - got src %s", wide);
          conv->set_source_name(wide);
        }
        break;
      case opt_tab_def:
        tk_log(2, "\tconvert table definitions only");
        conv->settings.only_definitions = true;
        break;
      case opt_tab_file:
        tk_log(2, "\tparse_cmd_line - got tab_file %s", tk_ansi_to_utf8(value));
        process_tab_file(value);
        break;
      default:  // an argument that matched no option: the line is refused below
        break;
    }
  }
  if (reader.unmatched_count > 0) return false;

  if (conv->source_name().empty()) fatal_exit(missing_source_message);
  if (conv->destination_name().empty()) fatal_exit(missing_destination_message);

  // Without a profile the options (or their defaults) decide every connection value, so the last
  // run's values in the registry never reach a connection unasked.
  if (!profile_loaded) {
    conv->store_oracle_settings(ora_host, ora_user, ora_password, ora_port);
    conv->store_pgs_settings(pg_host, pg_user, pg_password, pg_port);
  }
  return true;
}
