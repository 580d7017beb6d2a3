// The exception with which the PostgreSQL side reports its failures, and the one place where
// client-library errors are turned into it.
#pragma once

#include <string>

#include "toolkit/tk_exception.h"

// A continuable error (level 0, code 0): the run's record loop offers to go on with the next record.
// A refusal by the server carries its SQLSTATE, so callers tell "the key is already there" from other
// refusals without reading message texts; a statement the server cancelled (57014) is said engine-neutrally
// too (tk_exception::cancelled).
class pgs_exception : public tk_exception {
 public:
  explicit pgs_exception(const std::string& message, std::string sqlstate = std::string(),
                         bool connection_lost = false);

  // The server's five-character error code; empty when the failure did not come from the server.
  const std::string& sqlstate() const noexcept { return sqlstate_; }
  // A unique or primary key refused the row because its key is already there (23505).
  bool is_unique_violation() const noexcept { return sqlstate_ == "23505"; }
  // The connection to the server was gone: nothing was refused, and nothing more goes through it.
  bool connection_lost() const noexcept { return connection_lost_; }
  // The failure is about the destination, not about the row (pgs_destination_fault), or the connection is gone:
  // every row after it would fail the same way. A refusal of a table's row may still be the row's alone where
  // the SQLSTATE means either (pgs_recordset::destination_fault tells them apart).
  bool is_destination_fault() const noexcept;

 private:
  std::string sqlstate_;
  bool connection_lost_ = false;
};

// A failure of the destination table as a whole rather than of one record (the connection is gone, or the
// record does not fit the table's columns): the table ends (ends_table), the run goes on with the next one.
class pgs_table_failure : public tk_exception {
 public:
  explicit pgs_table_failure(const std::string& message);
};

// A failure of the destination that ends its table at once, the rows from the first one not written to the
// table's end named in the message: the connection lost, or a refusal that is about the destination rather
// than about the row (pgs_destination_fault).
class pgs_destination_failure : public pgs_table_failure {
 public:
  explicit pgs_destination_failure(const std::string& message);
};

// Whether a refusal with this SQLSTATE is about the destination, not the row: the same refusal would meet
// every row after it, so writing the table's other rows one by one only floods the report. The list:
//   class 08  connection exception (the session is gone or unusable);
//   class 53  insufficient resources (disk full, out of memory, too many connections);
//   class 57  operator intervention (a cancelled statement 57014, statement timeout included; an
//             administrator's or crash shutdown; the database dropped);
//   class 58  system error outside PostgreSQL (I/O error, a file missing);
//   class XX  internal error (data or index corrupted);
//   class F0  configuration file error;
//   25006     read-only transaction (a read-only destination or a standby);
//   42501     insufficient privilege (no right to write the table; a row-level security policy's refusal is
//             the row's, which only the table's catalogue tells apart: pgs_recordset asks it);
//   42P01     undefined table (the table was dropped meanwhile);
//   55P03     lock not available (another session holds a lock on the table, and the wait for it reached
//             lock_timeout; a lock on one row is that row's, which pgs_recordset tells apart).
bool pgs_destination_fault(const std::string& sqlstate) noexcept;

// "The connection to the PostgreSQL server was lost", followed by ": " and `detail` when it says more
// (trailing line ends dropped); the one wording of a lost connection wherever it is met.
std::string pgs_connection_lost_message(const std::string& detail = std::string());

// Why a run writes nothing more once its guard against other runs is found lost (what it had not committed is
// rolled back): the reason given for the rows and keys left unwritten.
extern const char* const pgs_guard_lost_words;

// A server's or library's message on one line: "ERROR:  text\nDETAIL:  more\n" becomes "text DETAIL: more".
std::string pgs_one_line(std::string text);

// The reason of a destination fault as the table's message says it: the lost connection in its one wording;
// a lock that another session holds on the table `table` (55P03) as "Another session holds a lock on the
// PostgreSQL table '<table>': this run's wait for it reached lock_timeout (SQLSTATE 55P03): " and the server's
// words; else "The PostgreSQL server refused to write the table (SQLSTATE <code>): " and the server's words, on
// one line.
std::string pgs_destination_fault_message(const pgs_exception& error, const std::u16string& table = std::u16string());

// "Could not connect to the PostgreSQL server <server>: " and libpq's reason on one line: the one wording of a
// connection that could not be made (a refused logon, a database that refuses the user, a full server, a
// server that never answered), where no connection existed to be lost.
std::string pgs_could_not_connect_message(const std::string& server, const std::string& reason);

// The translator of client-library errors. Call only inside a catch block. Members of the tk_exception
// family and the stop signal are rethrown unchanged; any other exception (libpqxx's among them) is returned
// as pgs_exception: `prefix` followed by the library's message (when the connection is lost,
// pgs_connection_lost_message of it, or of the server's words on ending the session when it said any:
// pgs_connection::farewell), the server's SQLSTATE when the server refused, and connection_lost() when the
// library says the connection broke or the session's connection is no longer open.
pgs_exception pgs_current_error(const std::string& prefix = std::string());
// The client-library error being handled as the library says it, for a caller that words it itself (a connection
// that was never made). Call only inside a catch block; members of the tk_exception family and the stop signal
// are rethrown unchanged. `broken`: the library says the connection broke or a commit's outcome is unknown;
// `from_library`: false for any other standard exception, whose words are `what`.
struct pgs_library_error {
  std::string what;
  std::string sqlstate;
  bool broken = false;
  bool from_library = false;
};
pgs_library_error pgs_current_library_error();
// Throws what pgs_current_error gives, so no client-library exception leaves this side.
[[noreturn]] void pgs_rethrow_current(const std::string& prefix = std::string());
