// Client cost of reading Oracle rows: a 200,000-row ocisim table read through the reader (fetch and record),
// then also turned into the texts the PostgreSQL writer sends; with the log off and with a log file at its
// minimum level 3 (as --logfile gives); round trips per read; and the heap one large CLOB takes on its way
// through the reader into the record, then into the writer's COPY text and INSERT parameter.
// Usage: ora_read_bench [--rows N] [--lob-mb M] [--rounds R]
//   ocisim from OCISIM_COMMAND and KESTROVA_OCI_LIBRARY, else from the build folder beside this program.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "../tests/support/heap_counter.h"
#include "oracle/ora_database.h"
#include "oracle/ora_engine.h"
#include "postgres/pgs_row_values.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

void run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("cannot run " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + args[0] + " " + args[1]);
}

// A six-column table of `rows` rows (integer key, NUMBER(12,2), text with non-ASCII and quotes, DATE,
// TIMESTAMP(6), RAW) by doubling, and a one-row table with a CLOB of `lob_chars` characters.
std::string schema(long long rows, long long lob_chars) {
  std::string sql =
      "CREATE TABLE BENCH_ROWS (ID NUMBER(9) PRIMARY KEY, AMOUNT NUMBER(12,2), NAME VARCHAR2(60), "
      "D DATE, TS TIMESTAMP(6), R RAW(16));\n"
      "INSERT INTO BENCH_ROWS VALUES (1, 1234.56, 'Zoë ''quoted'' 東京 \"row\"', "
      "TO_DATE('2024-02-29 13:45:30', 'YYYY-MM-DD HH24:MI:SS'), TIMESTAMP '2024-02-29 13:45:30.123456', "
      "HEXTORAW('00FF10AB00FF10AB'));\n";
  for (long long step = 1; step < rows; step *= 2) {
    sql += "INSERT INTO BENCH_ROWS SELECT ID + " + std::to_string(step) + ", AMOUNT + " + std::to_string(step % 97) +
           ", NAME, D, TS, R FROM BENCH_ROWS;\n";
  }
  sql += "DELETE FROM BENCH_ROWS WHERE ID > " + std::to_string(rows) + ";\n";
  if (lob_chars > 0) {
    sql += "CREATE TABLE BENCH_LOB (ID NUMBER(9) PRIMARY KEY, C CLOB);\n";
    sql += "INSERT INTO BENCH_LOB VALUES (1, RPAD(TO_CLOB('x'), " + std::to_string(lob_chars) + ", 'y'));\n";
  }
  return sql;
}

unsigned long long round_trips() {
  void* handle = dlopen(oci_library::configured_name().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return 0;
  auto* read = reinterpret_cast<unsigned long long (*)()>(dlsym(handle, "ocisim_round_trips"));
  const unsigned long long trips = read != nullptr ? read() : 0;
  dlclose(handle);
  return trips;
}

struct pass_result {
  double seconds = 0;  // processor time of this process: what the client spends, whatever else the machine runs
  long long rows = 0;
  unsigned long long trips = 0;
};

// One pass over the table: fetch and record only, or also every value as the writer's text.
pass_result read_table(ora_database& db, const std::u16string& table, bool convert) {
  const std::clock_t started = std::clock();
  const unsigned long long trips = round_trips();
  auto rows = db.get_table(table, 1);
  pass_result out;
  std::size_t sink = 0;
  while (!rows->is_eof()) {
    udb_record* record = rows->get_item();
    if (convert) {
      for (std::size_t i = 0; i < record->size(); ++i) {
        auto text = pgs_param_text(*(*record)[i], rows->schema[i]->vartype);
        if (text) sink += text->size();
      }
    }
    rows->next();
    ++out.rows;
  }
  out.seconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
  out.trips = round_trips() - trips;
  if (sink == 1) std::printf(" ");  // keeps the conversion from being optimised away
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long long rows = 200000;
  long long lob_mb = 50;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rows") rows = std::atoll(argv[i + 1]);
    else if (option == "--lob-mb") lob_mb = std::atoll(argv[i + 1]);
    else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  const std::string command = env_or("OCISIM_COMMAND", (self_dir() / "../ocisim/ocisim").string());
  setenv("KESTROVA_OCI_LIBRARY", env_or("KESTROVA_OCI_LIBRARY", (self_dir() / "../ocisim/libocisim.so").string()).c_str(), 1);
  char dir_template[] = "/tmp/kestrova-ora-bench.XXXXXX";
  const fs::path dir = mkdtemp(dir_template);
  setenv("OCISIM_DIR", dir.c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 0);
  int status = 0;
  try {
    std::printf("making %lld rows and a %lld MB CLOB in ocisim...\n", rows, lob_mb);
    run({command, "create", "BENCH", "--user", "BENCH", "--password", "bench"});
    {
      std::ofstream script(dir / "bench.sql");
      script << schema(rows, lob_mb * 1000 * 1000);
    }
    run({command, "run", "BENCH", (dir / "bench.sql").string()});

    heap_counter::counting = false;  // timed passes run on the library's own allocation costs
    tk_logger logger(nullptr, false, 3, false);
    const run_settings settings;
    ora_engine engine(settings);
    auto db = engine.open_db(u"BENCH", u"BENCH", u"bench");
    db->get_tables();

    std::printf("%-34s %10s %10s %12s\n", "pass (best of rounds, CPU time)", "rows/s", "us/row", "round trips");
    for (const bool logging : {false, true}) {
      if (logging) {
        logger.set_path((dir / "bench.log").c_str());
        logger.set_enabled(true);
      }
      for (const bool convert : {false, true}) {
        pass_result best;
        for (int r = 0; r < rounds; ++r) {
          const pass_result p = read_table(*db, u"BENCH_ROWS", convert);
          if (best.rows == 0 || p.seconds < best.seconds) best = p;
        }
        const std::string name = std::string(convert ? "read + writer texts" : "read (fetch + record)") +
                                 (logging ? ", log file" : ", log off");
        std::printf("%-34s %10.0f %10.2f %12llu\n", name.c_str(), best.rows / best.seconds,
                    best.seconds * 1e6 / best.rows, best.trips);
      }
    }

    if (lob_mb > 0) {
      heap_counter::counting = true;
      auto lob = db->get_table(u"BENCH_LOB", 1);
      if (lob->is_eof()) throw std::runtime_error("no LOB row");
      // The fetch has filled the locator; what follows is the reader's and the value layer's own work.
      const long long base = heap_counter::current();
      heap_counter::reset_peak();
      udb_record* record = lob->get_item();
      const long long after_read = heap_counter::peak() - base;
      heap_counter::reset_peak();
      std::string line;
      pgs_append_copy_value(line, *(*record)[1], VT_BSTR);
      const long long after_copy = heap_counter::peak() - base;
      line = std::string();
      heap_counter::reset_peak();
      auto text = pgs_param_text(*(*record)[1], VT_BSTR);
      const long long after_text = heap_counter::peak() - base;
      const double size = static_cast<double>(text ? text->size() : 0);
      std::printf("CLOB of %.1f MB (UTF-8): into the record %.1f MB (%.2fx); with its COPY text %.1f MB (%.2fx); "
                  "with its INSERT parameter %.1f MB (%.2fx)\n",
                  size / 1e6, after_read / 1e6, after_read / size, after_copy / 1e6, after_copy / size,
                  after_text / 1e6, after_text / size);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ora_read_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
