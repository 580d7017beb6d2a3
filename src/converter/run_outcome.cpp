// The log's last line, said from how a run ended.
#include "converter/run_outcome.h"

#include "toolkit/tk_format.h"
#include "toolkit/tk_strings.h"

namespace {

std::string how_it_ended(const run_outcome& outcome) {
  if (outcome.signal != 0) {
    return tk_format("The run was interrupted by a signal (%d) before its end.", outcome.signal);
  }
  switch (outcome.end) {
    case run_end::completed:
      if (outcome.clean()) return "The run ended whole: every chosen table and query landed.";
      return tk_format(
          "The run ended with errors: %u failed tables, %u failed queries, %u refused rows, %u listed tables "
          "not in the source.",
          outcome.failed_tables, outcome.failed_queries, outcome.failed_rows, outcome.missing_tables);
    case run_end::stopped:
      return "The run was stopped before its end.";
    case run_end::aborted:
      return "The run was aborted before its end.";
    case run_end::failed:
    case run_end::internal_error:
      return "The run was ended by an error.";
    case run_end::not_run:
      break;
  }
  return "The run was ended by an error before it started.";
}

// " Cut short: 'A', 'B'." for a list that is not empty.
void add_names(std::string& line, const char* caption, const std::vector<std::u16string>& names) {
  if (names.empty()) return;
  line += ' ';
  line += caption;
  line += ": ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) line += ", ";
    line += '\'' + tk_to_utf8(names[i]) + '\'';
  }
  line += '.';
}

}  // namespace

std::string run_end_line(const run_outcome& outcome) {
  std::string line = how_it_ended(outcome);
  add_names(line, "Cut short", outcome.cut_short);
  add_names(line, "Appended to a table without a key", outcome.appended);
  add_names(line, "Not converted", outcome.not_converted);
  return line;
}
