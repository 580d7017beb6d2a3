// qelagent as a program: refused command lines, missing files, refused logons and unreachable servers end
// with exit code 255 (-1), the message on its stream, and nothing created in PostgreSQL.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pqxx/transaction>

#include "agent/agent_command_line.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/pg_server.h"

namespace {

constexpr int k_failed = 255;

std::vector<std::string> without(std::vector<std::string> args, const std::string& prefix) {
  std::erase_if(args, [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
  return args;
}

std::vector<std::string> with(std::vector<std::string> args, const std::string& prefix, const std::string& value) {
  for (std::string& a : args) {
    if (a.rfind(prefix, 0) == 0) a = prefix + value;
  }
  return args;
}

}  // namespace

class agent_inputs_e2e : public agent_e2e {};

// Command lines that parsing refuses: the message goes to standard error, standard output stays empty. An
// argument that names no option is named before the usage: "--tab_def=no" used to switch the option on (and
// gave empty tables), "--helpme" was "--help", and "--bogus=1" printed the usage alone.
TEST_F(agent_inputs_e2e, refused_command_lines_end_with_their_message_on_standard_error) {
  const std::string usage = agent_usage_text() + "\n";
  const auto unknown = [&](const std::string& argument, const std::string& more = "") {
    return "Unknown argument '" + argument + "'." + more + "\n" + usage;
  };
  const auto mode = [](const std::string& value) {
    return "Invalid merge/overwrite mode '" + value + "' given to --mode=: the mode is one of 0 to 4.\n";
  };
  struct refused_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<std::string> full = args();
  std::string twenty_one;
  for (int i = 0; i < 20; ++i) twenty_one += "Unknown argument '--nope'.\n";
  const std::vector<refused_case> cases = {
      {"no arguments", {}, usage},
      {"--helpme is not --help", {"--helpme"}, unknown("--helpme")},
      {"unknown option", args({"--DEST=x"}), unknown("--DEST=x")},
      {"--bogus=1", args({"--bogus=1"}), unknown("--bogus=1")},
      {"--dest without equals sign", args({"--dest"}), unknown("--dest")},
      {"-mode=2 with one dash", args({"-mode=2"}), unknown("-mode=2")},
      {"--tab_def=no", args({"--tab_def=no"}), unknown("--tab_def=no", " The option --tab_def takes no value.")},
      {"--skip_idx=false", args({"--skip_idx=false"}),
       unknown("--skip_idx=false", " The option --skip_idx takes no value.")},
      {"--silent=no", args({"--silent=no"}), unknown("--silent=no", " The option --silent takes no value.")},
      {"a bare word", args({"convert"}), unknown("convert")},
      {"twenty-one unknown arguments", std::vector<std::string>(21, "--nope"), twenty_one + usage},
      {"--mode=5", args({"--mode=5"}), mode("5")},
      {"--mode=03", args({"--mode=03"}), mode("03")},
      {"--mode= (empty)", args({"--mode="}), mode("")},
      {"--mode= 3", args({"--mode= 3"}), mode(" 3")},
      {"--mode=-1", args({"--mode=-1"}), mode("-1")},
      {"--mode=3x", args({"--mode=3x"}), mode("3x")},
      {"no source", without(full, "--src="), "You should enter source Oracle service name\n"},
      {"no destination", without(full, "--dest="), "You should enter destination PostgreSQL database name\n"},
      {"empty destination", with(full, "--dest=", ""), "You should enter destination PostgreSQL database name\n"},
      {"missing table-list file", args({"--tab_file=/nonexistent/tables.txt"}),
       "Table names file '/nonexistent/tables.txt' does not exist.\nPlease verify the correct path/name was given.\n"},
      // --help answers only a line it understands whole.
      {"--foo before --help", {"--foo", "--help"}, unknown("--foo")},
      {"a terminal's control sequence is escaped", args({"--\x1b]0;owned\x07"}), unknown("--\\x1B]0;owned\\x07")},
      {"silent missing table-list file", args({"--silent", "--tab_file=/nonexistent/tables.txt"}), ""},
  };
  for (const refused_case& c : cases) {
    const process_result r = run(c.arguments);
    EXPECT_EQ(r.exit_code, k_failed) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_FALSE(pg_database_exists(dest())) << c.name;
  }
}

// --help describes this program on standard output and ends with 0: it used to print another program's
// usage (another name, another source database, modes 0 to 3) on standard error and end with 255.
TEST_F(agent_inputs_e2e, help_describes_qelagent_on_standard_output) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"}, args({"--help"})}) {
    const process_result r = run(arguments);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("qelagent v1.5\nUsage: qelagent OPTIONS\n", 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, "--src=...      Oracle service name")) << r.out;
    for (const char* mode : {"0 - overwrite the entire database", "1 - overwrite", "2 - skip existing tables",
                             "3 - merge", "4 - synchronize"}) {
      EXPECT_TRUE(contains(r.out, mode)) << mode;
    }
    EXPECT_TRUE(contains(r.out, "With 'profile' a connection setting the profile gives is the")) << r.out;
    EXPECT_TRUE(contains(r.out, "mode 0 or 1 never takes the\n      remembered destination")) << r.out;
    for (const char* foreign : {"MS SQL", "mssqlh", ".EXE", "ZUNAGENT"}) EXPECT_FALSE(contains(r.out, foreign)) << foreign;
    EXPECT_FALSE(pg_database_exists(dest()));
  }
  // The answer asked for: --silent does not swallow it.
  const process_result silent = run({"--silent", "--help"});
  EXPECT_EQ(silent.exit_code, 0);
  EXPECT_EQ(silent.out, agent_usage_text() + "\n");
  EXPECT_EQ(silent.err, "");
  // A log named before --help ends with what happened.
  const std::string log = write_file("help.log", "");
  EXPECT_EQ(run({"--logfile=" + log, "--help"}).exit_code, 0);
  const std::string text = read_file_bytes(log);
  EXPECT_NE(text.find("The usage was written; nothing was converted.\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ended by an error"), std::string::npos) << text;
}

