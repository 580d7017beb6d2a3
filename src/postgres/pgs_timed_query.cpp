// A statement under a deadline, on libpq's asynchronous calls: libpq's own waits have no time limit.
#include "postgres/pgs_timed_query.h"

#include <libpq-fe.h>

#include "platform/descriptor_input.h"

namespace {

// Reads what the server has sent until a whole result is there; false when the deadline passed first or
// the connection failed.
bool await_result(PGconn* conn, std::chrono::steady_clock::time_point deadline) {
  while (PQisBusy(conn) != 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !descriptor_wait_input(PQsocket(conn), left)) return false;
    if (PQconsumeInput(conn) == 0) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> pgs_timed_query(pg_conn* conn, const char* sql,
                                                        const std::vector<std::string>& params,
                                                        std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) return std::nullopt;
  // libpq's socket never blocks a read: this takes in a termination the server sent while the connection was idle.
  if (PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK) return std::nullopt;
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& value : params) values.push_back(value.c_str());
  if (PQsendQueryParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0) == 0) {
    return std::nullopt;
  }
  std::vector<std::string> row;
  bool failed = false;
  bool answered = false;
  for (;;) {
    if (!await_result(conn, deadline)) return std::nullopt;
    PGresult* const result = PQgetResult(conn);
    if (result == nullptr) break;
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      failed = true;
    } else if (!answered) {
      answered = true;
      for (int field = 0; PQntuples(result) > 0 && field < PQnfields(result); ++field) {
        row.emplace_back(PQgetvalue(result, 0, field), static_cast<std::size_t>(PQgetlength(result, 0, field)));
      }
    }
    PQclear(result);
  }
  if (failed || !answered || PQstatus(conn) != CONNECTION_OK) return std::nullopt;
  return row;
}
