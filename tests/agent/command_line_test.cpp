// parse_cmd_line against the real converter: what each option sets, the connection values and their
// defaults, the precedence of the registry, profiles and options, and passwords kept out of the log.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent_command_line.h"
#include "agent/fixtures/agent_in_process.h"
#include "support/test_env.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"

namespace {

// The shortest line the parser accepts as complete: a source and a destination. The cases that
// probe some other option put these first, so that a missing name cannot be the reason for their
// result.
const std::vector<std::string> k_names = {"--src=SRC", "--dest=dst"};

// Puts the two names in front of the options under test, which gives the first extra option
// parameter number 3, after the program name and the names. A name repeated in extra comes later
// and so wins; the "source emptied" case relies on that to blank the SRC given here. The vector is
// taken by value, so the insertion changes only the copy.
std::vector<std::string> named(std::vector<std::string> extra) {
  extra.insert(extra.begin(), k_names.begin(), k_names.end());
  return extra;
}

// Returns the path as well as writing the file, because the tests need it twice: in the option
// that names the file and in the message or log line expected to quote it.
std::string write(const temp_dir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name);
  write_file_bytes(path, bytes);
  return path;
}

}  // namespace

// The usage describes this program: its name, the Oracle service of --src=, all five modes and the rule
// for options beside a profile. It used to describe another program.
TEST(command_line, the_usage_text_is_exact) {
  // Spelled out in full instead of being assembled from the option table, so a change of the
  // program's text has to be made here too. It has no line end after the last sentence; the help
  // test adds one when it compares the text with the output.
  const std::string expected =
      "qelagent v1.5\n"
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
      "   6) Only the last 'logfile' named is used.";
  EXPECT_EQ(agent_usage_text(), expected);
}

// --help is an answer, not an error: the usage on standard output and exit code 0, whatever stands before it.
TEST(command_line, help_writes_the_usage_to_standard_output_and_ends_with_0) {
  struct help_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // The position of --help and the presence of --silent must make no difference, so the cases vary
  // just those. The second case has all that a conversion needs and still must end with the usage
  // instead of returning to the caller.
  const std::vector<help_case> cases = {
      {"--help alone", {"--help"}, agent_usage_text() + "\n"},
      {"--help after complete options", named({"--mode=2", "--help"}), agent_usage_text() + "\n"},
      // The answer asked for, even beside --silent.
      {"--silent before --help", {"--silent", "--help"}, agent_usage_text() + "\n"},
      {"--help before --silent", {"--help", "--silent"}, agent_usage_text() + "\n"},
  };
  for (const help_case& c : cases) {
    agent_in_process agent;
    agent.start();
    const auto r = agent.parse(c.args);
    // A false returned means that the parser ended the program instead of coming back to its
    // caller; only then does exit_code say anything.
    EXPECT_FALSE(r.returned) << c.name;
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(agent.out(), c.out) << c.name;
    EXPECT_EQ(agent.err(), "") << c.name;
  }
}

// Each option gets a value different from its default (port 1522 instead of 1521, 6543 instead of
// 5432, mode 4 instead of 0), so an option that was passed over would show as a default. Keep that
// in mind when changing the values.
TEST(command_line, options_set_the_converter) {
  agent_in_process agent;
  agent.start();
  // The names are out of alphabetical order on purpose: the expected list B, A shows that the
  // order of the file is kept.
  const std::string list = write(agent.dir(), "t.txt", "B\nA\n");
  const auto r = agent.parse({"--dest=first", "--src=SRC", "--case_sens", "--skip_idx", "--tab_def", "--mode=4",
                              "--tab_file=" + list, "--dest=second", "--silent", "--oraclh=orahost",
                              "--oraclu=scott", "--oraclp=tiger", "--oraport=1522", "--posgsh=pghost",
                              "--posgsu=pguser", "--posgsp=pgpass", "--pgport=6543"});
  ASSERT_TRUE(r.returned);
  EXPECT_TRUE(r.complete);
  brevik_convertor& c = agent.conv();
  EXPECT_EQ(c.source_name(), u"SRC");
  EXPECT_EQ(c.destination_name(), u"second");  // a later option overrides an earlier one
  EXPECT_TRUE(c.settings.case_sensitive);
  EXPECT_TRUE(c.settings.skip_indexes);
  EXPECT_TRUE(c.settings.only_definitions);
  EXPECT_EQ(c.settings.mode, conversion_mode::synchronize);
  EXPECT_EQ(c.selected.tables, std::vector<std::u16string>({u"B", u"A"}));
  EXPECT_TRUE(c.silent());
  // The option has to reach two places, the converter and the handler; a check of one would not
  // notice that the other still writes.
  EXPECT_TRUE(agent.handler().quiet());
  // Both base classes of the converter have a host, user, password and port, so the class has to
  // be named or the access is ambiguous. The types differ as well: the Oracle values, its port
  // included, are UTF-16 strings, while the PostgreSQL ones are narrow strings and an integer
  // port.
  EXPECT_EQ(c.oracle_converter_impl::host, u"orahost");
  EXPECT_EQ(c.oracle_converter_impl::user, u"scott");
  EXPECT_EQ(c.oracle_converter_impl::password, u"tiger");
  EXPECT_EQ(c.oracle_converter_impl::port, u"1522");
  EXPECT_EQ(c.pgs_converter_impl::host, "pghost");
  EXPECT_EQ(c.pgs_converter_impl::user, "pguser");
  EXPECT_EQ(c.pgs_converter_impl::password, "pgpass");
  EXPECT_EQ(c.pgs_converter_impl::port, 6543);
  EXPECT_EQ(agent.out() + agent.err(), "");
}