TEST_F(agent_inputs_e2e, a_table_list_line_of_255_bytes_is_refused_and_one_of_254_is_read) {
  const std::string long_line = write_file("long.txt", "DEPT\r\n" + std::string(255, 'X') + "\r\n");
  process_result r = run(args({"--tab_file=" + long_line}));
  EXPECT_EQ(r.exit_code, k_failed);
  EXPECT_EQ(r.err, table_list_long_line_message(2) + "\n");
  EXPECT_FALSE(pg_database_exists(dest()));

  // 254 bytes fit: the name is read whole, the source lacks it, and the run goes on without it (a listed
  // table that did not land: exit code 1).
  const std::string name(254, 'X');
  const std::string fits = write_file("fits.txt", "DEPT\r\n" + name + "\r\n");
  r = run(args({"--tab_file=" + fits}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "Table '" + name + "' not exists. Table names are case sensitive.\n");
  EXPECT_EQ(pg_tables(dest()), std::vector<std::string>({"dept"}));
}

// Errors raised while the options are read (level 1) are reported as "Error:" on standard output, and on
// standard error as one line, since they end the agent with 255.
TEST_F(agent_inputs_e2e, a_missing_profile_or_log_folder_is_an_error_on_standard_output) {
  struct error_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
  };
  const std::vector<error_case> cases = {
      {"missing profile", args({"--profile=/nonexistent/settings.qel"}),
       "Error:\nProfile does not exist. Please verify the correct path/name was given.\n",
       "Profile does not exist. Please verify the correct path/name was given.\n"},
      {"log file in a missing folder", args({"--logfile=/nonexistent/dir/run.log"}),
       "Error:\nLogfile path does not exist. Please verify the correct path was given.\n",
       "Logfile path does not exist. Please verify the correct path was given.\n"},
      {"missing profile, silent", args({"--silent", "--profile=/nonexistent/settings.qel"}), "", ""},
  };
  for (const error_case& c : cases) {
    const process_result r = run(c.arguments);
    EXPECT_EQ(r.exit_code, k_failed) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_FALSE(pg_database_exists(dest())) << c.name;
  }
}

// PostgreSQL is connected first: when it fails, the Oracle server is never contacted.
TEST_F(agent_inputs_e2e, a_refused_or_unreachable_postgresql_stops_before_oracle) {
  struct pg_case {
    const char* name;
    std::vector<std::string> arguments;
    int port;
    std::string reason;  // libpq's, after "Could not connect to the PostgreSQL server <host>:<port>: "
  };
  const pg_server_address pg = pg_server();
  const std::vector<pg_case> cases = {
      {"wrong password", with(args(), "--posgsp=", pg.password + "x"), pg.port,
       "password authentication failed for user \"" + pg.user + "\""},
      {"unknown user", with(args(), "--posgsu=", "nobody_here"), pg.port,
       "password authentication failed for user \"nobody_here\""},
      {"nothing listens on the port", with(args(), "--pgport=", "1"), 1, "Connection refused"},
  };
  for (const pg_case& c : cases) {
    const process_result r = run(c.arguments);
    EXPECT_EQ(r.exit_code, k_failed) << c.name;
    // No connection was made: none was lost. The server and libpq's reason, on one line.
    const std::string message = "Could not connect to the PostgreSQL server " + pg.host + ":" + std::to_string(c.port) + ": ";
    EXPECT_EQ(r.out.rfind("Connecting to Postgres server...Error:\n" + message, 0), 0u) << c.name << ": " << r.out;
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("Connecting to Oracle"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.find(pg.password), std::string::npos) << c.name << ": the password was shown";
    EXPECT_FALSE(pg_database_exists(dest())) << c.name;
  }
}

