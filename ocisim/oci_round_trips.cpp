// ocisim's round trips: what a fetch, an execute or a LOB read would cost against a server, counted for tests
// and optionally charged as a delay; how many rows the client prefetches per round trip; the queries run and
// the rows fetched.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "oci_handles.h"

namespace ocisim {
namespace {

std::atomic<unsigned long long> round_trips{0};
std::atomic<unsigned long long> query_runs{0};
std::atomic<unsigned long long> rows_fetched{0};

// The delay is read at each round trip, so that a test or a benchmark can change it between runs.
long long delay_microseconds() {
  const char* text = std::getenv("OCISIM_ROUND_TRIP_DELAY_US");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return end != nullptr && *end == '\0' && value > 0 ? value : 0;
}

// Bytes a row takes in the prefetch buffer: the described width of each column, at least what a NUMBER or a
// locator takes.
std::int64_t row_bytes(const stmt_handle* stmt) {
  std::int64_t bytes = 0;
  for (const column_desc& column : stmt->columns) bytes += column.size > 22 ? column.size : 22;
  return bytes > 0 ? bytes : 1;
}

}  // namespace

void round_trip() {
  round_trips.fetch_add(1, std::memory_order_relaxed);
  const long long delay = delay_microseconds();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
}

void query_run() { query_runs.fetch_add(1, std::memory_order_relaxed); }

void row_fetched() { rows_fetched.fetch_add(1, std::memory_order_relaxed); }

std::int64_t prefetch_count(const stmt_handle* stmt) {
  // The client does not prefetch rows of a query that returns LONG or LONG RAW columns.
  for (const column_desc& column : stmt->columns) {
    if (column.oracle_type == SQLT_LNG || column.oracle_type == SQLT_LBI) return 0;
  }
  std::int64_t rows = stmt->prefetch_rows;
  if (stmt->prefetch_memory > 0) {
    const std::int64_t fit = static_cast<std::int64_t>(stmt->prefetch_memory) / row_bytes(stmt);
    rows = rows == 0 ? fit : std::min(rows, fit);
  }
  return rows;
}

}  // namespace ocisim

extern "C" {

// Not an OCI function: the number of round trips this process has made so far, for tests and benchmarks.
unsigned long long ocisim_round_trips() { return ocisim::round_trips.load(std::memory_order_relaxed); }

// Not an OCI function: the queries this process has had the server run so far (a describe runs none), so that
// a test sees how often a heavy query would run.
unsigned long long ocisim_query_runs() { return ocisim::query_runs.load(std::memory_order_relaxed); }

// Not an OCI function: the rows fetches have handed to this process so far, so that a test sees how far reading
// has gone while something else waits.
unsigned long long ocisim_rows_fetched() { return ocisim::rows_fetched.load(std::memory_order_relaxed); }

}  // extern "C"
