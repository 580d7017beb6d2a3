// The log's last line said from a run's outcome: every way a run ends, and a signal set by the front end; its
// counts and lists in the words the front ends share; where an early end stopped a table's rows and what it left.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "converter/run_outcome.h"

namespace {

// An outcome that ended so, with what `fill` puts in it.
run_outcome ended(run_end end, const std::function<void(run_outcome&)>& fill = {}) {
  // The outcome is built in two steps, common values first and the case's own values over them, so
  // a case spells out just what sets it apart.
  run_outcome o;
  o.end = end;
  // Three chosen entries keep a completed outcome from reading as a run with nothing chosen; the
  // one case that wants that wording sets the number back to 0 in its fill.
  o.entries = 3;
  // The default argument is an empty std::function, and calling one throws std::bad_function_call,
  // hence the test first. Running last and by reference, fill can override anything set above it.
  if (fill) fill(o);
  return o;
}

}  // namespace

// Each case compares the whole sentence, so wording, punctuation, order and singular or plural
// forms are all fixed here. A change to any shared phrase has to be made in every expected line
// that carries it.
TEST(run_outcome, the_last_line_says_how_the_run_ended_and_counts_what_it_names) {
  struct case_t {
    const char* name;
    run_outcome outcome;
    std::string line;
  };
  // Counts belong to the completed runs: the failed case holds two refused rows, yet its expected
  // line is the bare sentence about the error. The completed cases put the counts first and the
  // lists of names after them.
  const std::vector<case_t> cases = {
      {"whole", ended(run_end::completed), "The run ended whole: every chosen table and query landed."},
      {"nothing chosen", ended(run_end::completed, [](run_outcome& o) { o.entries = 0; }),
       "The run ended with nothing converted: no table or query was chosen."},
      {"one of each, singular", ended(run_end::completed,
                                      [](run_outcome& o) {
                                        // One name in each list and 1 in each counter brings out
                                        // every singular form at once. The counts follow a fixed
                                        // order: failed, cut short, with errors, appended, refused
                                        // rows, listed tables not in the source.
                                        o.failed = {u"A"};
                                        o.cut_short = {u"B"};
                                        o.with_errors = {u"C"};
                                        o.appended = {u"D"};
                                        o.failed_rows = 1;
                                        // This number supplies the count of listed tables not in
                                        // the source, while the list below supplies the names. 'E'
                                        // is named under "Not converted" and adds no count of its
                                        // own.
                                        o.missing_tables = 1;
                                        o.not_converted = {u"E"};
                                      }),
       "The run ended with errors: 1 failed table, 1 table cut short, 1 table with errors, 1 table appended "
       "where no key could match, 1 refused row, 1 listed table not in the source. Failed: 'A'. Cut short: 'B'. With errors: "
       "'C'. Appended where no key could match: 'D'. Not converted: 'E'. A run in mode 3 (merge) completes 'B'."},
      {"tables and queries apart, plural", ended(run_end::completed,
                                                 [](run_outcome& o) {
                                                   // An entry counts as a query when its name is in
                                                   // this list; the other lists mix both kinds. So
                                                   // failed {A, Q1} becomes 1 failed table and 1 failed
                                                   // query, and no count is printed for a kind that has
                                                   // none.
                                                   o.queries = {u"Q1", u"Q2", u"Q3", u"Q4"};
                                                   o.failed = {u"A", u"Q1"};
                                                   // The one entry cut short is a query, so the line
                                                   // has no count of tables cut short. It also ends
                                                   // without the sentence about a run in mode 3, which
                                                   // the case before gives for table 'B'.
                                                   o.cut_short = {u"Q4"};
                                                   // Tables and queries alternate on purpose: the
                                                   // counts separate them, 2 and 2, but the names must
                                                   // come out in the order of this list, not grouped by
                                                   // kind.
                                                   o.with_errors = {u"B", u"Q2", u"C", u"Q3"};
                                                   o.failed_rows = 2;
                                                   o.missing_tables = 2;
                                                   o.not_converted = {u"M1", u"M2"};
                                                 }),
       "The run ended with errors: 1 failed table, 1 failed query, 1 query cut short, 2 tables with errors, 2 "
       "queries with errors, 2 refused rows, 2 listed tables not in the source. Failed: 'A', 'Q1'. Cut short: 'Q4'. "
       "With errors: 'B', 'Q2', 'C', 'Q3'. Not converted: 'M1', 'M2'."},
      {"a key not made: with errors, nothing else",
       ended(run_end::completed, [](run_outcome& o) { o.with_errors = {u"LEGACY"}; }),
       "The run ended with errors: 1 table with errors. With errors: 'LEGACY'."},
      {"stopped", ended(run_end::stopped), "The run was stopped before its end."},
      {"interrupted by a signal", ended(run_end::stopped, [](run_outcome& o) { o.signal = SIGTERM; }),
       "The run was interrupted by a signal (" + std::to_string(SIGTERM) + ") before its end."},
      {"aborted", ended(run_end::aborted), "The run was aborted before its end."},
      {"failed", ended(run_end::failed, [](run_outcome& o) { o.failed_rows = 2; }), "The run was ended by an error."},
      {"internal error", ended(run_end::internal_error), "The run was ended by an error."},
      {"never started", ended(run_end::not_run), "The run was ended by an error before it started."},
  };
  // EXPECT_EQ does not end the test, so every case is checked in one go, and the name printed with
  // a failure tells which one broke.
  for (const case_t& c : cases) EXPECT_EQ(run_end_line(c.outcome), c.line) << c.name;
}