TEST(command_line, connection_values_default_and_ports_are_whole_numbers) {
  struct port_case {
    const char* name;
    std::vector<std::string> extra;
    int pg_port;
  };
  // The lowest and highest ports are the inclusive ends of the range; their neighbours 0 and 65536
  // are among the refused lines of the next test. With 6000 and then 6001 the later one stands, as
  // with the other repeated options.
  const std::vector<port_case> cases = {
      {"no port option", {}, 5432},
      {"the lowest port", {"--pgport=1"}, 1},
      {"the highest port", {"--pgport=65535"}, 65535},
      {"the last port option", {"--pgport=6000", "--pgport=6001"}, 6001},
  };
  for (const port_case& c : cases) {
    agent_in_process agent;
    agent.start();
    const auto r = agent.parse(named(c.extra));
    ASSERT_TRUE(r.returned && r.complete) << c.name;
    brevik_convertor& conv = agent.conv();
    EXPECT_EQ(conv.pgs_converter_impl::port, c.pg_port) << c.name;
    // The two servers are left out in different ways: an omitted Oracle host becomes the name
    // localhost, while an omitted PostgreSQL host stays empty. These defaults are filled in by the
    // parse itself; a line refused for an unknown argument leaves the Oracle host empty and the
    // PostgreSQL port at 0.
    EXPECT_EQ(conv.oracle_converter_impl::host, u"localhost") << c.name;
    EXPECT_EQ(conv.oracle_converter_impl::port, u"1521") << c.name;
    EXPECT_EQ(conv.oracle_converter_impl::user, u"") << c.name;
    EXPECT_EQ(conv.pgs_converter_impl::host, "") << c.name;
    EXPECT_EQ(conv.settings.mode, conversion_mode::overwrite_database) << c.name;
    EXPECT_FALSE(conv.settings.case_sensitive) << c.name;
  }
}

