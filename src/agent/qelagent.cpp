// The agent's program body: the objects of a run in their order, the steps of a run and the exit code.
#include "agent/qelagent.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_command_line.h"
#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "converter/run_outcome.h"
#include "platform/stop_signals.h"
#include "postgres/pgs_engine.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

int agent_exit_code(const run_outcome& outcome) {
  if (outcome.end != run_end::completed) return -1;
  return outcome.clean() ? 0 : 1;
}

namespace {

// What a second stop signal says on standard error and in the log before the agent ends at once: the set of
// rows in flight is rolled back by the server.
constexpr const char* k_second_signal_line =
    "A second stop signal ended the agent at once: the rows not yet committed were not written.";

// What a second stop signal says while the run is on `table`: its rows, or the keys and indexes made after them
// (`keys`), which the signal leaves missing when it comes before they are made.
std::string second_signal_line(const std::u16string& table, const std::vector<std::u16string>& keys) {
  const std::string shown = "'" + tk_to_utf8(tk_shown_name(table)) + "'";
  if (keys.empty()) {
    return "A second stop signal ended the agent at once in table " + shown +
           ": the rows not yet committed were not written.";
  }
  std::string names;
  for (const std::u16string& key : keys) {
    names += (names.empty() ? "'" : ", '") + tk_to_utf8(tk_shown_name(key)) + "'";
  }
  return "A second stop signal ended the agent at once while it made the keys and indexes of table " + shown +
         " that come after its rows: " + names + " may be missing" +
         "; a run in mode 1 (overwrite existing tables only) for that table completes it.";
}

// The console front end of a run, which keeps the line of a second stop signal saying where the run is.
class agent_front_end : public console_front_end {
 public:
  using console_front_end::console_front_end;

  void progress(const progress_note& note) override {
    console_front_end::progress(note);
    if (note.kind == progress_kind::converting_table) {
      table_ = note.name;
      keys_.clear();
    } else if (note.kind == progress_kind::key_after_rows && !table_.empty()) {
      keys_.push_back(note.name);
    } else {
      return;
    }
    stop_signals::set_second_line(second_signal_line(table_, keys_));
  }

