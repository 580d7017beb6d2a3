// The log's last line said from a run's outcome: every way a run ends, and a signal set by the front end.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "converter/run_outcome.h"

TEST(run_outcome, the_last_line_says_how_the_run_ended) {
  struct case_t {
    const char* name;
    run_outcome outcome;
    std::string line;
  };
  const auto ended = [](run_end end, std::uint32_t tables = 0, std::uint32_t queries = 0, std::uint32_t rows = 0,
                        std::uint32_t missing = 0, int signal = 0) {
    run_outcome o;
    o.end = end;
    o.failed_tables = tables;
    o.failed_queries = queries;
    o.failed_rows = rows;
    o.missing_tables = missing;
    o.signal = signal;
    return o;
  };
  const std::vector<case_t> cases = {
      {"whole", ended(run_end::completed), "The run ended whole: every chosen table and query landed."},
      {"with errors", ended(run_end::completed, 1, 2, 3, 4),
       "The run ended with errors: 1 failed tables, 2 failed queries, 3 refused rows, 4 listed tables not in the "
       "source."},
      {"stopped", ended(run_end::stopped), "The run was stopped before its end."},
      {"interrupted by a signal", ended(run_end::stopped, 0, 0, 5, 0, SIGTERM),
       "The run was interrupted by a signal (" + std::to_string(SIGTERM) + ") before its end."},
      {"aborted", ended(run_end::aborted), "The run was aborted before its end."},
      {"failed", ended(run_end::failed, 0, 0, 2), "The run was ended by an error."},
      {"internal error", ended(run_end::internal_error), "The run was ended by an error."},
      {"never started", ended(run_end::not_run), "The run was ended by an error before it started."},
  };
  for (const case_t& c : cases) EXPECT_EQ(run_end_line(c.outcome), c.line) << c.name;
}

// The line names what did not land whole, in the run's order, whatever the end: the wizard's log has no other
// record of a run closed before its finish page.
TEST(run_outcome, the_last_line_names_the_entries_cut_short_appended_and_not_converted) {
  struct case_t {
    const char* name;
    run_end end;
    std::vector<std::u16string> cut_short, appended, not_converted;
    std::string line;
  };
  const std::vector<case_t> cases = {
      {"cancelled mid-table", run_end::stopped, {u"ORDERS"}, {}, {u"LINES", u"PARTS"},
       "The run was stopped before its end. Cut short: 'ORDERS'. Not converted: 'LINES', 'PARTS'."},
      {"aborted", run_end::aborted, {u"A_NULS"}, {}, {u"B_AFTER"},
       "The run was aborted before its end. Cut short: 'A_NULS'. Not converted: 'B_AFTER'."},
      {"a merge into a table without a key", run_end::completed, {}, {u"LOGBOOK"}, {},
       "The run ended with errors: 0 failed tables, 0 failed queries, 0 refused rows, 0 listed tables not in the "
       "source. Appended to a table without a key: 'LOGBOOK'."},
      {"ended by an error, names as UTF-8", run_end::failed, {u"Bestellung_\u00fc"}, {}, {u"\u0417\u0430\u043a\u0430\u0437"},
       "The run was ended by an error. Cut short: 'Bestellung_\xc3\xbc'. Not converted: "
       "'\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7'."},
  };
  for (const case_t& c : cases) {
    run_outcome o;
    o.end = c.end;
    o.cut_short = c.cut_short;
    o.appended = c.appended;
    o.not_converted = c.not_converted;
    EXPECT_EQ(run_end_line(o), c.line) << c.name;
  }
  run_outcome appended_only;
  appended_only.end = run_end::completed;
  appended_only.appended = {u"LOGBOOK"};
  EXPECT_FALSE(appended_only.clean()) << "rows appended beside the old ones are no clean run";
}