// There are two kinds of refusal. An argument that is not understood makes the parser return false
// with the converter untouched, while a known option with a value it cannot take, or a missing
// name, ends the program with -1. A new case must say which kind it expects.
TEST(command_line, refused_lines_end_the_program_or_store_nothing) {
  // The value is quoted exactly as typed, so an empty one gives '' and a leading blank stays
  // visible, as in ' 12x'.
  const auto port_refused = [](const std::string& value, const std::string& option) {
    return "Invalid port number '" + value + "' given to " + option +
           ": a port is a whole number from 1 to 65535.\n";
  };
  const auto mode_refused = [](const std::string& value) {
    return "Invalid merge/overwrite mode '" + value + "' given to --mode=: the mode is one of 0 to 4.\n";
  };
  struct refused_case {
    const char* name;
    std::vector<std::string> args;
    bool returns_false;  // else the program ends with -1
    std::string err;
  };
  // Twenty-one unknown arguments are given below, yet only twenty messages are expected: the
  // naming of unknown arguments stops after the twentieth.
  std::string twenty_named;
  for (int i = 0; i < 20; ++i) twenty_named += "Unknown argument 'nope'.\n";
  // A value must match as a whole, not just convert to a number in range. Mode 03 is refused
  // though it equals 3, and 4294967296 is 2 to the power of 32, which would wrap to the valid mode
  // 0 in 32 bits. Ports such as 55481abc and 1521/OTHER begin with a valid number and are refused
  // for what follows it. The escape byte of the control sequence is expected as the four
  // characters \x1B, so that echoing an argument cannot drive the terminal.
  const std::vector<refused_case> cases = {
      {"an unknown option", named({"--oraclh=x", "--nope"}), true, "Unknown argument '--nope'.\n"},
      {"twenty-one unknown", std::vector<std::string>(21, "nope"), true, twenty_named},
      {"--bogus=1", named({"--bogus=1"}), true, "Unknown argument '--bogus=1'.\n"},
      {"--dest without a value", named({"--dest"}), true, "Unknown argument '--dest'.\n"},
      {"-mode=2 with one dash", named({"-mode=2"}), true, "Unknown argument '-mode=2'.\n"},
      {"--helpme", {"--helpme"}, true, "Unknown argument '--helpme'.\n"},
      // --help answers only a line it understands whole: the unknown argument is named, wherever it stands.
      {"--foo before --help", {"--foo", "--help"}, true, "Unknown argument '--foo'.\n"},
      {"--help before --foo", named({"--help", "--foo"}), true, "Unknown argument '--foo'.\n"},
      {"a control sequence", {"--\x1b[2Jx"}, true, "Unknown argument '--\\x1B[2Jx'.\n"},
      {"--tab_def=no", named({"--tab_def=no"}), true,
       "Unknown argument '--tab_def=no'. The option --tab_def takes no value.\n"},
      {"--skip_idx=false", named({"--skip_idx=false"}), true,
       "Unknown argument '--skip_idx=false'. The option --skip_idx takes no value.\n"},
      {"--silent=no", named({"--silent=no"}), true,
       "Unknown argument '--silent=no'. The option --silent takes no value.\n"},
      {"--mode=5", named({"--mode=5"}), false, mode_refused("5")},
      {"--mode=+3", named({"--mode=+3"}), false, mode_refused("+3")},
      {"--mode=03", named({"--mode=03"}), false, mode_refused("03")},
      {"--mode=-1", named({"--mode=-1"}), false, mode_refused("-1")},
      {"--mode=4294967296", named({"--mode=4294967296"}), false, mode_refused("4294967296")},
      {"--mode=7", named({"--mode=7"}), false, mode_refused("7")},
      {"--mode=33", named({"--mode=33"}), false, mode_refused("33")},
      {"--mode=merge", named({"--mode=merge"}), false, mode_refused("merge")},
      {"--pgport=", named({"--pgport="}), false, port_refused("", "--pgport=")},
      {"--pgport=abc", named({"--pgport=abc"}), false, port_refused("abc", "--pgport=")},
      {"--pgport= 12x", named({"--pgport= 12x"}), false, port_refused(" 12x", "--pgport=")},
      {"--pgport=55481abc", named({"--pgport=55481abc"}), false, port_refused("55481abc", "--pgport=")},
      {"--pgport=0", named({"--pgport=0"}), false, port_refused("0", "--pgport=")},
      {"--pgport=65536", named({"--pgport=65536"}), false, port_refused("65536", "--pgport=")},
      {"--pgport=-1", named({"--pgport=-1"}), false, port_refused("-1", "--pgport=")},
      {"--pgport=+5432", named({"--pgport=+5432"}), false, port_refused("+5432", "--pgport=")},
      {"--pgport=99999999999", named({"--pgport=99999999999"}), false, port_refused("99999999999", "--pgport=")},
      {"--oraport=", named({"--oraport="}), false, port_refused("", "--oraport=")},
      {"--oraport=abc", named({"--oraport=abc"}), false, port_refused("abc", "--oraport=")},
      {"--oraport= 12x", named({"--oraport= 12x"}), false, port_refused(" 12x", "--oraport=")},
      {"--oraport=55481abc", named({"--oraport=55481abc"}), false, port_refused("55481abc", "--oraport=")},
      {"--oraport=0", named({"--oraport=0"}), false, port_refused("0", "--oraport=")},
      {"--oraport=65536", named({"--oraport=65536"}), false, port_refused("65536", "--oraport=")},
      {"--oraport=-1", named({"--oraport=-1"}), false, port_refused("-1", "--oraport=")},
      {"--oraport=+5432", named({"--oraport=+5432"}), false, port_refused("+5432", "--oraport=")},
      {"--oraport=99999999999", named({"--oraport=99999999999"}), false, port_refused("99999999999", "--oraport=")},
      {"--oraport=1521/OTHER", named({"--oraport=1521/OTHER"}), false, port_refused("1521/OTHER", "--oraport=")},

      {"source emptied", named({"--src="}), false, "You should enter source Oracle service name\n"},
  };
  for (const refused_case& c : cases) {
    // A new agent for each case keeps the values and output of one line from counting in the
    // checks of the next.
    agent_in_process agent;
    agent.start();
    const auto r = agent.parse(c.args);
    if (c.returns_false) {
      EXPECT_TRUE(r.returned && !r.complete) << c.name;
      // Nothing is tested or stored after an unknown argument: the connection values stay unset.
      EXPECT_EQ(agent.conv().oracle_converter_impl::host, u"") << c.name;
      // Zero is the unset value here, since a completed parse would have put 5432. In the first
      // case --oraclh=x is a good option standing before the unknown one, and the host checked
      // above must still be empty: the line is judged whole before any of it takes effect.
      EXPECT_EQ(agent.conv().pgs_converter_impl::port, 0) << c.name;
    } else {
      EXPECT_FALSE(r.returned) << c.name;
      EXPECT_EQ(r.exit_code, -1) << c.name;
    }
    EXPECT_EQ(agent.err(), c.err) << c.name;
    // Refusals go to standard error alone, so a script that reads standard output never mistakes
    // one for an answer.
    EXPECT_EQ(agent.out(), "") << c.name;
  }
}

