// The agent's options, their parser, the usage text, the table-list file and fatal_exit.
#include "agent/agent_command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/console_front_end.h"
#include "agent/options_beside_profile.h"
#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "converter/selection.h"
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
    "Table names file '%s' does not exist.\nPlease verify the correct path/name was given.";
const char* const table_list_nul_message =
    "Table names file '%s' holds a NUL byte (line %d): it is not a text file of table names.\nPlease give one "
    "table name per line.";
const char* const table_list_folder_message =
    "Table names file '%s' is not a regular file but a folder.\nPlease give the file that lists the tables, one name "
    "per line.";
const char* const table_list_empty_message =
    "Table names file '%s' names no table: it is empty or holds only blank lines.\nPlease list the tables to "
    "convert, one name per line, or leave out --tab_file= to convert every table.";
const char* const invalid_mode_message = "Invalid merge/overwrite mode '%s' given to --mode=: the mode is one of 0 to 4.";
const char* const remembered_destination_message =
    "Mode %d drops or overwrites, and no destination was given: the PostgreSQL database '%s' is only the one "
    "remembered from the wizard's last session, which a run never drops or overwrites unasked. Give the "
    "destination with --dest= (or in a settings profile's \"dest\").";
const char* const missing_source_message = "You should enter source Oracle service name";
const char* const missing_destination_message = "You should enter destination PostgreSQL database name";