// The server refuses the connection for a reason of the role or the database: said as a connection that could
// not be made, with the server's reason, at the start (a connection limit) or when the run opens the destination
// (no CONNECT right on it). Exit code 255, nothing written.
TEST_F(agent_inputs_e2e, a_connection_the_server_refuses_is_said_with_its_reason) {
  const pg_server_address pg = pg_server();
  const std::string message = "Could not connect to the PostgreSQL server " + pg.host + ":" + std::to_string(pg.port) +
                              ": connection to server at \"" + pg.host + "\", port " + std::to_string(pg.port) +
                              " failed: FATAL: ";
  const struct {
    const char* name;
    const char* attributes;
    bool destination_refused;
    std::string out_before;
    std::string reason;
  } cases[] = {
      {"a role over its connection limit", "CONNECTION LIMIT 0", false, "Connecting to Postgres server...Error:\n",
       "too many connections for role"},
      {"a destination the role may not connect to", "", true, "Open Postgres database '" + dest() + "'\nError:\n",
       "permission denied for database \"" + dest() + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pg_scoped_role role(pg_unique_name("e2e_refused"), "refused-pw", c.attributes);
    if (c.destination_refused) {
      pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
      pg_admin_exec("REVOKE CONNECT ON DATABASE \"" + dest() + "\" FROM PUBLIC");
    }
    const process_result r = run(args_as(role, {"--mode=3"}));
    EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.out_before + message)) << r.out;
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("Converting"), std::string::npos) << r.out;
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
  }
}

TEST_F(agent_inputs_e2e, a_refused_oracle_logon_stops_after_postgresql_and_writes_nothing) {
  struct ora_case {
    const char* name;
    std::vector<std::string> arguments;
    env_changes env;
    std::string error;
  };
  const std::vector<ora_case> cases = {
      {"wrong password", with(args(), "--oraclp=", "wrong"), {}, "Invalid user name or password."},
      {"unknown service", with(args(), "--src=", "NOPE"), {},
       "Cannot resolve Oracle service name. Check to verify the correct name was given. "},
      {"wrong port", args({"--oraport=1599"}), {},
       "ORA-12541: no listener. For more information see Troubleshooting article of the product documentation."},
      {"missing Oracle client library", args(), {{"KESTROVA_OCI_LIBRARY", "/nonexistent/libclntsh.so"}},
       "The Oracle client and networking components were not found. These components are supplied by the "
       "Oracle Corporation and are part of the Oracle Instant Client 11.1 (or later) software installation. You "
       "will be unable to use this program until these components have been installed. The Oracle client "
       "library '/nonexistent/libclntsh.so' (nor any of its versions"},
  };
  for (const ora_case& c : cases) {
    const process_result r = run(c.arguments, c.env);
    EXPECT_EQ(r.exit_code, k_failed) << c.name;
    const std::string expected = "Connecting to Postgres server...done\nConnecting to Oracle server...Error:\n";
    EXPECT_EQ(r.out.rfind(expected + c.error, 0), 0u) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.back(), '\n') << c.name;
    // The error ends the agent with 255: standard error has it too, on one line.
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_FALSE(pg_database_exists(dest())) << c.name;
  }
}

// Mode 0 drops an existing destination only after both logons succeeded.
TEST_F(agent_inputs_e2e, a_refused_oracle_logon_leaves_an_existing_destination_in_mode_0) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE keep_me (id int); INSERT INTO keep_me VALUES (1)", dest());
  const process_result r = run(with(args({"--mode=0"}), "--oraclp=", "wrong"));
  EXPECT_EQ(r.exit_code, k_failed);
  EXPECT_EQ(r.out.find("Overwriting"), std::string::npos) << r.out;
  EXPECT_EQ(pg_rows(dest(), "SELECT id FROM keep_me"), std::vector<std::string>({"1"}));
}

// Names fold unless --case_sens: "--dest=" in capitals drops and fills the lower-case database, and the console
// says so by that name (it used to name the capitals, which no database on the server bore).
TEST_F(agent_inputs_e2e, a_destination_in_capitals_is_named_as_the_server_has_it) {
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE keep_me (id int)", dest());
  std::string capitals = dest();
  for (char& ch : capitals) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(capitals, dest());
  const process_result r = run(with(args({"--mode=0", "--tab_file=" + write_file("t.txt", "EMP\n")}), "--dest=", capitals));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Overwriting Postgres database " + dest() + "...done\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Create Postgres database '" + dest() + "'\n")) << r.out;
  EXPECT_FALSE(contains(r.out, capitals)) << r.out;
  EXPECT_FALSE(pg_has_table(dest(), "keep_me"));
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}

