// qelagent as a program: whole runs from ocisim into the real PostgreSQL in each mode, with a table-list
// file, a profile and the option flags; what the console shows and what lands in PostgreSQL.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/console_front_end.h"
#include "converter/brevik_convertor.h"
#include "e2e/fixtures/e2e_world.h"
#include "support/pg_server.h"
#include "support/test_env.h"

namespace {

using rows = std::vector<std::string>;

}  // namespace

class agent_runs_e2e : public agent_e2e {
 protected:
  std::string tables_file() const { return write_file("tables.txt", "DEPT\nEMP\n"); }
};

// Every table of the source, in name order; a table whose rows cannot be read ends with its name in the
// message (also on standard error, one line) and the run goes on, to exit code 1.
TEST_F(agent_runs_e2e, without_a_selection_every_source_table_is_converted) {
  const process_result r = run(args());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("BADROW: ", 0), 0u) << r.err;
  EXPECT_TRUE(contains(r.err, "ORA-01555")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const std::string head = "Connecting to Postgres server...done\nConnecting to Oracle server...done\n"
                           "Create Postgres database '" + dest() + "'\nConverting database SRC(3 tables)\n"
                           "Converting table 'BADROW' (5 records)\nError:\nBADROW: ";
  EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  EXPECT_TRUE(contains(r.out, "ORA-01555")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nConverting table 'DEPT' (2 records)\nConverting table 'EMP' (4 records)\n")) << r.out;

  EXPECT_EQ(pg_tables(dest()), rows({"badrow", "dept", "emp"}));
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
  EXPECT_EQ(pg_rows(dest(), "SELECT id FROM badrow ORDER BY id"), rows({"1", "2"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT sal::text || '|' || coalesce(hiredate::date::text, 'NULL') FROM emp ORDER BY empno"),
            rows({"800.00|1980-12-17", "1600.50|1981-02-20", "1250.00|1981-02-22", "2975.00|NULL"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT dname FROM dept ORDER BY deptno"), rows({"ACCOUNTING", "RESEARCH"}));
  // Keys and indexes come along; no run step creates foreign keys.
  EXPECT_EQ(pg_indexes(dest(), "emp").size(), 2u);
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM information_schema.table_constraints "
                            "WHERE constraint_type = 'FOREIGN KEY'"),
            rows({"0"}));
}

// Each mode against a destination that a first run made and that was changed afterwards: EMP 7369
// renamed, 7566 deleted, 9999 added, DEPT dropped, an unrelated table JUNK added.
TEST_F(agent_runs_e2e, each_mode_treats_an_existing_destination_as_it_should) {
  struct mode_case {
    const char* mode;
    std::string exists_line;  // what the console says about EMP
    rows emp;
    bool junk_stays;
  };
  const std::vector<mode_case> cases = {
      {"0", "", k_source_emp, false},
      {"1", "Table 'EMP' exists, overwrite it\n\n", k_source_emp, true},
      {"2", "Table 'EMP' exists, skip it\n\n", {"7369:CHANGED", "7499:ALLEN", "7521:WARD", "9999:EXTRA"}, true},
      {"3", "", {"7369:CHANGED", "7499:ALLEN", "7521:WARD", "7566:JONES", "9999:EXTRA"}, true},
      {"4", "", {"7369:SMITH", "7499:ALLEN", "7521:WARD", "7566:JONES", "9999:EXTRA"}, true},
  };
  const std::string list = tables_file();
  for (const mode_case& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    process_result r = run(args({"--tab_file=" + list}));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    pg_admin_exec("UPDATE emp SET ename = 'CHANGED' WHERE empno = 7369; DELETE FROM emp WHERE empno = 7566; "
                  "INSERT INTO emp (empno, ename) VALUES (9999, 'EXTRA'); DROP TABLE dept; "
                  "CREATE TABLE junk (id int)",
                  dest());

    r = run(args({"--tab_file=" + list, std::string("--mode=") + c.mode}));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(contains(r.out, "Error:")) << r.out;
    const std::string prepare = std::string(c.mode) == "0"
                                    ? "Overwriting Postgres database " + dest() + "...done\nCreate Postgres database '" +
                                          dest() + "'\n"
                                    : "Open Postgres database '" + dest() + "'\n";
    EXPECT_TRUE(contains(r.out, "Connecting to Oracle server...done\n" + prepare + "Converting database SRC(2 tables)\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Converting table 'DEPT' (2 records)\nConverting table 'EMP' (4 records)\n" +
                                    c.exists_line))
        << r.out;
    if (c.exists_line.empty()) {
      EXPECT_FALSE(contains(r.out, "exists,")) << r.out;
    }
    EXPECT_EQ(emp_rows(dest()), c.emp);
    EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM dept"), rows({"2"}));
    const rows tables = pg_tables(dest());
    EXPECT_EQ(std::find(tables.begin(), tables.end(), "junk") != tables.end(), c.junk_stays);
  }
}

// A table-list file in UTF-8 with a byte-order mark and CR LF line ends: names must match exactly.
TEST_F(agent_runs_e2e, a_table_list_file_chooses_the_tables_and_names_the_missing_ones) {
  const std::string list = write_file("tables.txt", "\xEF\xBB\xBF" "EMP\r\n\r\nemp\r\nNOPE");
  const process_result r = run(args({"--tab_file=" + list}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;  // listed tables that did not land
  EXPECT_EQ(r.err,
            "Table 'NOPE' not exists. Table names are case sensitive.\n"
            "Table 'emp' not exists. Table names are case sensitive.\n");
  EXPECT_TRUE(contains(r.out, "Converting database SRC(3 tables)\nConverting table 'EMP' (4 records)\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "DEPT")) << r.out;
  EXPECT_EQ(pg_tables(dest()), rows({"emp"}));
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
}

TEST_F(agent_runs_e2e, option_flags_shape_what_lands) {
  struct flag_case {
    const char* name;
    std::string flag;
    rows tables;
    rows emp;
    std::size_t emp_indexes;
  };
  const std::vector<flag_case> cases = {
      {"--tab_def", "--tab_def", {"dept", "emp"}, {}, 2},
      {"--skip_idx", "--skip_idx", {"dept", "emp"}, k_source_emp, 0},
      {"--case_sens", "--case_sens", {"DEPT", "EMP"}, {}, 2},
  };
  const std::string list = tables_file();
  for (const flag_case& c : cases) {
    SCOPED_TRACE(c.name);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    const process_result r = run(args({"--tab_file=" + list, c.flag}));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pg_tables(dest()), c.tables);
    const std::string emp = c.tables[1];
    if (emp == "emp") {
      EXPECT_EQ(emp_rows(dest()), c.emp);
    }
    EXPECT_EQ(pg_indexes(dest(), emp).size(), c.emp_indexes);
  }
  // Case-sensitive names keep their case in PostgreSQL, rows included.
  EXPECT_EQ(pg_rows(dest(), "SELECT \"EMPNO\" || ':' || \"ENAME\" FROM \"EMP\" ORDER BY 1"), k_source_emp);
}

TEST_F(agent_runs_e2e, silent_prints_nothing_even_when_a_table_fails) {
  const process_result r = run(args({"--silent"}));
  EXPECT_EQ(r.exit_code, 1) << "silent, but the exit code still tells";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(emp_rows(dest()), k_source_emp);
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM badrow"), rows({"2"}));
}

// The log file keeps progress and errors, CR LF line ends, and never a password.
TEST_F(agent_runs_e2e, the_log_file_records_the_run_without_passwords) {
  const std::string log = write_file("run.log", "left over from an earlier run\r\n");
  const process_result r = run(args({"--logfile=" + log}));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;  // BADROW
  const std::string text = read_file_bytes(log);
  EXPECT_FALSE(contains(text, "left over")) << text;
  EXPECT_TRUE(contains(text, "Converting database 'SRC' (3 tables)\n\r\n")) << text;
  EXPECT_TRUE(contains(text, "Connecting to Oracle data source '//localhost:1521/SRC'\r\n")) << text;
  EXPECT_TRUE(contains(text, "Error:\nBADROW: ")) << text;
  EXPECT_FALSE(contains(text, "tiger")) << text;
  EXPECT_FALSE(contains(text, pg_server().password)) << text;
}

// A profile gives the connection settings (a connection option beside it is refused, see the bad inputs), and
// its selection brings a table and a named query.
TEST_F(agent_runs_e2e, a_profile_supplies_connections_selection_and_queries) {
  const pg_server_address pg = pg_server();
  const std::string profile = write_file(
      "settings.qel",
      "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() +
          "\r\nmode=0\r\n\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n\r\n"
          "[Selected Tables]\r\nDEPT\r\nHIGH_SAL=SELECT EMPNO, ENAME FROM EMP WHERE SAL > 1500\r\n\r\n"
          "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" + pg.password +
          "\r\nport=" + std::to_string(pg.port) + "\r\n\r\n");
  const process_result r = run({"--profile=" + profile});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(r.out, "Converting database SRC(1 table)\n")) << r.out;
  EXPECT_EQ(pg_tables(dest()), rows({"dept", "high_sal"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT empno || ':' || ename FROM high_sal ORDER BY empno"),
            rows({"7499:ALLEN", "7566:JONES"}));
}

// A profile's query may end in ';' (dropped before it is sent); one that would lock the rows it reads is
// refused with its reason and never reaches the source, and the run goes on to exit code 1.
TEST_F(agent_runs_e2e, a_profile_query_may_end_in_a_semicolon_and_one_for_update_is_refused) {
  const pg_server_address pg = pg_server();
  const std::string profile = write_file(
      "queries.qel",
      "[Generic settings]\r\nsrc=SRC\r\ndest=" + dest() +
          "\r\nmode=0\r\n\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n\r\n"
          "[Selected Tables]\r\nHIGH_SAL=SELECT EMPNO, ENAME FROM EMP WHERE SAL > 1500;\r\n"
          "LOCKING=SELECT EMPNO FROM EMP FOR UPDATE\r\n\r\n"
          "[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user + "\r\npassword=" + pg.password +
          "\r\nport=" + std::to_string(pg.port) + "\r\n\r\n");
  const process_result r = run({"--profile=" + profile});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "LOCKING: The query locks the rows it selects (FOR UPDATE); it was not run.\n") << r.err;
  EXPECT_TRUE(contains(r.out, "The query locks the rows it selects (FOR UPDATE); it was not run.")) << r.out;
  EXPECT_EQ(pg_tables(dest()), rows({"high_sal"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT empno || ':' || ename FROM high_sal ORDER BY empno"),
            rows({"7499:ALLEN", "7566:JONES"}));
}

// The wizard's remembered settings give the names and the flags, but not the connections nor case sensitivity;
// each one taken is said at the start, a remembered destination is never dropped or overwritten unasked, a
// remembered "definitions only" is said in the log's last line, and the agent never writes them back.
TEST_F(agent_runs_e2e, remembered_settings_are_said_and_never_destroy) {
  const std::string config = settings_dir() + "/config";
  {
    scoped_env xdg("XDG_CONFIG_HOME", config.c_str());
    console_front_end front;  // the agent's policy, as the program has it
    brevik_convertor last;
    last.set_source_name(u"SRC");
    last.set_destination_name(std::u16string(dest().begin(), dest().end()));
    last.keep_logfile_name(settings_dir() + "/remembered.log");
    last.settings.case_sensitive = true;
    last.settings.only_definitions = true;
    last.store_oracle_settings(u"elsewhere", u"nobody", u"nothing", u"1599");
    last.store_pgs_settings("elsewhere", "nobody", "nothing", 1);
    ASSERT_TRUE(last.serialize(true));
  }
  const std::string registry = config + "/kestrova/registry";
  const std::string before = read_file_bytes(registry);
  ASSERT_FALSE(before.empty());

  // Without arguments the usage is printed even so.
  process_result r = run({});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err.rfind("qelagent v1.5\n", 0), 0u) << r.err;

  const pg_server_address pg = pg_server();
  const std::vector<std::string> connection = {"--posgsh=" + pg.host, "--pgport=" + std::to_string(pg.port),
                                               "--posgsu=" + pg.user, "--posgsp=" + pg.password, "--oraclu=SCOTT",
                                               "--oraclp=tiger"};
  const auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), connection.begin(), connection.end());
    return extra;
  };
  const std::string said = "Remembered setting taken (from the wizard's last session): ";
  const std::string said_source = said + "source Oracle service 'SRC' (give --src= to choose another).\n";
  const std::string said_dest =
      said + "destination PostgreSQL database '" + dest() + "' (give --dest= to choose another).\n";
  const std::string said_definitions = said + "definitions only (tables are made, no row is copied).\n";

  // Mode 0 or 1 would drop or overwrite a database nobody named this time: refused before anything connects.
  pg_admin_exec("CREATE DATABASE \"" + dest() + "\"");
  pg_admin_exec("CREATE TABLE keep_me (id integer); INSERT INTO keep_me VALUES (42)", dest());
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    const std::vector<std::string> arguments =
        std::string(mode) == "0" ? with({}) : with({"--mode=1", "--tab_file=" + write_file("t.txt", "keep_me\n")});
    r = run(arguments);
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Mode " + std::string(mode) + " drops or overwrites, and no destination was given: "
                                "the PostgreSQL database '" + dest() + "' is only the one remembered from the "
                                "wizard's last session, which a run never drops or overwrites unasked. Give the "
                                "destination with --dest= (or in a settings profile's \"dest\").\n"))
        << r.err;
    EXPECT_FALSE(contains(r.out, "Connecting")) << r.out;
    EXPECT_EQ(pg_rows(dest(), "SELECT id FROM keep_me"), rows({"42"}));
  }
  EXPECT_FALSE(std::filesystem::exists(settings_dir() + "/remembered.log")) << "the remembered log never starts";

  // Mode 2 takes the remembered destination and says so; the remembered "definitions only" is said at the
  // start and in the log's last line.
  const std::string log = settings_dir() + "/run.log";
  r = run(with({"--mode=2", "--logfile=" + log}));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind(said_source + said_dest + said_definitions + "Connecting to Postgres server", 0), 0u) << r.out;
  EXPECT_EQ(pg_tables(dest()), rows({"badrow", "dept", "emp", "keep_me"}));
  EXPECT_EQ(pg_rows(dest(), "SELECT count(*) FROM emp"), rows({"0"}));
  const std::string logged = read_file_bytes(log);
  EXPECT_TRUE(contains(logged, said_definitions.substr(0, said_definitions.size() - 1))) << logged;
  const std::string last_line_end = "; definitions only: no row was copied.\r\n";
  EXPECT_TRUE(logged.size() > last_line_end.size() &&
              logged.compare(logged.size() - last_line_end.size(), last_line_end.size(), last_line_end) == 0)
      << logged;
  EXPECT_FALSE(std::filesystem::exists(settings_dir() + "/remembered.log")) << "the remembered log never starts";

  // A destination given: mode 0 drops it as asked, and the remembered flag is still said.
  r = run(with({"--dest=" + dest()}));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind(said_source + said_definitions + "Connecting", 0), 0u) << r.out;
  EXPECT_EQ(pg_tables(dest()), rows({"badrow", "dept", "emp"}));
  EXPECT_EQ(read_file_bytes(registry), before);
}