// A table list that names no table used to mean every table (in mode 1 it overwrote a table nobody had
// listed), and a folder was said not to exist.
TEST(command_line, a_table_list_that_names_no_table_or_is_a_folder_ends_the_program) {
  // Made before the case table because the paths go into both the options and the expected
  // messages. The agents only read these files, so the cases can share the folder.
  temp_dir dir;
  const auto empty_message = [](const std::string& path) {
    return "Table names file '" + path + "' names no table: it is empty or holds only blank lines.\nPlease list "
           "the tables to convert, one name per line, or leave out --tab_file= to convert every table.\n";
  };
  struct list_case {
    const char* name;
    std::string path;
    std::string err;
  };
  const std::string empty = write(dir, "empty.txt", "");
  // Three lines, ended by CR LF, LF and CR LF. The carriage return left over when a line is split
  // at LF must not count as a table name.
  const std::string blank = write(dir, "blank.txt", "\r\n\n\r\n");
  // /dev/null is not a regular file either, but it can be read and yields nothing, so it gets the
  // message of an empty file. Only the folder gets the message about the kind of file.
  const std::vector<list_case> cases = {
      {"an empty file", empty, empty_message(empty)},
      {"only line ends", blank, empty_message(blank)},
      {"/dev/null", "/dev/null", empty_message("/dev/null")},
      {"a folder", dir.path(),
       "Table names file '" + dir.path() + "' is not a regular file but a folder.\nPlease give the file that "
                                           "lists the tables, one name per line.\n"},
  };
  for (const list_case& c : cases) {
    agent_in_process agent;
    agent.start();
    const auto r = agent.parse(named({"--mode=1", "--tab_file=" + c.path}));
    EXPECT_FALSE(r.returned) << c.name;
    EXPECT_EQ(r.exit_code, -1) << c.name;
    EXPECT_EQ(agent.err(), c.err) << c.name;
    EXPECT_EQ(agent.out(), "") << c.name;
  }
}

// The lists are not joined: A1 and A2 from the first file must be gone once the second is taken,
// which leaves B1 alone.
TEST(command_line, a_later_table_list_replaces_the_earlier_one) {
  agent_in_process agent;
  agent.start();
  const std::string first = write(agent.dir(), "a.txt", "A1\nA2\n");
  const std::string second = write(agent.dir(), "b.txt", "B1\n");
  const auto r = agent.parse(named({"--tab_file=" + first, "--tab_file=" + second}));
  ASSERT_TRUE(r.returned && r.complete);
  EXPECT_EQ(agent.conv().selected.tables, std::vector<std::u16string>({u"B1"}));
}