// The line names what did not land whole, in the run's order, whatever the end: the wizard's log has no other
// record of a run closed before its finish page. An early end says where it stopped a table's rows and which
// tables only a run in mode 1 completes.
TEST(run_outcome, the_last_line_names_the_entries_and_what_an_early_end_left) {
  struct case_t {
    const char* name;
    run_outcome outcome;
    std::string line;
  };
  const std::vector<case_t> cases = {
      {"cancelled mid-table", ended(run_end::stopped,
                                    [](run_outcome& o) {
                                      o.cut_short = {u"ORDERS"};
                                      // The three values are the table's name, the records handled
                                      // and how many of those were refused. With 100 handled and 0
                                      // refused, the last record written is #100, and the words go
                                      // in parentheses after the matching name.
                                      o.stopped_rows = rows_stopped{u"ORDERS", 100, 0};
                                      o.not_converted = {u"LINES", u"PARTS"};
                                    }),
       "The run was stopped before its end. Cut short: 'ORDERS' (the last record written is #100). Not converted: "
       "'LINES', 'PARTS'. A run in mode 3 (merge) completes 'ORDERS'."},
      {"aborted after an error ended a table", ended(run_end::aborted,
                                                     [](run_outcome& o) {
                                                       // No stopped rows are set here, so 'A_NULS' is named
                                                       // without parentheses: the place where the rows
                                                       // stopped is left out rather than guessed.
                                                       o.cut_short = {u"A_NULS"};
                                                       o.not_converted = {u"B_AFTER"};
                                                     }),
       "The run was aborted before its end. Cut short: 'A_NULS'. Not converted: 'B_AFTER'. A run in mode 3 (merge) "
       "completes 'A_NULS'."},
      {"a merge into a table without a key", ended(run_end::completed, [](run_outcome& o) { o.appended = {u"LOGBOOK"}; }),
       "The run ended with errors: 1 table appended where no key could match. Appended where no key could match: 'LOGBOOK'."},
      {"a table dropped and not made again", ended(run_end::stopped,
                                                   [](run_outcome& o) {
                                                     o.signal = SIGTERM;
                                                     o.not_converted = {u"B_BIG"};
                                                     // The true marks the table as dropped and not made
                                                     // again, with no missing keys to list. The same name
                                                     // stays under "Not converted", so it appears twice,
                                                     // the second time with the mode that completes it.
                                                     o.unfinished = {unfinished_table{u"B_BIG", true, {}}};
                                                   }),
       "The run was interrupted by a signal (" + std::to_string(SIGTERM) +
           ") before its end. Not converted: 'B_BIG'. Table 'B_BIG' is dropped and not created again: a run in "
           "mode 1 (overwrite existing tables only) for that table completes it."},
      {"keys not made, one and two", ended(run_end::stopped,
                                           [](run_outcome& o) {
                                             o.cut_short = {u"A"};
                                             // Zero records handled has words of its own, so the
                                             // line never speaks of a record #0.
                                             o.stopped_rows = rows_stopped{u"A", 0, 0};
                                             // Two missing names give "keys or indexes" and one
                                             // gives "key or index". Being listed here also takes
                                             // 'A' out of the merge advice, although it is cut
                                             // short: each table gets one way to be completed.
                                             o.unfinished = {unfinished_table{u"A", false, {u"PK_A", u"IX_A"}},
                                                             unfinished_table{u"B", false, {u"IX_B"}}};
                                           }),
       "The run was stopped before its end. Cut short: 'A' (no record was written). Table 'A' is without its keys "
       "or indexes 'PK_A', 'IX_A': a run in mode 1 (overwrite existing tables only) for that table completes it. Table "
       "'B' is without its key or index 'IX_B': a run in mode 1 (overwrite existing tables only) for that table "
       "completes it."},
      // What completes a table cut short: a synchronize after a synchronize (a merge would keep the old values of
      // the rows not reached); a run in mode 1 alone where no key matches the rows that landed (a merge would
      // append them again) or where the table lacks a key or index (a merge never makes one).
      {"cut short in a synchronize", ended(run_end::stopped,
                                           [](run_outcome& o) {
                                             // The advice follows the mode of the run that was cut
                                             // short: with synchronize set, the line points to
                                             // mode 4, where the cases that leave the mode alone
                                             // point to mode 3.
                                             o.mode = conversion_mode::synchronize;
                                             o.cut_short = {u"PRICES"};
                                             o.stopped_rows = rows_stopped{u"PRICES", 40, 0};
                                           }),
       "The run was stopped before its end. Cut short: 'PRICES' (the last record written is #40). A run in mode 4 "
       "(synchronize) completes 'PRICES'."},
      {"cut short without a key, a query, and without its keys", ended(run_end::completed,
                                                       [](run_outcome& o) {
                                                         o.mode = conversion_mode::merge;
                                                         o.queries = {u"Q"};
                                                         // Four entries are cut short and 'Q' is a query,
                                                         // which gives 3 tables and 1 query. 'KEYED' alone
                                                         // has no entry in the unfinished list below, so it
                                                         // alone is offered the merge.
                                                         o.cut_short = {u"LOGBOOK", u"Q", u"FULL", u"KEYED"};
                                                         // The fourth value, true for 'LOGBOOK' and 'Q', says
                                                         // that no key matches the rows that landed. These
                                                         // sentences come after the merge advice, in the
                                                         // order of this list, and say "that query" for 'Q'.
                                                         o.unfinished = {
                                                             unfinished_table{u"LOGBOOK", false, {}, true},
                                                             unfinished_table{u"Q", false, {}, true},
                                                             unfinished_table{u"FULL", false, {u"PK_FULL"}}};
                                                       }),
       "The run ended with errors: 3 tables cut short, 1 query cut short. Cut short: 'LOGBOOK', 'Q', 'FULL', "
       "'KEYED'. A run in mode 3 (merge) completes 'KEYED'. Table 'LOGBOOK' is cut short with no key to match its "
       "rows: a run in mode 1 (overwrite existing tables only) for that table completes it. Query 'Q' is cut short "
       "with no key to match its rows: a run in mode 1 (overwrite existing tables only) for that query completes it. "
       "Table 'FULL' is without its key or index 'PK_FULL': a run in mode 1 (overwrite existing tables only) for "
       "that table completes it."},
      {"ended by an error, names as UTF-8", ended(run_end::failed,
                                                  [](run_outcome& o) {
                                                    // Names are held as UTF-16 and the line is UTF-8:
                                                    // the last letter here is one unit in the name and
                                                    // the two bytes C3 BC in the line.
                                                    o.cut_short = {u"Bestellung_\u00fc"};
                                                    // Five Cyrillic letters, each two bytes in UTF-8, so
                                                    // a conversion that cut units down to single bytes
                                                    // would fail here.
                                                    o.not_converted = {u"\u0417\u0430\u043a\u0430\u0437"};
                                                  }),
       "The run was ended by an error. Cut short: 'Bestellung_\xc3\xbc'. Not converted: "
       "'\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7'. A run in mode 3 (merge) completes 'Bestellung_\xc3\xbc'."},
      // A name cannot begin a line of its own, here or in the words it shares with the wizard.
      {"names holding control characters", ended(run_end::stopped,
                                                 [](run_outcome& o) {
                                                   o.cut_short = {u"A\nB"};
                                                   // The raw name is given in both places, so the
                                                   // stopped rows still find their entry, and the
                                                   // escaped form appears in the finished text. The
                                                   // newline becomes two characters, a backslash and an
                                                   // n.
                                                   o.stopped_rows = rows_stopped{u"A\nB", 5, 0};
                                                   o.not_converted = {u"C\r"};
                                                   // Dropped and missing an index at once: both facts
                                                   // share one sentence and one piece of advice. The
                                                   // escape character has no short form, so it is
                                                   // written as \x1B.
                                                   o.unfinished = {unfinished_table{u"D\tE", true, {u"IX\x1B"}}};
                                                 }),
       "The run was stopped before its end. Cut short: 'A\\nB' (the last record written is #5). Not converted: "
       "'C\\r'. A run in mode 3 (merge) completes 'A\\nB'. Table 'D\\tE' is dropped and not created again, without its key or index 'IX\\x1B': a run in mode 1 "
       "(overwrite existing tables only) for that table completes it."},
  };
  for (const case_t& c : cases) EXPECT_EQ(run_end_line(c.outcome), c.line) << c.name;

  // Nothing failed and the end is completed, so the appended list by itself must be enough to make
  // clean() false.
  EXPECT_FALSE(ended(run_end::completed, [](run_outcome& o) { o.appended = {u"LOGBOOK"}; }).clean())
      << "rows appended beside the old ones are no clean run";
  // Likewise for errors alone, such as a key that could not be made, with no row refused and no
  // table cut short.
  EXPECT_FALSE(ended(run_end::completed, [](run_outcome& o) { o.with_errors = {u"LEGACY"}; }).clean());
}

