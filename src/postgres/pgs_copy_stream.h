// Statements and COPY streams of a batch's transaction, sent through libpq itself: libpqxx 6.4 leaks the
// result of a statement that finds the connection gone, and its table writer knows only COPY's text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct pg_conn;  // libpq's connection (PGconn)

// Runs one statement (or several, separated by semicolons) on the connection of an open transaction. A refusal
// throws pqxx::sql_error with the server's SQLSTATE. Returns the rows the last statement wrote or read (its
// command tag's count; 0 when it has none), and, when `first_value` is given, stores there the first value of
// the last statement's first row (empty when it has none).
std::uint64_t pgs_exec_in_transaction(pg_conn* connection, const std::string& sql, std::string* first_value = nullptr);

// One COPY ... FROM STDIN, in text or in binary.
class pgs_copy_stream {
 public:
  // Starts `statement`, a COPY ... FROM STDIN, on the connection of an open transaction, and sends `header`
  // (the binary form's signature; empty for text). A refusal throws pqxx::sql_error with the server's SQLSTATE.
  pgs_copy_stream(pg_conn* connection, std::string statement, std::string_view header);
  // An unfinished stream is abandoned, so the connection is ready for the transaction's rollback.
  ~pgs_copy_stream();
  pgs_copy_stream(const pgs_copy_stream&) = delete;
  pgs_copy_stream& operator=(const pgs_copy_stream&) = delete;

  // False when the bytes could not be sent: the server refused the stream already (finish says why) or the
  // connection broke.
  bool put(const char* data, std::size_t size);
  // Sends `trailer` (the binary form's end mark; empty for text), ends the stream and takes the server's
  // verdict: a refusal throws pqxx::sql_error with its SQLSTATE, a failure to end it pqxx::failure.
  void finish(std::string_view trailer);

 private:
  void abandon() noexcept;
  pg_conn* connection_;
  std::string statement_;
  bool open_ = false;
};