// The registry gives the names and the two flags; its connection values never survive without a profile,
// and it cannot make the agent case-sensitive.
TEST(command_line, registry_values_start_the_settings_that_options_then_change) {
  // The test runs several sessions over one registry: the first stores the values, and each later
  // start reads them back before a line is parsed. The order of the blocks therefore matters.
  agent_in_process agent;
  agent.start();
  {
    // What the wizard writes when it ends.
    brevik_convertor& last = agent.conv();
    last.set_source_name(u"REGSRC");
    last.set_destination_name(u"regdst");
    last.settings.skip_indexes = true;
    // Set to true so that the false found after the restart can be told from a value that was
    // simply never stored.
    last.settings.case_sensitive = true;
    // Stored in order to be dropped. Without a profile the next parse must show the defaults
    // instead: port 1521, not 1600, and for PostgreSQL 5432, not 7000.
    last.store_oracle_settings(u"reghost", u"reguser", u"regpass", u"1600");
    last.store_pgs_settings("regpg", "regpguser", "regpgpass", 7000);
    // An assertion, because everything below reads what is written here; without it the later
    // failures would point at the parser.
    ASSERT_TRUE(last.serialize(true));
  }
  agent.stop();
  agent.start();
  // Checked before any parsing, so it shows that the flag is already off when the agent starts and
  // not merely reset by the command line.
  EXPECT_FALSE(agent.conv().settings.case_sensitive);
  // Mode 2: a run in mode 0 or 1 never takes the remembered destination.
  auto r = agent.parse({"--tab_def", "--mode=2"});
  ASSERT_TRUE(r.returned && r.complete) << agent.err();
  brevik_convertor& c = agent.conv();
  EXPECT_EQ(c.source_name(), u"REGSRC");
  EXPECT_EQ(c.destination_name(), u"regdst");
  EXPECT_TRUE(c.settings.skip_indexes);
  EXPECT_TRUE(c.settings.only_definitions);
  EXPECT_FALSE(c.settings.case_sensitive);
  EXPECT_EQ(c.oracle_converter_impl::host, u"localhost");
  EXPECT_EQ(c.oracle_converter_impl::user, u"");
  EXPECT_EQ(c.oracle_converter_impl::port, u"1521");
  EXPECT_EQ(c.pgs_converter_impl::host, "");
  EXPECT_EQ(c.pgs_converter_impl::port, 5432);
  // A remembered value is said only when it is actually used. Source, destination and skip indexes
  // come from the registry and are listed in that order; the table definitions flag was given on
  // the line, so it has no message although it is set too.
  EXPECT_EQ(agent.out(),
            "Remembered setting taken (from the wizard's last session): source Oracle service 'REGSRC' (give --src= "
            "to choose another).\n"
            "Remembered setting taken (from the wizard's last session): destination PostgreSQL database 'regdst' "
            "(give --dest= to choose another).\n"
            "Remembered setting taken (from the wizard's last session): skip indexes (no index or key is made).\n");

  // An empty --dest= clears the registry's destination.
  r = agent.parse({"--dest=", "--mode=2"});
  // An option with an empty value counts as given, so the remembered regdst does not step in and
  // the name is missing. Mode 2 keeps this apart from the refusal that modes 0 and 1 give below.
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(agent.err(), "You should enter destination PostgreSQL database name\n");

  // Mode 0 or 1 without a destination given is refused, naming the remembered one and --dest=.
  for (const char* mode : {"--mode=0", "--mode=1"}) {
    // The parse above emptied the destination in the running converter. Only a new start brings
    // regdst back from the registry, and the refusal expected here has to name it.
    agent.stop();
    agent.start();
    r = agent.parse({mode});
    EXPECT_FALSE(r.returned) << mode;
    EXPECT_EQ(r.exit_code, -1) << mode;
    // The text "--mode=" is seven characters long, so mode[7] is the digit, and subtracting '0'
    // turns it into the number 0 or 1 that the message format takes before the remembered name.
    const std::string refusal = tk_format(remembered_destination_message, mode[7] - '0', "regdst") + "\n";
    const std::string err = agent.err();
    // Only the end of the error text is compared, so anything written before the refusal does not
    // matter. The min keeps the start in range: with 10 characters written and 60 expected it
    // gives 0, whereas 10 - 60 would wrap round and make substr throw instead of letting the check
    // fail.
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), refusal.size())), refusal) << mode;
  }
}