namespace {

constexpr const char* k_masked = "********";

// The length of a dash at the start of `text`: a hyphen-minus, or a Unicode dash or minus sign as UTF-8 (a word
// processor turns "--" into one); 0 for anything else.
std::size_t dash_length(const char* text) {
  if (text[0] == '-') return 1;
  const auto byte = [&](int i) { return static_cast<unsigned char>(text[i]); };
  if (byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0x90 && byte(2) <= 0x95) return 3;  // U+2010 to U+2015
  if (byte(0) == 0xE2 && byte(1) == 0x88 && byte(2) == 0x92) return 3;                     // U+2212 minus
  if (byte(0) == 0xEF && byte(1) == 0xB9 && (byte(2) == 0x98 || byte(2) == 0xA3)) return 3;  // small dash, minus
  if (byte(0) == 0xEF && byte(1) == 0xBC && byte(2) == 0x8D) return 3;                     // fullwidth minus
  return 0;
}

// How much of an argument that looks like a password option may be shown: its name, with the "=" when it has
// one, and nothing of what follows. One or two dashes of any kind, the name in any letter case: a mistyped
// option must not put its password on the screen or into the log. nullopt: not a password option.
struct password_look {
  std::size_t shown;  // bytes of the argument that may be shown
  bool bare;          // the name alone: the next argument may be its value
};
std::optional<password_look> password_option_look(const char* argument) {
  if (argument == nullptr) return std::nullopt;
  std::size_t at = 0;
  for (int dashes = 0; dashes < 2; ++dashes) {
    const std::size_t length = dash_length(argument + at);
    if (length == 0) break;
    at += length;
  }
  if (at == 0) return std::nullopt;
  for (const char* name : {"oraclp", "posgsp"}) {
    const std::size_t length = std::strlen(name);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t same = 0;
    while (same < length && lower(argument[at + same]) == name[same]) ++same;
    if (same != length) continue;
    const std::size_t end = at + length;
    if (argument[end] == '\0') return password_look{end, true};
    return password_look{argument[end] == '=' ? end + 1 : end, false};
  }
  return std::nullopt;
}

// Whether argument `index` of argv is, or may be, a password: the value part of a password option, or the
// argument after a password option's bare name.
bool hides_password(int index, char* const* argv) {
  const std::optional<password_look> look = password_option_look(argv[index]);
  if (look && argv[index][look->shown] != '\0') return true;
  if (index < 2) return false;
  const std::optional<password_look> before = password_option_look(argv[index - 1]);
  return before && before->bare;
}

// An argument as messages and the log show it: a password gives way to a mask, control characters are
// escaped (a terminal's control sequence is not passed through).
std::string shown_argument(int index, char* const* argv) {
  std::string text = argv[index];
  if (hides_password(index, argv)) {
    const std::optional<password_look> look = password_option_look(argv[index]);
    text = (look ? text.substr(0, look->shown) : std::string()) + k_masked;
  }
  try {
    return tk_to_utf8(tk_shown_name(tk_from_utf8(tk_ansi_to_utf8(text))));
  } catch (const std::exception&) {
    return tk_ansi_to_utf8(text);
  }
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
std::string unknown_argument_message(int index, char* const* argv) {
  const char* argument = argv[index];
  std::string message = tk_format("Unknown argument '%s'.", shown_argument(index, argv));
  // An option that takes no value given one ("--tab_def=no") would be read as the bare option.
  for (const cmd_line_option* option = cmd_line_options; option->name[0] != '\0'; ++option) {
    const std::size_t length = std::strlen(option->name);
    if (option->name[length - 1] != '=' && std::strncmp(argument, option->name, length) == 0 &&
        argument[length] == '=') {
      message += tk_format(" The option %s takes no value.", option->name);
    }
  }
  if (hides_password(index, argv)) message += " It may hold a password, so it is not shown.";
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
      "   4) With 'profile' a connection setting the profile gives is the\n"
      "      profile's: 'oraclh', 'oraport', 'oraclu', 'oraclp', 'posgsh',\n"
      "      'pgport', 'posgsu' and 'posgsp' are refused unless they equal it;\n"
      "      one it leaves out comes from its option or the option's default.\n"
      "      Another option that the profile sets too overrides the profile\n"
      "      when it comes after 'profile' ('tab_file' then replaces its tables\n"
      "      and queries), and is refused before it unless it equals the\n"
      "      profile's.\n"
      "   5) The source, the destination and the 'tab_def' and 'skip_idx' flags\n"
      "      the wizard remembered are taken, and said, when neither the\n"
      "      command line nor a profile gives them; mode 0 or 1 never takes the\n"
      "      remembered destination: give 'dest'. To clear them, delete\n"
      "      $XDG_CONFIG_HOME/kestrova/registry (~/.config/kestrova/registry).\n"
      "   6) Only the last 'logfile' named is used.",
      1, 5);
}

void fatal_exit(const std::string& message) {
  // The log named so far says why the program ended.
  start_named_logfile();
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
    // A NUL would cut the name short where it stands, and the rest of the line would be lost unseen.
    if (text.find('\0') != std::string::npos) {
      if (line != nullptr) *line = lines.line_number();
      names.clear();
      return table_list_status::nul_byte;
    }
    // A byte-order mark names nothing, wherever an editor or a concatenation left it.
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (marked) text.erase(0, 3);
    // A line of blanks is a blank line: it names no table.
    if (text.find_first_not_of(" \t\v\f") == std::string::npos) continue;
    if (names.empty() && marked) utf8 = true;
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
      fatal_exit(tk_format(table_list_missing_message, tk_ansi_to_utf8(path)));
    case table_list_status::nul_byte:
      fatal_exit(tk_format(table_list_nul_message, tk_ansi_to_utf8(path), static_cast<int>(line)));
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
  // The list is the selection: it replaces what a profile before it chose (tables and queries alike), and a
  // name listed twice is one table.
  selection listed;
  for (const std::u16string& name : names) listed.add(name, std::u16string());
  brevik_convertor::instance()->selected = std::move(listed);
}

void scrub_password_arguments(int argc, char** argv) {
  // Decided before anything is changed: whether an argument is hidden may depend on the one before it.
  std::vector<bool> hidden(static_cast<std::size_t>(std::max(argc, 0)), false);
  bool any = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    hidden[static_cast<std::size_t>(i)] = hides_password(i, argv);
    any = any || hidden[static_cast<std::size_t>(i)];
  }
  if (!any) return;
  // The part of a hidden argument that stays: a password option's name (with its "="), or nothing of a value
  // that followed a bare name.
  const auto kept = [&](int i) {
    const std::optional<password_look> look = password_option_look(argv[i]);
    return look ? look->shown : std::size_t{0};
  };
  // What a process listing shows: the arguments with each password as one '*'.
  std::string shown;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    if (i > 0) shown += ' ';
    if (hidden[static_cast<std::size_t>(i)]) {
      shown.append(argv[i], kept(i));
      shown += '*';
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
  // Arguments the system did not lay out (a caller's own vector): each password gives way to one '*'.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (!hidden[static_cast<std::size_t>(i)]) continue;
    char* value = argv[i] + kept(i);
    const std::size_t length = std::strlen(value);
    std::memset(value, '\0', length);
    if (length > 0) value[0] = '*';
  }
}

