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
