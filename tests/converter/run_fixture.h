// Test helper of the conversion-run tests: a whole converter set up as a program sets it up (logger,
// error handler, front end, converter) against an ocisim service and a destination database on the
// private PostgreSQL server, a front end that records what the user would see, and PostgreSQL readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pqxx/pqxx>

#include "converter/brevik_convertor.h"
#include "converter/converter_front_end.h"
#include "converter/error_handler.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"
#include "toolkit/tk_thread.h"

namespace run_test {


// The counters as the progress page would read them when a table's progress line arrives.
struct counters_seen {
  std::string table;
  std::uint32_t tables;
  std::uint32_t table_index;
  std::uint32_t records;
};

// What the user was shown during a run, kept after the front end is gone.
struct run_record {
  // Names of the notes of one kind, in order.
  std::vector<std::string> names_of(progress_kind kind) const {
    std::vector<std::string> out;
    for (const progress_note& note : notes) {
      if (note.kind == kind) out.push_back(narrow(note.name));
    }
    return out;
  }
  // Everything the user was told of errors, whatever the form.
  std::vector<std::string> all_errors() const {
    std::vector<std::string> out = boxes;
    out.insert(out.end(), questions.begin(), questions.end());
    out.insert(out.end(), plain_errors.begin(), plain_errors.end());
    out.insert(out.end(), internal_errors.begin(), internal_errors.end());
    return out;
  }
  std::string first_error() const {
    const std::vector<std::string> all = all_errors();
    return all.empty() ? std::string() : all.front();
  }

  std::vector<progress_note> notes;
  std::vector<counters_seen> seen;
  std::vector<std::string> boxes;
  std::vector<std::string> questions;
  std::vector<std::string> plain_errors;
  std::vector<std::string> internal_errors;
  std::vector<std::string> run_errors;  // the errors the run counted against its outcome
  int timer_starts = 0;
};

// The user interface as a recording, with scripted answers.
class recording_front_end : public converter_front_end, public run_record {
 public:
  explicit recording_front_end(const converter_policy& policy) : converter_front_end(policy) {}

  void progress(const progress_note& note) override {
    notes.push_back(note);
    if (note.kind == progress_kind::converting_table && brevik_convertor::exists()) {
      brevik_convertor& c = *brevik_convertor::instance();
      seen.push_back({narrow(note.name), c.tables.load(), c.table_index.load(), c.records.load()});
    }
    if (on_progress) on_progress(note);
  }
  void start_progress_timer() override { ++timer_starts; }
  void error_box(const std::string& text) override { boxes.push_back(text); }
  continue_answer ask_continue(const std::string& text) override {
    questions.push_back(text);
    return on_question ? on_question(text) : continue_answer{};
  }
  void internal_error(const std::string& text) override { internal_errors.push_back(text); }
  void plain_error(const std::string& text) override { plain_errors.push_back(text); }
  void run_error(const std::string& text) override { run_errors.push_back(text); }
  bool has_message_list() const override { return false; }
  std::size_t message_count() const override { return 0; }
  void add_message(const std::string&) override {}

  run_record record() const { return static_cast<const run_record&>(*this); }

  std::function<continue_answer(const std::string&)> on_question;
  std::function<void(const progress_note&)> on_progress;
};

// A destination database name of this test, left for the run to create; dropped at the end of the scope.
class destination_db : public pg_scratch_db {
 public:
  explicit destination_db(const std::string& prefix = "krun") : pg_scratch_db(prefix, start::absent) {}

  bool has_table(const std::string& table) const {
    return !rows("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = '" + table + "'").empty();
  }
  // The names of the primary key's columns of a public table, in key order, joined by ",".
  std::string primary_key(const std::string& table) const {
    const auto r = rows(
        "SELECT string_agg(a.attname, ',' ORDER BY k.ord) FROM pg_index i "
        "CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord) "
        "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
        "WHERE i.indisprimary AND i.indrelid = 'public." + table + "'::regclass");
    return r.empty() || r[0] == "NULL" ? std::string() : r[0];
  }
};

// A program's objects for one run, built in the programs' order and destroyed in reverse.
class run_setup {
 public:
  run_setup(const ocisim_service& service, const destination_db& destination,
            const converter_policy& policy = converter_policy::wizard(), int log_level = 3)
      : config_env_("XDG_CONFIG_HOME", config_.path().c_str()),
        logger_(config_.file("run.log"), true, log_level),
        handler_(oracle_error_texts_count, oracle_error_texts),
        front(policy) {
    handler_.load_err_map(pgs_error_texts_count, pgs_error_texts);
    const pg_server_address pg = pg_server();
    converter.store_pgs_settings(pg.host, pg.user, pg.password, pg.port);
    converter.connect_pgs_server();
    const char* port = std::getenv("OCISIM_PORT");
    converter.store_oracle_settings(u"localhost", wide(service.user()), wide(service.password()),
                                    wide(port != nullptr && *port != 0 ? port : "1521"));
    converter.connect_oracle_server(wide(service.name()));
    converter.set_source_name(wide(service.name()));
    converter.set_destination_name(wide(destination.name()));
    converter.b_case_sens = false;
  }

  // What a front end does to start a conversion: the destination check, then the run.
  run_outcome check_and_run() {
    converter.check_dest();
    return converter.run();
  }

  std::string log() const { return read_file_bytes(config_.file("run.log")); }

 private:
  temp_dir config_;
  scoped_env config_env_;
  scoped_logger logger_;
  error_handler handler_;

 public:
  recording_front_end front;
  brevik_convertor converter;
};

// The wizard's way: the run on a worker thread of its own, stopped or watched from the owner's thread.
class run_thread : public tk_thread {
 public:
  explicit run_thread(brevik_convertor& converter) : tk_thread(false), converter_(converter) {}
  ~run_thread() override { shutdown(); }

 protected:
  tk_thread_functor* create_functor() override { return &converter_; }

 private:
  brevik_convertor& converter_;
};

}  // namespace run_test