// A profile may make names case-sensitive; the registry may not.
TEST_F(agent_runs_e2e, a_profile_can_make_names_case_sensitive) {
  const pg_server_address pg = pg_server();
  const std::string profile = write_file(
      "case.qel", "[Generic settings]\r\ncase_sens=1\r\n\r\n[Oracle settings]\r\nuser=SCOTT\r\npassword=tiger\r\n\r\n"
                  "[Selected Tables]\r\nDEPT\r\n\r\n[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user +
                  "\r\npassword=" + pg.password + "\r\nport=" + std::to_string(pg.port) + "\r\n\r\n");
  const process_result r = run(args({"--profile=" + profile}));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(pg_tables(dest()), rows({"DEPT"}));
}

// Merge and synchronize over an existing table: a row whose key is already there is skipped (merge) or
// updated (synchronize) without a word; any other refusal (here a CHECK) is reported with the table and
// record number, as in the other modes.
TEST_F(agent_runs_e2e, merge_and_synchronize_report_every_refusal_but_a_key_already_there) {
  const std::string list = tables_file();
  for (const char* mode : {"3", "4"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    pg_admin_exec("DROP DATABASE IF EXISTS \"" + dest() + "\" WITH (FORCE)");
    process_result r = run(args({"--tab_file=" + list}));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    pg_admin_exec("DELETE FROM emp WHERE empno = 7521; ALTER TABLE emp ADD CONSTRAINT no_ward CHECK (ename <> 'WARD'); "
                  "UPDATE emp SET ename = 'CHANGED' WHERE empno = 7369",
                  dest());

    r = run(args({"--tab_file=" + list, std::string("--mode=") + mode}));
    EXPECT_EQ(r.exit_code, 1) << "a refused row makes the run's end an error: " << r.out << r.err;
    EXPECT_EQ(r.err.rfind("EMP, record #3: ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.out, "Error:\nEMP, record #3: ")) << r.out;
    std::size_t reports = 0;
    for (std::size_t at = r.out.find("record #"); at != std::string::npos; at = r.out.find("record #", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, 1u) << "only the CHECK refusal is reported: " << r.out;
    EXPECT_EQ(emp_rows(dest()), std::string(mode) == "3"
                                    ? rows({"7369:CHANGED", "7499:ALLEN", "7566:JONES"})
                                    : rows({"7369:SMITH", "7499:ALLEN", "7566:JONES"}));
  }
}