namespace {

// The settings an agent run may take from those the wizard remembers between sessions: the source, the
// destination and two flags. Each is taken only when neither the command line nor a profile gives it, and
// said when taken.
struct remembered_settings {
  std::u16string source;
  std::u16string destination;
  bool only_definitions = false;
  bool skip_indexes = false;
};

// Takes the remembered settings out of the converter, which loaded them when it was made, so that what the
// command line and the profiles give can be told apart from them. The remembered log file is dropped: it only
// pre-fills the wizard's settings page and never switches the agent's log on.
remembered_settings set_aside_remembered(brevik_convertor& conv) {
  remembered_settings r{conv.source_name(), conv.destination_name(), conv.settings.only_definitions,
                        conv.settings.skip_indexes};
  conv.set_source_name(std::u16string());
  conv.set_destination_name(std::u16string());
  conv.settings.only_definitions = false;
  conv.settings.skip_indexes = false;
  conv.keep_logfile_name(std::string());
  return r;
}

// One line on standard output and in the log for each remembered setting taken.
void say_remembered(const std::string& what) {
  write_console_line("Remembered setting taken (from the wizard's last session): " + what + ".", true);
}

// Which settings the command line or a profile named (an option given empty among them).
struct named_settings {
  bool source = false;
  bool destination = false;
  bool only_definitions = false;
  bool skip_indexes = false;
};

// Applies what the command line and the profiles left open from the remembered settings, saying each.
// A run that would drop or overwrite never takes its destination from them.
void take_remembered(brevik_convertor& conv, const remembered_settings& remembered, const named_settings& named) {
  if (!named.source && !remembered.source.empty()) {
    conv.set_source_name(remembered.source);
    say_remembered("source Oracle service '" + tk_to_utf8(tk_shown_name(remembered.source)) +
                   "' (give --src= to choose another)");
  }
  if (!named.destination && !remembered.destination.empty()) {
    const conversion_mode mode = conv.settings.mode;
    if (mode == conversion_mode::overwrite_database || mode == conversion_mode::overwrite_tables) {
      fatal_exit(tk_format(remembered_destination_message, mode_number(mode),
                           tk_to_utf8(tk_shown_name(remembered.destination))));
    }
    conv.set_destination_name(remembered.destination);
    say_remembered("destination PostgreSQL database '" + tk_to_utf8(tk_shown_name(remembered.destination)) +
                   "' (give --dest= to choose another)");
  }
  if (!named.only_definitions && remembered.only_definitions) {
    conv.settings.only_definitions = true;
    say_remembered("definitions only (tables are made, no row is copied)");
  }
  if (!named.skip_indexes && remembered.skip_indexes) {
    conv.settings.skip_indexes = true;
    say_remembered("skip indexes (no index or key is made)");
  }
}

// Whether the argument names an option of the table.
bool names_an_option(const char* argument) {
  char* const arguments[] = {nullptr, const_cast<char*>(argument)};
  const ansi_cmd_line one(2, arguments, cmd_line_options);
  return one.current_id() >= 0;
}

// The value of a name option (--src=, --dest=) as UTF-16. A value that is not text in the locale's code set
// ends the program naming the option: read loosely it would become another name ("pf\uFFFD").
std::u16string option_text(const char* value, const char* option) {
  std::u16string wide;
  bool exact = option_value_to_wide(value, wide);
  if (exact) {
    try {
      exact = tk_to_ansi(wide) == value;
    } catch (const tk_exception&) {
      exact = false;
    }
  }
  if (!exact) {
    fatal_exit(tk_format("The value of %s is not text in this system's code set; give the name as text.", option));
  }
  return wide;
}

// Names each argument that matches no option (the first 20) on standard error; false when there was one.
bool all_arguments_known(int argc, char* const* argv) {
  int unknown = 0;
  for (int i = 1; i < argc; ++i) {
    if (names_an_option(argv[i])) continue;
    if (++unknown <= TCmdLine::max_unmatched) write_console_line(unknown_argument_message(i, argv), false);
  }
  return unknown == 0;
}

}  // namespace

