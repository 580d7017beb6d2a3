// The agent's options, their parser, the usage text, the table-list file and fatal_exit.
#include "agent/agent_command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string_view>

#include "agent/console_front_end.h"
#include "agent/options_beside_profile.h"
#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "model/udb_profile.h"
#include "platform/file_facts.h"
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
const char* const table_list_folder_message =
    "Table names file '%s' is not a regular file but a folder.\nPlease give the file that lists the tables, one name "
    "per line.";
const char* const table_list_empty_message =
    "Table names file '%s' names no table: it is empty or holds only blank lines.\nPlease list the tables to "
    "convert, one name per line, or leave out --tab_file= to convert every table.";
const char* const invalid_mode_message = "Invalid merge/overwrite mode";
const char* const missing_source_message = "You should enter source Oracle service name";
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

// Logs a message and writes it with a line end to standard output or standard error, unless the converter is
// silent.
void write_console_line(const std::string& message, bool to_standard_output) {
  tk_log(3, "%s", message);
  const bool silent = brevik_convertor::instance()->silent();  // the agent's objects must exist
  // The message is UTF-8 (a standard exception's text among them); the console takes the locale's code set.
  const std::string line = console_text(message) + "\n";
  if (auto* console = dynamic_cast<console_front_end*>(converter_front_end::instance())) {
    if (to_standard_output) {
      console->write_out(line);
    } else {
      console->write_err(line);
    }
    return;
  }
  if (!silent) std::fputs(line.c_str(), to_standard_output ? stdout : stderr);
}

[[noreturn]] void end_program(int exit_code) {
  if (auto* console = dynamic_cast<console_front_end*>(converter_front_end::instance())) {
    console->end_program(exit_code);
  }
  std::exit(exit_code);
}

// The help that --help asks for is the program's answer, not an error: standard output and exit code 0.
[[noreturn]] void help_exit() {
  write_console_line(agent_usage_text(), true);
  // A log named before --help ends with what happened, not with a run that an error kept from starting.
  if (tk_logger::exists()) tk_logger::instance()->set_final_line("The usage was written; nothing was converted.");
  end_program(0);
}

// Names an argument that matched no option; the caller then prints the usage.
std::string unknown_argument_message(const char* argument) {
  std::string message = tk_format("Unknown argument '%s'.", tk_ansi_to_utf8(argument));
  // An option that takes no value given one ("--tab_def=no") would be read as the bare option.
  for (const cmd_line_option* option = cmd_line_options; option->name[0] != '\0'; ++option) {
    const std::size_t length = std::strlen(option->name);
    if (option->name[length - 1] != '=' && std::strncmp(argument, option->name, length) == 0 &&
        argument[length] == '=') {
      message += tk_format(" The option %s takes no value.", option->name);
    }
  }
  return message;
}

}  // namespace

bool option_value_to_wide(const char* value, std::u16string& out) {
  try {
    out = tk_to_unicode(value);
    return true;
  } catch (const tk_exception&) {
    return false;
  }
}

// The options in the order of the option table; the notes say what is not plain from the options.
std::string agent_usage_text() {
  return tk_format(
      "qelagent v%d.%d\n"
      "Usage: qelagent OPTIONS\n"
      "\n"
      "   --case_sens    make names case sensitive (default is off)\n"
      "   --dest=...     PostgreSQL database name\n"
      "   --help         display this help message and exit\n"
      "   --logfile=...  path to the file where execution trace will be written\n"
      "   --mode=...     how to process an existing PostgreSQL database\n"
      "                  (0 - overwrite the entire database, 1 - overwrite\n"
      "                  existing tables only, 2 - skip existing tables,\n"
      "                  3 - merge, 4 - synchronize)\n"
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
      "   --src=...      Oracle service name\n"
      "   --tab_def      convert table definitions only\n"
      "   --tab_file=... file containing the list of tables to convert\n"
      "                  (one table name per line)\n"
      "\n"
      "NOTES:\n"
      "   1) You can omit 'posgsh' or 'oraclh' to connect local database server.\n"
      "   2) If you omit 'tab_file' parameter, all database tables will be converted.\n"
      "   3) If you omit 'mode' parameter, default mode 'overwrite the entire\n"
      "      database' will be used.\n"
      "   4) With 'profile' the connection settings are the profile's: 'oraclh',\n"
      "      'oraport', 'oraclu', 'oraclp', 'posgsh', 'pgport', 'posgsu' and\n"
      "      'posgsp' are refused unless they equal them. Another option that\n"
      "      the profile sets too overrides the profile when it comes after\n"
      "      'profile', and is refused before it unless it equals the profile's.",
      1, 5);
}

void fatal_exit(const std::string& message) {
  write_console_line(message, false);
  end_program(-1);
}