// Where the rows stopped counts the rows that landed: refused rows are said as refused, never as written.
TEST(run_outcome, where_the_rows_stopped_says_refused_rows_as_refused) {
  struct case_t {
    std::uint32_t handled, refused;
    std::string words;
  };
  // The words depend on how the two numbers compare. None refused: the last record written is the
  // number handled. All refused: none was written, with a separate singular for 1 of 1. In
  // between, as with 9 and 2, seven rows landed but it is not known which, so no record is called
  // the last one written.
  const std::vector<case_t> cases = {
      {0, 0, "no record was written"},
      {100, 0, "the last record written is #100"},
      {1, 1, "record #1 was refused; none was written"},
      {38179, 38179, "every record up to #38179 was refused; none was written"},
      {9, 2, "records #1 to #9 were handled, 2 of them refused"},
  };
  for (const case_t& c : cases) {
    // The table's name is fixed because it has no part in these words; the caller puts them beside
    // the name.
    EXPECT_EQ(rows_stopped_words(rows_stopped{u"T", c.handled, c.refused}), c.words) << c.handled << "/" << c.refused;
  }
}

// The finish page and the log share the lists: captions in one order, what each means, and the detail of the
// table whose rows an early end stopped.
TEST(run_outcome, the_lists_carry_captions_meanings_and_details_in_one_order) {
  // The lists are filled in the reverse of the expected order, so the order checked below has to
  // come from outcome_lists and not from the order of assignment.
  const run_outcome o = ended(run_end::aborted, [](run_outcome& out) {
    out.not_converted = {u"E"};
    out.appended = {u"D"};
    out.with_errors = {u"C"};
    out.cut_short = {u"B", u"B2"};
    // The stopped rows name the second of the two tables cut short, which shows that the detail is
    // matched by name: 'B' must stay without one.
    out.stopped_rows = rows_stopped{u"B2", 7, 0};
    out.failed = {u"A"};
  });
  // Everything is flattened into one string, a line per list, so a single comparison covers
  // captions, meanings, entries, details and their order.
  std::string seen;
  for (const outcome_list& list : outcome_lists(o)) {
    seen += list.caption + " (" + list.meaning + "):";
    for (const outcome_list::entry& entry : list.entries) {
      // This narrows each UTF-16 unit to one char, which is right for ASCII names such as these
      // and would garble others.
      seen += " " + std::string(entry.name.begin(), entry.name.end());
      if (!entry.detail.empty()) seen += " [" + entry.detail + "]";
    }
    seen += "\n";
  }
  // "Not converted" has an empty meaning, which leaves the bare parentheses in its line; code that
  // shows these lists must allow for that.
  EXPECT_EQ(seen,
            "Failed (an error came before any row): A\n"
            "Cut short (its rows stopped before the end): B B2 [the last record written is #7]\n"
            "With errors (every row landed or was reported, with errors): C\n"
            "Appended where no key could match (its rows may now be duplicated): D\n"
            "Not converted (): E\n");
}

// The lists show each name escaped, and the entry whose rows stopped keeps its detail.
TEST(run_outcome, the_lists_show_names_with_control_characters_escaped) {
  const run_outcome o = ended(run_end::stopped, [](run_outcome& out) {
    out.cut_short = {u"B\nC"};
    out.stopped_rows = rows_stopped{u"B\nC", 7, 0};
    // U+2028 is the Unicode line separator: outside ASCII, but it can break a line just as a
    // newline does, so it has to be escaped too.
    out.not_converted = {u"D\u2028"};
  });
  const std::vector<outcome_list> lists = outcome_lists(o);
  // Two lists are filled and two come back, so empty lists are left out and positions shift with
  // the content. ASSERT ends the test here on a wrong size, before the indexing below could read
  // past the end.
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].entries.size(), 1u);
  EXPECT_EQ(lists[0].entries[0].name, u"B\\nC");
  // The detail survives the escaping of the name, so the match between the stopped rows and their
  // entry must not compare an escaped name with a raw one.
  EXPECT_EQ(lists[0].entries[0].detail, "the last record written is #7");
  ASSERT_EQ(lists[1].entries.size(), 1u);
  EXPECT_EQ(lists[1].entries[0].name, u"D\\u2028");
}