// Mode 0 never drops one of the server's own databases: it is refused before any DROP is sent (the server
// refused "postgres" only because the run was connected to it, after the console had said it was overwriting).
TEST_F(agent_inputs_e2e, mode_0_into_a_database_of_the_server_is_refused_before_any_drop) {
  for (const char* name : {"postgres", "template1", "TEMPLATE0"}) {
    std::string effective = name;
    for (char& ch : effective) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const process_result r = run(with(args({"--mode=0"}), "--dest=", name));
    EXPECT_EQ(r.exit_code, k_failed) << name << "\n" << r.out << r.err;
    const std::string message = "Mode 0 (overwrite the entire database) is refused for the PostgreSQL database '" +
                                effective + "': it is one of the server's own databases (postgres, template0, "
                                            "template1), which a conversion never drops. Choose another destination "
                                            "database.";
    EXPECT_EQ(r.out, "Connecting to Postgres server...done\nConnecting to Oracle server...done\nError:\n" + message +
                         "\n")
        << name;
    EXPECT_EQ(r.err, message + "\n") << name;
    EXPECT_TRUE(pg_database_exists(effective)) << name;
  }
}

// A user who may log on but not create or drop the destination: the run cannot start, which is a failure.
TEST_F(agent_inputs_e2e, a_destination_that_cannot_be_made_or_dropped_is_a_failure) {
  const std::string role = pg_unique_name("e2e_role");
  pg_admin_exec("CREATE ROLE \"" + role + "\" LOGIN NOCREATEDB PASSWORD 'role-pw'");
  const std::vector<std::string> as_role = with(with(args(), "--posgsu=", role), "--posgsp=", "role-pw");

  process_result r = run(as_role);
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("Connecting to Postgres server...done\nConnecting to Oracle server...done\n"
                        "Create Postgres database '" + dest() + "'\nError:\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find("Converting"), std::string::npos) << r.out;
  EXPECT_FALSE(pg_database_exists(dest()));

  // Mode 0 over a database the user does not own: the drop is refused and nothing else happens.
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE keep_me (id int); INSERT INTO keep_me VALUES (1)", dest());
  r = run(as_role);
  EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
  EXPECT_NE(r.out.find("Overwriting Postgres database " + dest() + "...Error:\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Converting"), std::string::npos) << r.out;
  EXPECT_EQ(pg_rows(dest(), "SELECT id FROM keep_me"), std::vector<std::string>({"1"}));

  // Silent: the same failure prints nothing and still fails.
  r = run([&] {
    std::vector<std::string> a = as_role;
    a.push_back("--silent");
    return a;
  }());
  EXPECT_EQ(r.exit_code, k_failed);
  EXPECT_EQ(r.out + r.err, "");

  pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
  pg_admin_exec("DROP ROLE \"" + role + "\"");
}

// Mode 0 has dropped the destination, and creating it again fails: refused (the role may drop the database it
// owns but not create one), or cancelled by the role's statement_timeout while another session holds the
// template database. The message says that the database was dropped and which step failed; exit code 255.
TEST_F(agent_inputs_e2e, a_failure_after_mode_0_dropped_the_destination_says_it_was_dropped) {
  const struct {
    const char* name;
    const char* attributes;
    const char* statement_timeout;  // the role's, or none
    std::string reason;
  } cases[] = {
      {"creating refused", "NOCREATEDB", nullptr, "permission denied to create database"},
      {"creating cancelled by statement_timeout", "CREATEDB", "1500ms", "canceling statement due to statement timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pg_scoped_role role(pg_unique_name("e2e_owner"), "owner-pw", c.attributes);
    if (c.statement_timeout != nullptr) {
      pg_admin_exec("ALTER ROLE \"" + role.name() + "\" SET statement_timeout = '" + c.statement_timeout + "'");
    }
    pg_admin_exec("CREATE DATABASE \"" + dest() + "\" OWNER \"" + role.name() + "\"");
    // CREATE DATABASE copies template1 under a lock that a COMMENT on it, uncommitted, keeps it from taking: it
    // waits until the role's statement_timeout cancels it. The drop before it takes no such lock.
    auto holder = pg_admin_connect();
    pqxx::work hold(*holder);
    if (c.statement_timeout != nullptr) hold.exec("COMMENT ON DATABASE template1 IS 'held by a test'");
    const process_result r = run(args_as(role, {"--mode=0", "--tab_file=" + write_file("dept.txt", "DEPT\n")}));
    hold.abort();
    EXPECT_EQ(r.exit_code, k_failed) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Overwriting Postgres database " + dest() + "...done\n")) << r.out;
    EXPECT_EQ(r.err, "The PostgreSQL database '" + dest() + "' was dropped, but creating it again failed: " + c.reason +
                         "\nThe destination database '" + dest() + "' was dropped and not created again.\n");
    EXPECT_FALSE(pg_database_exists(dest()));
  }
}