 private:
  std::u16string table_;
  std::vector<std::u16string> keys_;
};

// The end of a run that a stop signal asked for: one line on standard error and in the log naming the table
// whose rows the stop cut short, if it did, where they stopped and what completes it, and each table that the
// run left in a state a merge cannot complete; and the signal's exit status.
int stopped_by_signal(console_front_end& front, const run_outcome& outcome, int signal) {
  std::string line = "Stopped by " + stop_signal_name(signal);
  if (outcome.stopped_rows) {
    line += ": table '" + tk_to_utf8(tk_shown_name(outcome.stopped_rows->name)) + "' was cut short; " +
            rows_stopped_words(*outcome.stopped_rows);
    // A table that needs no run in mode 1 (said below) is completed by running its mode again.
    const std::vector<std::u16string> rerun = completed_by_rerun(outcome);
    if (std::find(rerun.begin(), rerun.end(), outcome.stopped_rows->name) != rerun.end()) {
      line += "; " + rerun_words(outcome) + " completes it";
    }
  } else if (outcome.end == run_end::not_run) {
    line += " before the conversion began; nothing was converted";
  } else if (outcome.ended_before_rows) {
    line += " " + entry_left_words(*outcome.ended_before_rows);
  } else {
    line += "; no table was cut short";
  }
  if (const std::string unfinished = unfinished_sentences(outcome); !unfinished.empty()) {
    line += ". " + unfinished;
  }
  if (const std::string dropped = dropped_database_sentence(outcome); !dropped.empty()) {
    line += (line.back() == '.' ? " " : ". ") + dropped;
  }
  tk_log(3, "%s", line);
  front.write_err_always(console_text(line) + "\n");
  return stop_signal_status(signal);
}

// A line that says how the run ended, with what a definitions-only run did not do.
std::string with_definitions_only(std::string line) {
  if (!line.empty() && line.back() == '.') line.pop_back();
  return line + "; definitions only: no row was copied.";
}

// What a second stop signal says once mode 0 has dropped the destination `database`: until the run reports that it
// converts into the database made again, it may not be there.
void second_signal_line_after_drop(console_front_end& front, const std::u16string& database) {
  const std::string name = "'" + tk_to_utf8(tk_shown_name(database)) + "'";
  stop_signals::set_second_line(std::string(k_second_signal_line) + " The destination database " + name +
                                " was dropped and may not have been created again.");
  front.on_converting_database([name] {
    stop_signals::set_second_line(std::string(k_second_signal_line) + " The destination database " + name +
                                  " was dropped and created again.");
  });
}

int run_agent(int argc, char** argv, std::FILE* out, std::FILE* err, console_front_end::exit_hook on_exit) {
  tk_logger logger(nullptr, false, 3, false);
  agent_front_end front(out, err, std::move(on_exit));
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  handler.load_err_map(pgs_error_texts_count, pgs_error_texts);
  brevik_convertor conv;
  run_outcome outcome;
  // The log ends with how the run ended; a run that never got to its end says it was ended by an error.
  // The logger is the last object to go, so this is its last line.
  logger.set_final_line(run_end_line(outcome));
  // A run stopped by a signal: the log's last line says so, and the exit code is the signal's.
  const auto stopped = [&](int signal) {
    outcome.signal = signal;
    // Stopped before the run began: mode 0 may have dropped the destination already.
    if (outcome.end == run_end::not_run) outcome.dropped_database = conv.pgs_session.dropped_database();
    logger.set_final_line(run_end_line(outcome));
    return stopped_by_signal(front, outcome, signal);
  };
  // Until both servers are connected nothing has changed yet, and a wait there (a table list that is a FIFO
  // nobody writes yet, a server that does not answer) cannot be cut short: a stop signal then ends the agent at
  // once. The flag is held while the signal's thread ends the process, so the main thread cannot go on past
  // the connections meanwhile.
  std::mutex connecting_mutex;
  bool connecting = true;
  // The first stop signal asks the run to stop as the wizard's Cancel does: the statement the server runs for
  // it is cancelled, and what was committed stays; the steps before the run look at it before they change
  // anything.
  stop_signals signals(
      [&](int signal) {
        tk_log(3, "%s received: the run stops; what was committed stays", stop_signal_name(signal));
        conv.request_stop();
        std::lock_guard<std::mutex> lock(connecting_mutex);
        if (!connecting) return;
        const int status = stopped(signal);
        logger.finish();
        std::fflush(out);
        std::fflush(err);
        std::_Exit(status);
      },
      k_second_signal_line);
  struct connecting_phase {
    std::mutex& mutex;
    bool& flag;
    void set(bool on) {
      std::lock_guard<std::mutex> lock(mutex);
      flag = on;
    }
    ~connecting_phase() { set(false); }
  } connections{connecting_mutex, connecting};

  int exit_code = -1;
  try {
    const bool complete = argc > 1 && parse_cmd_line(argc, argv);
    if (!complete) fatal_exit(agent_usage_text());
    // Now that the log has its file: a second signal says there too that the agent ended at once.
    if (logger.enabled()) stop_signals::set_second_log(logger.path(), k_second_signal_line);

    front.write_out("Connecting to Postgres server...");
    conv.connect_pgs_server();
    front.write_out("done\n");
    front.write_out("Connecting to Oracle server...");
    conv.connect_oracle_server(conv.source_name());
    front.write_out("done\n");
    connections.set(false);
    if (stop_signals::received() != 0) return stopped(stop_signals::received());
    try {
      conv.check_dest();
    } catch (const tk_exception& e) {
      // A stop cancels a drop that waits: its failure then is the stop's doing.
      if (stop_signals::received() == 0) throw;
      tk_log(3, "Stopped: %s", e.message());
      return stopped(stop_signals::received());
    }
    if (const std::u16string& dropped = conv.pgs_session.dropped_database(); !dropped.empty()) {
      // From here on an end at once says what became of the database the run is to create again.
      second_signal_line_after_drop(front, dropped);
    }
    if (stop_signals::received() != 0) return stopped(stop_signals::received());
    outcome = conv.run();
    if (stop_signals::received() != 0) return stopped(stop_signals::received());
    // The run handles its own errors and says how it ended: that alone decides the exit code.
    exit_code = agent_exit_code(outcome);
    std::string end_line = run_end_line(outcome);
    if (conv.settings.only_definitions) {
      // Never read as a whole landing of rows: the tables were made empty, as asked.
      end_line = with_definitions_only(end_line);
      front.write_out(console_text(with_definitions_only("The run ended.")) + "\n");
    }
    logger.set_final_line(end_line);
    // An error that ended the run after mode 0's drop: what became of the database, beside the error's words.
    if (const std::string dropped = dropped_database_sentence(outcome); !dropped.empty()) {
      front.write_err_always(console_text(dropped) + "\n");
    }
  } catch (const tk_exception& e) {
    // An error before the run could start (a refused profile or logon, a destination that could not be
    // dropped): not a success. The log named so far says so.
    start_named_logfile();
    handler.handle(e, true);
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
  // An error that ends the agent with 255 reaches standard error too, not only its "Error:" lines.
  if (exit_code == -1) front.report_ending_error();
  return exit_code;
}

}  // namespace

int qelagent_main(int argc, char** argv, std::FILE* out, std::FILE* err, console_front_end::exit_hook on_exit) {
  try {
    // The passwords leave the process's own arguments (what other users' process listings show) before
    // anything can block: reading the table-list file may wait on a FIFO for as long as nobody writes it.
    // The run reads copies.
    std::vector<std::string> copies(argv, argv + argc);
    scrub_password_arguments(argc, argv);
    std::vector<char*> arguments;
    for (std::string& copy : copies) arguments.push_back(copy.data());
    arguments.push_back(nullptr);
    return run_agent(argc, arguments.data(), out, err, std::move(on_exit));
  } catch (const std::exception& e) {
    // The agent's own objects could not be built (or were torn down by the failure): no handler is left
    // to report it, so it goes to standard error here.
    std::fflush(out);
    std::fprintf(err, "%s\n", e.what());
    std::fflush(err);
    return -1;
  }
}