// Beside a profile the command line means what it says: an option that the profile would override (it stands
// before the profile, which sets the same setting otherwise) or that would be passed over (a connection
// option: the profile's connection settings stand) ends the program, naming the option and the profile. Both
// used to act silently: "--mode=2 --profile=" of a mode 0 profile dropped the destination, and "--pgport=1"
// beside a profile connected to the profile's server. An option equal to what stands passes, and an option
// after the profile overrides it.
TEST(command_line, an_option_beside_a_profile_is_refused_unless_it_means_what_it_says) {
  // The defaults of the last three fields are what the full profile leads to, so an accepted case
  // states only what its options change.
  struct profile_case {
    const char* name;
    std::vector<std::string> args;  // "P" stands for the full profile, "N" for one without names
    std::string refused;            // the option named in the refusal; empty: accepted
    std::u16string source = u"PSRC";
    conversion_mode mode = conversion_mode::overwrite_database;
    bool case_sensitive = false;
  };
  // For the names, the mode and the case flag the order decides: before the profile an option must
  // agree with it, after it the option wins. For connection options the order is irrelevant and
  // only the value counts. In the case with two profiles, N sets no mode, so --mode=2 passes it
  // and is refused only when P sets mode 0. The accepted --oraport=1521 equals the default, as the
  // profile gives no Oracle port.
  const std::vector<profile_case> cases = {
      {"the mode before a profile that sets another", {"--mode=2", "P"}, "--mode=2"},
      {"the source before a profile that sets another", {"--src=OPT", "P"}, "--src=OPT"},
      {"--case_sens before a profile that turns it off", {"--case_sens", "P"}, "--case_sens"},
      {"a connection option after the profile", {"P", "--pgport=1"}, "--pgport=1"},
      {"a connection option before the profile", {"--oraclh=opt", "P"}, "--oraclh=opt"},
      {"a password option, never shown", {"P", "--posgsp=secret"}, "--posgsp=..."},
      // A setting the profile leaves out comes from its option: it used to be refused.
      {"a connection option the profile leaves out", {"P", "--posgsu=optuser"}, ""},
      {"the mode before a second profile that sets another", {"--mode=2", "N", "P"}, "--mode=2"},
      {"options after the profile override it", {"P", "--src=OPT", "--mode=2", "--case_sens"}, "", u"OPT",
       conversion_mode::skip_tables, true},
      {"options equal to the profile's before it", {"--src=PSRC", "--mode=0", "P"}, ""},
      {"connection options equal to what stands", {"--posgsh=propg", "P", "--pgport=6543", "--oraport=1521"}, ""},
      {"names the profile leaves out", {"--src=OPT", "--dest=d", "N"}, "", u"OPT"},
  };
  for (const profile_case& c : cases) {
    agent_in_process agent;
    // The gaps are part of the test: there is no Oracle port and no PostgreSQL user. Adding either
    // would change what the cases with --oraport=1521 and --posgsu=optuser prove.
    const std::string connections =
        "[Oracle settings]\r\nhost=prohost\r\nuser=prouser\r\n\r\n"
        "[pgs settings]\r\nhost=propg\r\nport=6543\r\npassword=propass\r\n\r\n";
    // The line case_sens=0 is needed although off is the default: only a flag the profile really
    // sets can conflict with a --case_sens standing before it.
    const std::string full = write(agent.dir(), "p.qel",
                                   "[Generic settings]\r\nsrc=PSRC\r\ndest=pdst\r\nmode=0\r\ncase_sens=0\r\n\r\n" +
                                       connections);
    const std::string nameless = write(agent.dir(), "n.qel", connections);
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      // The placeholders are replaced here because the paths exist only once the agent has its
      // folder, long after the case table is built.
      args.push_back(a == "P" ? "--profile=" + full : a == "N" ? "--profile=" + nameless : a);
    }
    agent.start();
    const auto r = agent.parse(args);
    if (!c.refused.empty()) {
      EXPECT_FALSE(r.returned) << c.name;
      EXPECT_EQ(r.exit_code, -1) << c.name;
      // The kind of message follows from the spelling: a refused option that begins with --o or
      // --p is taken for a connection option. Calling rfind with position 0 tests just the start
      // of the string. A new case for another option with those first letters would need a
      // different test.
      const bool connection = c.refused.rfind("--o", 0) == 0 || c.refused.rfind("--p", 0) == 0;
      // Both messages name the full profile, since that is the one each refused case runs into,
      // even where the nameless one comes first.
      const std::string expected =
          connection ? "The option '" + c.refused + "' is not used beside the settings profile '" + full +
                           "': a connection setting that the profile gives is the profile's. Leave the option out, "
                           "or change the profile.\n"
                     : "The option '" + c.refused + "' comes before the settings profile '" + full +
                           "', which sets the same setting otherwise and would override it. Give the option after "
                           "--profile= to override the profile, or leave it out.\n";
      EXPECT_EQ(agent.err(), expected) << c.name;
      EXPECT_EQ(agent.err().find("secret"), std::string::npos) << c.name;
      // A refused line leaves no settings worth checking; the rest of the loop is for accepted
      // lines.
      continue;
    }
    ASSERT_TRUE(r.returned && r.complete) << c.name << ": " << agent.err() << agent.out();
    brevik_convertor& conv = agent.conv();
    EXPECT_EQ(conv.source_name(), c.source) << c.name;
    EXPECT_EQ(conv.settings.mode, c.mode) << c.name;
    EXPECT_EQ(conv.settings.case_sensitive, c.case_sensitive) << c.name;
    // The profile's connection settings stand; one it does not give keeps the registry's (here its default).
    EXPECT_EQ(conv.oracle_converter_impl::host, u"prohost") << c.name;
    EXPECT_EQ(conv.oracle_converter_impl::user, u"prouser") << c.name;
    EXPECT_EQ(conv.oracle_converter_impl::port, u"1521") << c.name;
    EXPECT_EQ(conv.pgs_converter_impl::host, "propg") << c.name;
    EXPECT_EQ(conv.pgs_converter_impl::port, 6543) << c.name;
    EXPECT_EQ(agent.err(), "") << c.name;
  }
}

