// The words of a run's outcome: the log's last line, the lists with their captions, and what an early end left.
#include "converter/run_outcome.h"

#include <algorithm>

#include "toolkit/tk_format.h"
#include "toolkit/tk_strings.h"

namespace {

// A name between single quotes as every message shows it.
std::string quoted_shown(const std::u16string& shown) { return '\'' + tk_to_utf8(shown) + '\''; }
// For a name as the outcome holds it: it is escaped here, then quoted. Names taken from an
// outcome_list are escaped already and go to quoted_shown directly, so that they are not escaped
// twice.
std::string quoted(const std::u16string& name) { return quoted_shown(tk_shown_name(name)); }

// "'A', 'B'".
std::string quoted_names(const std::vector<std::u16string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += ", ";
    text += quoted(names[i]);
  }
  return text;
}

// Looks the name up as the outcome holds it, so callers must pass the raw name and not the shown
// one.
bool is_query(const run_outcome& outcome, const std::u16string& name) {
  return std::find(outcome.queries.begin(), outcome.queries.end(), name) != outcome.queries.end();
}

// "1 failed table", "2 tables cut short", "1 query with errors": `before` the noun and `after` it.
void add_count(std::vector<std::string>& parts, std::size_t count, const char* before, const char* singular,
               const char* plural, const char* after) {
  // A count of zero adds no part, so the line names only what happened. With 2, an empty `before`
  // and " cut short" after it, the part is "2 tables cut short".
  if (count == 0) return;
  parts.push_back(std::to_string(count) + " " + before + (count == 1 ? singular : plural) + after);
}

// The tables and the queries of one list, counted apart.
void add_entry_counts(std::vector<std::string>& parts, const run_outcome& outcome,
                      const std::vector<std::u16string>& names, const char* before, const char* after) {
  // The queries are counted among these same names, so the subtraction below cannot go under zero.
  // Three failed names of which one is a query give "2 failed tables" and "1 failed query".
  const auto queries = static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), [&](const std::u16string& name) { return is_query(outcome, name); }));
  add_count(parts, names.size() - queries, before, "table", "tables", after);
  add_count(parts, queries, before, "query", "queries", after);
}

std::string how_it_ended(const run_outcome& outcome) {
  // Asked before `end`, which is `stopped` after a signal too: the switch would report a plain
  // stop and lose the signal's number.
  if (outcome.signal != 0) {
    return tk_format("The run was interrupted by a signal (%d) before its end.", outcome.signal);
  }
  switch (outcome.end) {
    case run_end::completed: {
      if (outcome.clean()) {
        // A clean outcome can also be one with no entries at all, and that must not be reported as
        // everything having landed.
        if (outcome.entries == 0) return "The run ended with nothing converted: no table or query was chosen.";
        return "The run ended whole: every chosen table and query landed.";
      }
      std::vector<std::string> parts;
      // An entry whose rows were appended may also be in one of the three lists before it, so the
      // parts can count it twice and do not add up to a number of entries. Entries not converted
      // and unfinished tables make the outcome unclean without being counted here; if they are all
      // there is, the line is just "The run ended with errors."
      add_entry_counts(parts, outcome, outcome.failed, "failed ", "");
      add_entry_counts(parts, outcome, outcome.cut_short, "", " cut short");
      add_entry_counts(parts, outcome, outcome.with_errors, "", " with errors");
      add_entry_counts(parts, outcome, outcome.appended, "", " appended where no key could match");
      add_count(parts, outcome.failed_rows, "refused ", "row", "rows", "");
      add_count(parts, outcome.missing_tables, "listed ", "table", "tables", " not in the source");
      std::string line = "The run ended with errors";
      // A colon leads in the first part and commas the others: "The run ended with errors: 1
      // failed table, 3 refused rows."
      for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? ": " : ", ") + parts[i];
      return line + ".";
    }
    case run_end::stopped:
      return "The run was stopped before its end.";
    case run_end::aborted:
      return "The run was aborted before its end.";
    case run_end::failed:
    case run_end::internal_error:
      return "The run was ended by an error.";
    case run_end::not_run:
      // Leaves the switch for the sentence after it, which also keeps a return on every path.
      break;
  }
  return "The run was ended by an error before it started.";
}

}  // namespace

std::vector<outcome_list> outcome_lists(const run_outcome& outcome) {
  std::vector<outcome_list> lists;
  // Takes each list by reference, because the checks below compare its address to tell which of
  // the outcome's lists it is. Passing a copy would lose the details.
  const auto add = [&](const char* caption, const char* meaning, const std::vector<std::u16string>& names) {
    if (names.empty()) return;
    outcome_list list{caption, meaning, {}};
    for (const std::u16string& name : names) {
      std::string detail;
      // Only the entry in which the early end stopped the rows has a row position to tell; others
      // in this list were cut short by errors of their own and get no detail.
      if (&names == &outcome.cut_short && outcome.stopped_rows && outcome.stopped_rows->name == name) {
        detail = rows_stopped_words(*outcome.stopped_rows);
      }
      if (&names == &outcome.not_converted &&
          std::find(outcome.not_in_source.begin(), outcome.not_in_source.end(), name) != outcome.not_in_source.end()) {
        detail = "not in the source";
      }
      // Escaped only now: the comparisons above need the raw name.
      list.entries.push_back(outcome_list::entry{tk_shown_name(name), std::move(detail)});
    }
    lists.push_back(std::move(list));
  };
  // The order of these calls is the order in which the lists are shown.
  add("Failed", "an error came before any row", outcome.failed);
  add("Cut short", "its rows stopped before the end", outcome.cut_short);
  add("With errors", "every row landed or was reported, with errors", outcome.with_errors);
  add("Appended where no key could match", "its rows may now be duplicated", outcome.appended);
  add("Not converted", "", outcome.not_converted);
  return lists;
}

