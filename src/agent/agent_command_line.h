// The agent's options: the option table, the parser that applies them to the converter, the usage text,
// the table-list file and fatal_exit, the way the agent ends with a message.
#pragma once

#include <string>
#include <vector>

#include "agent/t_cmd_line.h"

enum agent_option_id : std::int32_t {
  opt_case_sens = 0,
  opt_dest = 1,
  opt_help = 2,
  opt_logfile = 3,
  opt_mode = 4,
  opt_oraclh = 5,
  opt_oraclu = 6,
  opt_oraclp = 7,
  opt_oraport = 8,
  opt_pgport = 9,
  opt_posgsh = 10,
  opt_posgsu = 11,
  opt_posgsp = 12,
  opt_profile = 13,
  opt_silent = 14,
  opt_skip_idx = 15,
  opt_src = 16,
  opt_tab_def = 17,
  opt_tab_file = 18,
};

// The 19 options in id order, closed by {0, ""}.
extern const cmd_line_option cmd_line_options[];

// The usage text, without a final line end: what --help writes to standard output, and what follows a
// command line that cannot be used on standard error.
std::string agent_usage_text();

// Applies the options to the converter singleton in the order given. False when an argument matched no
// option: each such argument (of the first 20) is named on standard error, and the caller prints the usage.
// Every other failure ends the program through fatal_exit (a mode or port option that is not valid, an
// option that a settings profile would override or pass over) or leaves as an exception (a settings
// profile that cannot be used, an unusable log file), before anything is connected; --help ends it with
// the usage on standard output and exit code 0. Needs the converter, the error handler and the front end.
bool parse_cmd_line(int argc, char* const* argv);

// An option's value (the locale's code set) as UTF-16; false, leaving out unchanged, when it cannot be
// converted.
bool option_value_to_wide(const char* value, std::u16string& out);

// Logs the message, writes it and a line end to standard error unless the converter is silent, and ends
// the program with exit code -1.
[[noreturn]] void fatal_exit(const std::string& message);

// Starts the log file the command line named last, if it was not started yet: parse_cmd_line does it once the
// whole line is read, and a program that ends before that (fatal_exit, a refused profile) calls it so that
// its log says why. A log file that cannot be used is noted in nothing but passed over here.
void start_named_logfile();

// Replaces the converter's selected tables with the names of the table-list file; a file that cannot be
// read, a folder, a line that is too long or a list that names no table ends the program through fatal_exit.
void process_tab_file(const char* path);

// The reading of a table-list file, apart from the converter, a line at a time: one name per line, taken
// unchanged; empty lines and lines of blanks skipped; CR before a line end dropped; a UTF-8 byte-order mark
// taken off every line; UTF-8 when the first line that names a table starts with the mark, else the ANSI code
// set. Reading stops at the first line that is too long or holds a NUL byte (its number goes to line) or at
// a read the system refuses (its text goes to reason); names is then empty. A folder is told apart from a
// missing file; a FIFO or a device is read like a file.
enum class table_list_status { ok, missing, folder, line_too_long, nul_byte, unreadable };
constexpr std::size_t table_list_max_line = 254;  // bytes of one line without its line end
table_list_status read_table_list(const char* path, std::vector<std::u16string>& names, std::size_t* line = nullptr,
                                  std::string* reason = nullptr);

// With the path (UTF-8) for "%s": a missing file, a folder given as the table list, and a list that names no
// table; the NUL byte's message takes the line's number too.
extern const char* const table_list_missing_message;
extern const char* const table_list_nul_message;
extern const char* const table_list_folder_message;
extern const char* const table_list_empty_message;
// The message of a table-list line that is too long, naming the line.
std::string table_list_long_line_message(std::size_t line);
// With the value given for "%s".
extern const char* const invalid_mode_message;
// With the mode's number and the remembered database's name: a run in mode 0 or 1 without a destination given.
extern const char* const remembered_destination_message;
extern const char* const missing_source_message;
extern const char* const missing_destination_message;

// Overwrites the values of the password options in argv, so that other users' process listings no
// longer show them, nor their length, once they have been read: each shows as one '*'. Arguments that the
// system laid out as one block (a program's own argv) are rewritten into one text joined by blanks, which
// /proc/<pid>/cmdline then shows; argv[1] and later no longer point at their arguments, so read copies.
void scrub_password_arguments(int argc, char** argv);

