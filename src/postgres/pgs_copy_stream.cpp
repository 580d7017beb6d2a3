// A batch's statements and COPY stream through libpq.
#include "postgres/pgs_copy_stream.h"

#include <cstdlib>

#include <libpq-fe.h>

#include <pqxx/except>

namespace {

// The server's refusal in a result as the library's own exception, so the callers read it as any other.
[[noreturn]] void throw_refusal(PGconn* connection, PGresult* result, const std::string& statement) {
  std::string message = result != nullptr ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(connection);
  const char* field = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlstate = field != nullptr ? field : "";
  PQclear(result);
  throw pqxx::sql_error(message, statement, sqlstate.empty() ? nullptr : sqlstate.c_str());
}

}  // namespace

std::uint64_t pgs_exec_in_transaction(pg_conn* connection, const std::string& sql, std::string* first_value) {
  PGresult* result = PQexec(connection, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw_refusal(connection, result, sql);
  const char* count = PQcmdTuples(result);
  const std::uint64_t rows = count != nullptr && *count != '\0' ? std::strtoull(count, nullptr, 10) : 0;
  if (first_value != nullptr) {
    const bool has_value = PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0);
    *first_value = has_value ? PQgetvalue(result, 0, 0) : "";
  }
  PQclear(result);
  return rows;
}

pgs_copy_stream::pgs_copy_stream(pg_conn* connection, std::string statement, std::string_view header)
    : connection_(connection), statement_(std::move(statement)) {
  PGresult* result = PQexec(connection_, statement_.c_str());
  if (PQresultStatus(result) != PGRES_COPY_IN) throw_refusal(connection_, result, statement_);
  PQclear(result);
  open_ = true;
  if (!header.empty() && !put(header.data(), header.size())) {
    // The header never fails on its own: the connection is gone, which finish would say the same way.
    finish(std::string_view());
  }
}

pgs_copy_stream::~pgs_copy_stream() { abandon(); }

bool pgs_copy_stream::put(const char* data, std::size_t size) {
  return PQputCopyData(connection_, data, static_cast<int>(size)) == 1;
}

void pgs_copy_stream::finish(std::string_view trailer) {
  open_ = false;
  if (!trailer.empty()) put(trailer.data(), trailer.size());
  if (PQputCopyEnd(connection_, nullptr) != 1) {
    throw pqxx::failure(std::string("Cannot end the COPY stream: ") + PQerrorMessage(connection_));
  }
  // The stream's own result, then none: the first refusal is the verdict, the rest is read to its end.
  PGresult* refusal = nullptr;
  while (PGresult* result = PQgetResult(connection_)) {
    if (PQresultStatus(result) != PGRES_COMMAND_OK && refusal == nullptr) {
      refusal = result;
    } else {
      PQclear(result);
    }
  }
  if (refusal != nullptr) throw_refusal(connection_, refusal, statement_);
}

void pgs_copy_stream::abandon() noexcept {
  if (!open_) return;
  open_ = false;
  // Ended with an error message of ours: the server rolls the stream back, and its result is read.
  if (PQputCopyEnd(connection_, "the batch was abandoned") == 1) {
    while (PGresult* result = PQgetResult(connection_)) PQclear(result);
  }
}