std::string unfinished_words(const unfinished_table& table) {
  std::string words;
  if (table.dropped) words = "dropped and not created again";
  if (table.cut_unmatched) words = "cut short with no key to match its rows";
  // What is missing can come together: a table cut short without a key whose index IX_B was not
  // made gives "cut short with no key to match its rows, without its key or index 'IX_B'". With
  // nothing set the result is empty.
  if (!table.keys_not_made.empty()) {
    if (!words.empty()) words += ", ";
    words += table.keys_not_made.size() == 1 ? "without its key or index " : "without its keys or indexes ";
    words += quoted_names(table.keys_not_made);
  }
  return words;
}

std::string unfinished_sentences(const run_outcome& outcome) {
  std::string text;
  for (const unfinished_table& table : outcome.unfinished) {
    if (!text.empty()) text += ' ';
    const bool query = is_query(outcome, table.name);
    // Gives, for example, "Table 'T1' is dropped and not created again: a run in mode 1 (overwrite
    // existing tables only) for that table completes it."
    text += (query ? "Query " : "Table ") + quoted(table.name) + " is " + unfinished_words(table) +
            ": a run in mode 1 (overwrite existing tables only) for that " + (query ? "query" : "table") +
            " completes it.";
  }
  return text;
}

std::string rerun_words(const run_outcome& outcome) {
  return outcome.mode == conversion_mode::synchronize ? "a run in mode 4 (synchronize)" : "a run in mode 3 (merge)";
}

std::vector<std::u16string> completed_by_rerun(const run_outcome& outcome) {
  std::vector<std::u16string> names;
  for (const std::u16string& name : outcome.cut_short) {
    if (is_query(outcome, name)) continue;  // no key matches a query's rows
    // An unfinished table is already sent to a run in mode 1 by unfinished_sentences; naming it
    // here as well would give two contradicting pieces of advice.
    const bool unfinished = std::any_of(outcome.unfinished.begin(), outcome.unfinished.end(),
                                        [&](const unfinished_table& table) { return table.name == name; });
    if (!unfinished) names.push_back(name);
  }
  return names;
}

std::string rows_stopped_words(const rows_stopped& rows) {
  // Must come first: with nothing handled, the next test would also hold and speak of record #0.
  if (rows.handled == 0) return "no record was written";
  if (rows.refused == 0) return tk_format("the last record written is #%u", rows.handled);
  // From here on at least one record was handled and one refused. 7 handled and 7 refused give
  // "every record up to #7 was refused", while 9 and 2 fall through to the last sentence.
  if (rows.refused >= rows.handled) {
    return rows.handled == 1 ? std::string("record #1 was refused; none was written")
                             : tk_format("every record up to #%u was refused; none was written", rows.handled);
  }
  return tk_format("records #1 to #%u were handled, %u of them refused", rows.handled, rows.refused);
}

std::string entry_left_words(const entry_left& entry) {
  // The words for an untouched table stand unless one of the two other states replaces them.
  const char* left = "which it left untouched";
  if (entry.left == entry_left::state::dropped) left = "which it dropped and did not create again";
  if (entry.left == entry_left::state::created_empty) left = "which it created empty";
  return "on table " + quoted(entry.name) + ", " + left;
}

std::string dropped_database_sentence(const run_outcome& outcome) {
  // The run's end decides, not its errors: a completed run says nothing of the drop, even if
  // single tables failed.
  if (outcome.dropped_database.empty() || outcome.end == run_end::completed) return std::string();
  return "The destination database " + quoted(outcome.dropped_database) +
         (outcome.database_made_again ? " was dropped and created again." : " was dropped and not created again.");
}

std::string run_end_line(const run_outcome& outcome) {
  std::string line = how_it_ended(outcome);
  // Each list that is not empty becomes a sentence such as "Cut short: 'A' (the last record
  // written is #100)." The list's meaning is not written into the log line.
  for (const outcome_list& list : outcome_lists(outcome)) {
    line += ' ' + list.caption + ": ";
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
      if (i != 0) line += ", ";
      line += quoted_shown(list.entries[i].name);
      if (!list.entries[i].detail.empty()) line += " (" + list.entries[i].detail + ")";
    }
    line += '.';
  }
  if (const std::vector<std::u16string> rerun = completed_by_rerun(outcome); !rerun.empty()) {
    std::string words = rerun_words(outcome);
    // The words start with a small "a" for use inside a sentence; here they open one. Both forms
    // of rerun_words begin with that letter, so replacing it is enough.
    words[0] = 'A';
    line += ' ' + words + " completes " + quoted_names(rerun) + '.';
  }
  // The texts from here on come without a leading blank and are empty when there is nothing to
  // say, so the blank is added only with a text.
  if (const std::string unfinished = unfinished_sentences(outcome); !unfinished.empty()) line += ' ' + unfinished;
  if (const std::string dropped = dropped_database_sentence(outcome); !dropped.empty()) line += ' ' + dropped;
  return line;
}