table_list_status read_table_list(const char* path, std::vector<std::u16string>& names, std::size_t* line,
                                  std::string* reason) {
  names.clear();
  if (path == nullptr) return table_list_status::missing;
  if (file_facts_of(path).directory) return table_list_status::folder;
  if (!tk_is_file_exist(path, 0)) return table_list_status::missing;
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
    case table_list_status::folder:
      fatal_exit(tk_format(table_list_folder_message, tk_ansi_to_utf8(path)));
    case table_list_status::unreadable:
      fatal_exit("Table names file cannot be read: " + reason);
    case table_list_status::ok:
      break;
  }
  // A list that names nothing would mean every table, the opposite of what a list is for.
  if (names.empty()) fatal_exit(tk_format(table_list_empty_message, tk_ansi_to_utf8(path)));
  brevik_convertor::instance()->selected.tables = std::move(names);
}

void scrub_password_arguments(int argc, char** argv) {
  bool any = false;
  for (int i = 1; i < argc; ++i) any = any || (argv[i] != nullptr && is_password_argument(argv[i]));
  if (!any) return;
  // What a process listing shows: the arguments with each password as one '*' (none for an empty one).
  std::string shown;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    if (i > 0) shown += ' ';
    if (i > 0 && is_password_argument(argv[i])) {
      const char* value = std::strchr(argv[i], '=') + 1;
      shown.append(argv[i], static_cast<std::size_t>(value - argv[i]));
      if (*value != '\0') shown += '*';
    } else {
      shown += argv[i];
    }
  }
  // The system lays the arguments out as one block, each ended by a NUL, and /proc/<pid>/cmdline shows all
  // of that block: a password blanked in place would still show its length by the bytes it leaves. So the
  // block becomes one text, the arguments joined by blanks, ended by a NUL, the rest zeroed; with its last
  // byte not a NUL the system shows only that first text, as it does for a program that sets its own title.
  char* const start = argv[0];
  char* end = start;
  bool one_block = start != nullptr;
  for (int i = 0; one_block && i < argc; ++i) {
    one_block = argv[i] == end;
    if (one_block) end = argv[i] + std::strlen(argv[i]) + 1;
  }
  if (one_block) {
    const std::size_t size = static_cast<std::size_t>(end - start);
    std::memcpy(start, shown.data(), shown.size());  // never longer than the block less its last NUL
    std::memset(start + shown.size(), '\0', size - shown.size());
    if (shown.size() + 1 < size) start[size - 1] = '*';
    return;
  }
  // Arguments the system did not lay out (a caller's own vector): each value gives way to one '*'.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr || !is_password_argument(argv[i])) continue;
    char* value = std::strchr(argv[i], '=') + 1;
    const std::size_t length = std::strlen(value);
    std::memset(value, '\0', length);
    if (length > 0) value[0] = '*';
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
  connection_options connections;
  options_beside_profile beside_profile;
  std::string last_profile;  // the path of the last "--profile=", once one was loaded

  ansi_cmd_line reader(argc, argv, cmd_line_options);
  for (int index = 1; reader.has_current(); reader.next(), ++index) {
    const char* value = reader.current_value();
    const agent_option_id id = static_cast<agent_option_id>(reader.current_id());
    std::u16string wide;
    switch (reader.current_id()) {
      case opt_case_sens:
        tk_log(1, "parse_cmd_line - case_sens is ON");
        conv->settings.case_sensitive = true;
        break;
      case opt_dest:
        if (option_value_to_wide(value, wide)) {
          tk_wlog(2, u"\tgot dest %s", wide);
          conv->set_destination_name(wide);
        }
        break;
      case opt_help:
        help_exit();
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
      case opt_oraclu:
      case opt_oraclp:
      case opt_oraport:
      case opt_pgport:
      case opt_posgsh:
      case opt_posgsu:
      case opt_posgsp:
        connections.set(id, value, argv[index]);
        break;
      case opt_profile:
        // A name that cannot be read as text names no file that could be opened.
        if (!option_value_to_wide(value, wide)) throw tk_exception(udb_profile::missing_message, 1);
        tk_wlog(1, u"parse_cmd_line - got profile %s", wide);
        beside_profile.before_profile(*conv);
        conv->load_profile(wide);
        beside_profile.after_profile(*conv, value);
        last_profile = value;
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
        if (option_value_to_wide(value, wide)) {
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
    if (reader.current_id() >= 0) beside_profile.note_option(id, argv[index]);
  }
  if (reader.unmatched_count > 0) {
    const int kept = std::min<int>(reader.unmatched_count, TCmdLine::max_unmatched);
    for (int i = 0; i < kept; ++i) write_console_line(unknown_argument_message(reader.unmatched[i]), false);
    return false;
  }

  if (!last_profile.empty()) {
    // The profile's connection settings stand, so an option for one of them would be passed over.
    connections.refuse_beside_profile(*conv, last_profile);
  } else {
    // Without a profile the options (or their defaults) decide every connection value, so the last
    // run's values in the registry never reach a connection unasked.
    connections.store(*conv);
  }

  if (conv->source_name().empty()) fatal_exit(missing_source_message);
  if (conv->destination_name().empty()) fatal_exit(missing_destination_message);
  return true;
}