void start_named_logfile() {
  if (!brevik_convertor::exists()) return;
  try {
    brevik_convertor::instance()->start_noted_logfile();
  } catch (const tk_exception& e) {
    tk_log(3, "%s", e.message());  // the run ends for another reason, which is said
  }
}

bool parse_cmd_line(int argc, char* const* argv) {
  tk_log(2, "parse_cmd_line");
  // Arguments come in the locale's code set; the log holds UTF-8.
  for (int i = 0; i < argc; ++i) tk_log(1, "parameter #%d: %s", i, shown_argument(i, argv));

  // --help answers before any option acts, and only a line that is understood whole; the last log file the
  // line names says so.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0) continue;
    if (!all_arguments_known(argc, argv)) return false;
    for (int j = argc - 1; j > 0; --j) {
      if (std::strncmp(argv[j], "--logfile=", 10) != 0) continue;
      try {
        brevik_convertor::instance()->set_logfile(argv[j] + 10);
      } catch (const tk_exception& e) {
        tk_log(3, "%s", e.message());  // the usage is the answer even so
      }
      break;
    }
    help_exit();
  }

  brevik_convertor* conv = brevik_convertor::instance();
  const remembered_settings remembered = set_aside_remembered(*conv);
  // Only the last log file named is opened, once the whole line is read.
  conv->hold_logfile_start();
  connection_options connections;
  std::set<std::pair<std::u16string, std::u16string>> profile_keys;  // what the profiles loaded gave
  options_beside_profile beside_profile;
  std::string last_profile;  // the path of the last "--profile=", once one was loaded
  std::vector<int> unmatched;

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
        wide = option_text(value, "--dest=");
        tk_wlog(2, u"\tgot dest %s", wide);
        conv->set_destination_name(wide);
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
        if (!given) fatal_exit(tk_format(invalid_mode_message, shown_argument(index, argv).substr(7)));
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
      case opt_profile: {
        // A name that cannot be read as text names no file that could be opened.
        if (!option_value_to_wide(value, wide)) throw tk_exception(udb_profile::missing_message, 1);
        tk_wlog(1, u"parse_cmd_line - got profile %s", wide);
        beside_profile.before_profile(*conv);
        udb_profile read;
        conv->load_profile(wide, brevik_convertor::profile_selection::add, &read);
        for (const auto& [section, keys] : read.sections()) {
          for (const auto& [key, text] : keys) {
            if (!text.empty()) profile_keys.emplace(section, key);
          }
        }
        beside_profile.after_profile(*conv, value);
        last_profile = value;
        break;
      }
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
        wide = option_text(value, "--src=");
        tk_wlog(2, u"\tparse_cmd_line - got src %s", wide);
        conv->set_source_name(wide);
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
        unmatched.push_back(index);
        break;
    }
    if (reader.current_id() >= 0) beside_profile.note_option(id, argv[index]);
  }
  if (!unmatched.empty()) {
    const std::size_t kept = std::min<std::size_t>(unmatched.size(), TCmdLine::max_unmatched);
    for (std::size_t i = 0; i < kept; ++i) write_console_line(unknown_argument_message(unmatched[i], argv), false);
    return false;
  }
  conv->start_noted_logfile();

  // A connection setting a profile gives is the profile's; every other comes from its option or its default,
  // never from the last session's server and password.
  connections.apply_beside_profiles(*conv, last_profile, [&](const char16_t* section, const char16_t* key) {
    return profile_keys.count({section, key}) != 0;
  });

  const auto profile_named = [&](const char16_t* key) {
    return profile_keys.count({udb_profile::generic_section, key}) != 0;
  };
  named_settings named;
  named.source = beside_profile.noted(opt_src) || profile_named(u"src");
  named.destination = beside_profile.noted(opt_dest) || profile_named(u"dest");
  named.only_definitions = beside_profile.noted(opt_tab_def) || profile_named(u"only definitions");
  named.skip_indexes = beside_profile.noted(opt_skip_idx) || profile_named(u"skip indexes");
  take_remembered(*conv, remembered, named);

  if (conv->source_name().empty()) fatal_exit(missing_source_message);
  if (conv->destination_name().empty()) fatal_exit(missing_destination_message);
  return true;
}
