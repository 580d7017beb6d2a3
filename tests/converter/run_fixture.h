// Test helper of the conversion-run tests: a whole converter set up as a program sets it up (logger,
// error handler, front end, converter) against an ocisim service and a destination database on the
// private PostgreSQL server, the front end that records what the user would see, and PostgreSQL readers.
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
#include "converter/fixtures/recording_front_end.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/text.h"
#include "toolkit/tk_strings.h"
#include "toolkit/tk_thread.h"

namespace run_test {

// A destination database name of this test, left for the run to create; dropped at the end of the scope.
class destination_db : public pg_scratch_db {
 public:
  explicit destination_db(const std::string& prefix = "krun") : pg_scratch_db(prefix, start::absent) {}

  bool has_table(const std::string& table) const { return pg_has_table(name(), table); }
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
        front(policy, false) {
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
    converter.settings.case_sensitive = false;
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