// A profile that cannot be used stops the line with an error naming the file (and the line) or the value,
// wherever it stands, before anything is connected; the main's handler reports it (exit code 255).
TEST(command_line, a_profile_that_cannot_be_used_stops_the_line) {
  struct bad_case {
    const char* name;
    std::string bytes;  // the profile's content
    std::string message;  // with <P> for the profile's path
  };
  // One case for each stage that can fail: the form of the file, the mode and a port. The wording
  // for a bad value differs from that of the command line, since it names the profile, and for a
  // port also the key and section, in place of the option.
  const std::vector<bad_case> cases = {
      {"a key line before any section", "src=PSRC\r\n[Generic settings]\r\n",
       "The settings profile '<P>' cannot be read: line 1 comes before any section header ([name])."},
      {"mode 7", "[Generic settings]\r\nmode=7\r\n",
       "Invalid merge/overwrite mode '7' in the settings profile '<P>': the mode is one of 0 to 4."},
      {"a port with trailing text", "[pgs settings]\r\nport=55481abc\r\n",
       "Invalid port number '55481abc' in the settings profile '<P>' (\"port\" of \"pgs settings\"): a port is a "
       "whole number from 1 to 65535."},
  };
  for (const bad_case& c : cases) {
    // Each bad profile is tried as the only one and again after a good one, so that a successful
    // load does not hide the failure of the next.
    for (const bool after_a_good_one : {false, true}) {
      agent_in_process agent;
      const std::string good = write(agent.dir(), "good.qel", "[Generic settings]\r\nskip indexes=1\r\n");
      const std::string bad = write(agent.dir(), "bad.qel", c.bytes);
      std::vector<std::string> args = {"--src=OPT", "--dest=d"};
      if (after_a_good_one) args.push_back("--profile=" + good);
      args.push_back("--profile=" + bad);
      agent.start();
      // The parser is called directly, so that the exception reaches the test and its message and
      // level can be compared.
      test_argv argv(args);
      std::string message = c.message;
      // Replaces the three characters of <P> once. Each message must contain the mark: without it
      // find returns npos, and replace throws out_of_range.
      message.replace(message.find("<P>"), 3, bad);
      try {
        parse_cmd_line(argv.argc(), argv.argv());
        // Reached only when the profile was accepted. Without this line the case would pass, as no
        // check in the handler would run.
        ADD_FAILURE() << c.name << ": accepted";
      } catch (const tk_exception& e) {
        EXPECT_EQ(e.message(), message) << c.name;
        EXPECT_EQ(e.level(), 1) << c.name;
      }
      // The parser itself writes nothing; the text travels in the exception, and reporting it is
      // left to whoever catches it.
      EXPECT_EQ(agent.out() + agent.err(), "") << c.name;
    }
  }
}

