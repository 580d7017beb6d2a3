// The console front end with the real error handler: the text of every progress event on its stream,
// silence, and the console decisions per error level (write and go on, or end with -1).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/fixtures/agent_in_process.h"
#include "oracle/ora_exception.h"
#include "toolkit/tk_exception.h"

TEST(console_front_end, progress_events_write_their_lines) {
  struct progress_case {
    progress_kind kind;
    const char16_t* name;
    std::int64_t count;
    std::string out;
    std::string err;
  };
  const std::vector<progress_case> cases = {
      {progress_kind::converting_database, u"ORCL", 3, "Converting database ORCL(3 tables)\n", ""},
      {progress_kind::converting_table, u"EMP", 14, "Converting table 'EMP' (14 records)\n", ""},
      {progress_kind::table_exists_skip, u"EMP", 0, "Table 'EMP' exists, skip it\n\n", ""},
      {progress_kind::table_exists_overwrite, u"EMP", 0, "Table 'EMP' exists, overwrite it\n\n", ""},
      {progress_kind::table_missing, u"emp", 0, "", "Table 'emp' not exists. Table names are case sensitive.\n"},
      {progress_kind::destination_dropping, u"dst", 0, "Overwriting Postgres database dst...", ""},
      {progress_kind::destination_dropped, u"dst", 0, "done\n", ""},
      {progress_kind::destination_opening, u"dst", 0, "Open Postgres database 'dst'\n", ""},
      {progress_kind::destination_creating, u"Dépôt", 0, "Create Postgres database 'Dépôt'\n", ""},
  };
  for (const progress_case& c : cases) {
    for (bool silent : {false, true}) {
      agent_in_process agent;
      agent.start();
      agent.conv().set_silent(silent);
      agent.front().progress(progress_note{c.kind, u"formatted text", c.name, c.count});
      EXPECT_EQ(agent.out(), silent ? "" : c.out) << c.out << c.err << (silent ? " (silent)" : "");
      EXPECT_EQ(agent.err(), silent ? "" : c.err) << c.out << c.err << (silent ? " (silent)" : "");
    }
  }
}

TEST(console_front_end, the_run_is_started_only_by_its_table_count_and_failed_by_a_plain_error) {
  agent_in_process agent;
  agent.start();
  console_front_end& front = agent.front();
  front.progress(progress_note{progress_kind::destination_creating, u"", u"dst", 0});
  EXPECT_FALSE(front.run_started());
  front.progress(progress_note{progress_kind::converting_database, u"", u"SRC", 0});
  EXPECT_TRUE(front.run_started());
  EXPECT_FALSE(front.run_failed());
  agent.conv().set_silent(true);
  front.plain_error("connection lost");
  EXPECT_TRUE(front.run_failed());
  EXPECT_EQ(agent.err(), "");
}

// The handler's console form: level 0 is written (unless quiet) and the caller goes on; level 1 is written
// (unless quiet) and ends the program; level 2 is always written and ends it.
TEST(console_front_end, errors_are_reported_by_level) {
  struct error_case {
    const char* name;
    int level;
    bool quiet;
    std::string context;
    unsigned oracle_number;  // 0: a plain tk_exception with the message below
    std::string out;
    bool ends;
  };
  const char* message = "first line\nsecond line";
  const std::vector<error_case> cases = {
      {"level 0", 0, false, "", 0, "Error:\nfirst line second line\n", false},
      {"level 0 with context", 0, false, "EMP, record #3", 0, "Error:\nEMP, record #3: first line second line\n",
       false},
      {"level 0 quiet", 0, true, "EMP", 0, "", false},
      {"level 0, known Oracle code", 0, false, "", 1017, "Error:\nInvalid user name or password.\n", false},
      {"level 1", 1, false, "", 0, "Error:\nfirst line second line\n", true},
      {"level 1 quiet", 1, true, "", 0, "", true},
      {"level 2", 2, false, "EMP", 0, "Internal error: first line\nsecond line\n", true},
      {"level 2 quiet", 2, true, "", 0, "Internal error: first line\nsecond line\n", true},
  };
  for (const error_case& c : cases) {
    agent_in_process agent;
    agent.start();
    agent.handler().set_quiet(c.quiet);
    agent.handler().set_context(c.context);
    bool ended = false;
    int code = 0;
    try {
      if (c.oracle_number != 0) {
        agent.handler().handle(ora_exception(static_cast<int>(c.oracle_number), u"ORA-01017: invalid"), true);
      } else {
        agent.handler().handle(tk_exception(message, c.level), false);
      }
    } catch (const agent_exit& e) {
      ended = true;
      code = e.code;
    }
    EXPECT_EQ(ended, c.ends) << c.name;
    if (c.ends) {
      EXPECT_EQ(code, -1) << c.name;
    }
    EXPECT_EQ(agent.out(), c.out) << c.name;
    EXPECT_EQ(agent.err(), "") << c.name;
  }
}
