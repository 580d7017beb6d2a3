// Throughput of the PostgreSQL write paths: the same generated rows through the INSERT path (one committed
// transaction per row), the COPY path, and psql's \copy of the same rows as the physical limit.
// Usage: pg_write_bench [--rows N]   (server from PGHOST, PGPORT, PGUSER, PGPASSWORD; psql found on PATH)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <pqxx/nontransaction>

#include "model/udb_record.h"
#include "postgres/pgs_connection.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_recordset.h"
#include "postgres/pgs_row_values.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_strings.h"

extern char** environ;

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

struct bench_table {
  std::vector<std::unique_ptr<t_ftd>> owned;
  udb_schema schema;
  void add(const char16_t* name, VARTYPE kind, int reserved = 0) {
    owned.push_back(std::make_unique<t_ftd>(0, name, kind, false, false, ole_variant(), reserved, u""));
    schema.push_back(owned.back().get());
  }
};

// Rows of integer, numeric, text, timestamp and bytea values, all different.
std::vector<udb_record> make_rows(long long count) {
  std::vector<udb_record> rows;
  rows.reserve(static_cast<std::size_t>(count));
  std::vector<unsigned char> bytes(32);
  for (long long i = 0; i < count; ++i) {
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<unsigned char>(i * 31 + static_cast<long long>(b) * 7);
    udb_record record;
    record.add(std::make_unique<udb_field>(u"id", 0, ole_variant(static_cast<int>(i + 1))));
    record.add(std::make_unique<udb_field>(
        u"amount", 0, ole_variant::from_string(std::to_string(i * 37 % 1000003) + "." + std::to_string(i % 10000), VT_DECIMAL)));
    record.add(std::make_unique<udb_field>(
        u"label", 0, ole_variant(u"row " + tk_a2w(std::to_string(i)) + u" with some text, \u00e4\u20ac and a tab\t")));
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "20%02lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld", i % 100, i % 12 + 1,
                  i % 28 + 1, i % 24, i % 60, (i / 60) % 60, i % 1000);
    record.add(std::make_unique<udb_field>(u"stamp", 0, ole_variant::from_string(stamp, VT_DATE)));
    record.add(std::make_unique<udb_field>(u"data", 0, ole_variant(bytes.size(), bytes.data())));
    rows.push_back(std::move(record));
  }
  return rows;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long long count_rows(const std::string& table) {
  pqxx::nontransaction tx(pgs_engine::instance()->connection());
  return tx.exec("SELECT count(*) FROM " + table)[0][0].as<long long>();
}

// Runs psql with the arguments, without a shell; true when it exits with 0.
bool run_psql(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("psql"));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "psql", nullptr, nullptr, argv.data(), environ) != 0) {
    std::perror("psql");
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  long long row_count = 100000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      const std::string value = argv[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), row_count);
      if (error != std::errc() || end != value.data() + value.size() || row_count <= 0) {
        std::fprintf(stderr, "pg_write_bench: --rows needs a positive number, not '%s'\n", value.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: pg_write_bench [--rows N]\n");
      return 2;
    }
  }
  const std::string host = env("PGHOST");
  const std::string user = env("PGUSER");
  const std::string port_text = env("PGPORT");
  int port = 0;
  std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (user.empty()) {
    std::fprintf(stderr, "pg_write_bench: set PGHOST, PGPORT, PGUSER and PGPASSWORD\n");
    return 2;
  }

  run_settings settings{.case_sensitive = false};

  pgs_engine engine(settings);
  const std::string db_name = "kestrova_bench_" + std::to_string(::getpid());
  int result = 0;
  try {
    engine.connect(host, user, env("PGPASSWORD"), "", port);
    std::unique_ptr<pgs_database> database = engine.create_db(tk_from_utf8(db_name));

    bench_table columns;
    columns.add(u"id", VT_I4);
    columns.add(u"amount", VT_DECIMAL, t_ftd::decimal_reserved(18, 4));
    columns.add(u"label", VT_BSTR);
    columns.add(u"stamp", VT_DATE, t_ftd::timestamp_column);
    columns.add(u"data", VT_BLOB);
    std::printf("generating %lld rows (integer, numeric, text, timestamp, bytea)\n", row_count);
    const std::vector<udb_record> rows = make_rows(row_count);

    // psql \copy of the same rows, written in COPY text form to a file first.
    char path[] = "/tmp/kestrova_bench_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    {
      std::ofstream out(path, std::ios::binary);
      for (const udb_record& record : rows) {
        std::vector<std::optional<std::string>> fields;
        for (std::size_t i = 0; i < record.size(); ++i) fields.push_back(pgs_param_text(*record[i], columns.schema[i]->vartype));
        out << pgs_copy_line(fields) << '\n';
      }
    }
    database->create_table(u"bench_psql", columns.schema, udb_indexes()).reset();
    auto psql_copy = [&](const std::string& file) {
      return run_psql({"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host, "-p", port_text, "-U", user, "-d", db_name,
                       "-c", "\\copy bench_psql FROM '" + file + "'"});
    };
    // psql's own start and login, measured with no rows, are not part of the copy's time.
    auto start = std::chrono::steady_clock::now();
    const bool empty_ok = psql_copy("/dev/null");
    const double psql_overhead = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const bool psql_ok = psql_copy(path);
    const double psql_total = seconds_since(start);
    std::remove(path);
    if (!empty_ok || !psql_ok) throw std::runtime_error("psql \\copy failed");
    const double psql_seconds = std::max(psql_total - psql_overhead, 0.001);
    std::printf("psql start and login: %.3f s (left out of the \\copy figure)\n", psql_overhead);

    auto copy_table = database->create_table(u"bench_copy", columns.schema, udb_indexes());
    auto& copy_writer = static_cast<pgs_recordset&>(*copy_table);
    start = std::chrono::steady_clock::now();
    for (const udb_record& record : rows) copy_writer.fast_append(record);
    copy_writer.finish();
    const double copy_seconds = seconds_since(start);
    copy_table.reset();

    auto insert_table = database->create_table(u"bench_insert", columns.schema, udb_indexes());
    start = std::chrono::steady_clock::now();
    for (const udb_record& record : rows) insert_table->append_record(record);
    const double insert_seconds = seconds_since(start);
    insert_table.reset();

    struct figure {
      const char* path;
      const char* table;
      double seconds;
    };
    const figure figures[] = {{"psql \\copy", "bench_psql", psql_seconds},
                              {"COPY path", "bench_copy", copy_seconds},
                              {"INSERT path", "bench_insert", insert_seconds}};
    const double limit = static_cast<double>(row_count) / psql_seconds;
    std::printf("%-12s %10s %12s %10s\n", "path", "seconds", "rows/s", "of \\copy");
    for (const figure& f : figures) {
      const long long landed = count_rows(f.table);
      const double rate = static_cast<double>(row_count) / f.seconds;
      std::printf("%-12s %10.3f %12.0f %9.2f%%\n", f.path, f.seconds, rate, 100.0 * rate / limit);
      if (landed != row_count) {
        std::fprintf(stderr, "pg_write_bench: %s holds %lld rows, not %lld\n", f.table, landed, row_count);
        result = 1;
      }
    }
    database.reset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pg_write_bench: %s\n", e.what());
    result = 1;
  }
  try {
    engine.connect(host, user, env("PGPASSWORD"), "", port);
    engine.delete_db(tk_from_utf8(db_name));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pg_write_bench: cannot drop %s: %s\n", db_name.c_str(), e.what());
  }
  return result;
}