TEST(command_line, passwords_never_reach_the_log_and_leave_the_argument_list) {
  // Declared before the agent and so destroyed after it, which keeps the folder of the log in
  // place for as long as the agent may write to it.
  temp_dir logs;
  const std::string log = logs.file("trace.log");
  agent_in_process agent(log);
  agent.start();
  // With the names in front, the Oracle password is parameter 3, the PostgreSQL password 4 and the
  // user 5. Both passwords begin with SECRET, so one search finds either.
  test_argv argv(named({"--oraclp=SECRET-ORA", "--posgsp=SECRET-PG", "--oraclu=scott"}));
  ASSERT_TRUE(parse_cmd_line(argv.argc(), argv.argv()));
  // Must follow the parse, which reads the passwords from these same arguments; blanked earlier,
  // the converter would get the blank as its password.
  scrub_password_arguments(argv.argc(), argv.argv());
  agent.stop();
  const std::string text = read_file_bytes(log);
  // The log still tells that the option was given, and its position. Only the value is held back,
  // which the search for SECRET below checks.
  EXPECT_NE(text.find("parameter #3: --oraclp="), std::string::npos) << text;
  EXPECT_NE(text.find("--oraclu=scott"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  for (int i = 0; i < argv.argc(); ++i) {
    EXPECT_EQ(std::string(argv.argv()[i]).find("SECRET"), std::string::npos) << argv.argv()[i];
  }
  EXPECT_STREQ(argv.argv()[3], "--oraclp=*") << "the blank shows no length";
  EXPECT_STREQ(argv.argv()[4], "--posgsp=*") << "the blank shows no length";
}

// Arguments laid out as the system lays out a program's own: one block, each argument ended by a NUL, all of
// which /proc/<pid>/cmdline shows. Blanking a password in place (as "*****") left its length there; the block
// now holds one text that is the same whatever the passwords' lengths, and none of their bytes.
TEST(command_line, the_argument_block_shows_neither_a_password_nor_its_length) {
  // The arguments are joined by spaces instead of NULs, and an empty password stays empty without
  // a star.
  const std::string expected = "qelagent --src=S --oraclp=* --posgsp= --dest=d";
  // Lengths of 1, 5 and 80 bytes must all lead to the same text. The capital Z occurs in no other
  // argument, so finding the password later can only mean that some of it was left behind.
  for (const std::string& password : {std::string("Z"), std::string("ZZZZZ"), std::string(80, 'Z')}) {
    const std::vector<std::string> arguments = {"qelagent", "--src=S", "--oraclp=" + password, "--posgsp=",
                                                "--dest=d"};
    std::string block;
    for (const std::string& a : arguments) block += a + '\0';
    // The pointers are taken only after the block has its full size, because appending may move
    // the string's storage and leave earlier pointers dangling.
    std::vector<char*> argv;
    std::size_t at = 0;
    for (const std::string& a : arguments) {
      argv.push_back(block.data() + at);
      // Steps over the argument and its NUL: qelagent has 8 characters, so the second argument
      // starts at 9, and with the 7 of --src=S the third starts at 17.
      at += a.size() + 1;
    }
    // The C and C++ standards promise a null pointer after the last argument, and the imitation
    // keeps to that.
    argv.push_back(nullptr);
    scrub_password_arguments(static_cast<int>(arguments.size()), argv.data());

    // What the system shows: the block up to its first NUL when its last byte is not a NUL, else all of it.
    const std::string shown = block.back() != '\0' ? block.substr(0, block.find('\0') + 1) : block;
    // The expected text takes 47 bytes with its NUL. A password of one byte gives a block of just
    // that size, shown whole. One of 80 bytes gives 126, so the last byte must be something other
    // than NUL for the view to stop after 47; otherwise all 126 would show and the length could be
    // worked out.
    EXPECT_EQ(shown, expected + '\0') << "password of " << password.size() << " bytes";
    EXPECT_EQ(block.find(password, block.find("--oraclp=")), std::string::npos) << password;
  }
}

TEST(command_line, values_in_the_locales_code_set_reach_the_log_as_utf8) {
  // Set before the file, the agent and the arguments are made, because all of them depend on the
  // code set, and restored last as the first local declared.
  scoped_ansi_codeset latin1("ISO-8859-1");
  temp_dir dir;
  const std::string log = dir.file("trace.log");
  // The byte EB stands in the file's name and in its content, so both the path and the table names
  // have to be converted.
  const std::string list = write(dir, "Zo\xEB.txt", "Zo\xEB\n");
  agent_in_process agent(log);
  agent.start();
  test_argv argv({"--src=Zo\xEB", "--dest=d\xE9st", "--posgsp=p\xE4ss", "--tab_file=" + list});
  ASSERT_TRUE(parse_cmd_line(argv.argc(), argv.argv()));
  // In ISO-8859-1 the single byte EB is the character U+00EB. Read as UTF-8 it would open a
  // sequence of three bytes that the input does not continue.
  EXPECT_EQ(agent.conv().source_name(), u"Zo\u00EB");
  EXPECT_EQ(agent.conv().selected.tables, std::vector<std::u16string>{u"Zo\u00EB"});
  agent.stop();
  const std::string text = read_file_bytes(log);
  // The same path as the log should show it: U+00EB takes the two bytes C3 AB in UTF-8, where the
  // option held the single byte EB.
  const std::string utf8_list = dir.file("Zo\xC3\xAB.txt");
  // The names are not prefixed here, so --src= is parameter 1. Parameter 3 is the password and is
  // missing from the list on purpose. The last two lines come from the handling of the table list,
  // which has to convert the path as well.
  for (const std::string& line : {std::string("parameter #1: --src=Zo\xC3\xAB"), std::string("parameter #2: --dest=d\xC3\xA9st"),
                                  "parameter #4: --tab_file=" + utf8_list, "got tab_file " + utf8_list,
                                  "process_tab_file(" + utf8_list + ")"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // In correct UTF-8 the letters Zo are followed by C3, so this sequence can only come from text
  // logged without conversion.
  EXPECT_EQ(text.find("Zo\xEB"), std::string::npos) << "a byte of the locale's code set reached the log:\n" << text;
  EXPECT_EQ(text.find("p\xE4ss"), std::string::npos) << text;
}

// The opposite direction to the test above: program text is UTF-8, and the two bytes C3 AB must
// come out as the one byte EB that a terminal in this locale shows correctly.
TEST(command_line, fatal_exit_writes_a_utf8_message_in_the_locales_code_set) {
  scoped_ansi_codeset latin1("ISO-8859-1");
  agent_in_process agent;
  agent.start();
  // Starts at 0 so that the check for -1 also fails if fatal_exit should return without throwing.
  int code = 0;
  try {
    // Inside the test the end of the program arrives as an agent_exit exception carrying the exit
    // code, which lets the test process go on and look at the output.
    fatal_exit("Table 'Zo\xC3\xAB' cannot be read");
  } catch (const agent_exit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, -1);
  // The line end is added by fatal_exit; the message passed to it has none.
  EXPECT_EQ(agent.err(), "Table 'Zo\xEB' cannot be read\n");
  agent.stop();
}
