// PostgreSQL-side exception and the translation of client-library errors into it.
#include "postgres/pgs_exception.h"

#include <exception>
#include <string_view>
#include <utility>

#include <pqxx/except>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"

std::string pgs_one_line(std::string text) {
  if (text.rfind("ERROR:", 0) == 0) text.erase(0, 6);
  std::string line;
  bool blank = true;  // drops blanks at the start and runs of blanks and line ends
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (space) {
      if (!blank) line += ' ';
      blank = true;
    } else {
      line += c;
      blank = false;
    }
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

pgs_exception::pgs_exception(const std::string& message, std::string sqlstate, bool connection_lost)
    : tk_exception(message, 0), sqlstate_(std::move(sqlstate)), connection_lost_(connection_lost) {
  if (sqlstate_ == "57014") set_cancelled();
  tk_log(2, "pgs_exception::ctor");
}

pgs_table_failure::pgs_table_failure(const std::string& message) : tk_exception(message, 0) { set_ends_table(); }

pgs_destination_failure::pgs_destination_failure(const std::string& message) : pgs_table_failure(message) {}

bool pgs_destination_fault(const std::string& sqlstate) noexcept {
  if (sqlstate.size() != 5) return false;
  const std::string_view cls(sqlstate.data(), 2);
  if (cls == "08" || cls == "53" || cls == "57" || cls == "58" || cls == "XX" || cls == "F0") return true;
  return sqlstate == "25006" || sqlstate == "42501" || sqlstate == "42P01" || sqlstate == "55P03";
}

bool pgs_exception::is_destination_fault() const noexcept { return connection_lost_ || pgs_destination_fault(sqlstate_); }

const char* const pgs_guard_lost_words =
    "The guard against other runs was lost, so nothing more of this run is written";

std::string pgs_connection_lost_message(const std::string& detail) {
  static const std::string lost = "The connection to the PostgreSQL server was lost";
  std::string text = detail;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // A text that says it already is not said twice.
  if (text.rfind(lost, 0) == 0) return text;
  return text.empty() ? lost : lost + ": " + text;
}

std::string pgs_destination_fault_message(const pgs_exception& error, const std::u16string& table) {
  if (error.connection_lost()) return pgs_connection_lost_message(error.message());
  const std::string words = pgs_one_line(error.message());
  // The run never asks for a lock without waiting (NOWAIT), so a lock not available is a wait that
  // lock_timeout ended; the server's words name no table.
  if (error.sqlstate() == "55P03" && !table.empty()) {
    return tk_format("Another session holds a lock on the PostgreSQL table '%s': this run's wait for it reached "
                     "lock_timeout (SQLSTATE 55P03): %s",
                     table, words);
  }
  return "The PostgreSQL server refused to write the table (SQLSTATE " + error.sqlstate() + "): " + words;
}

std::string pgs_could_not_connect_message(const std::string& server, const std::string& reason) {
  const std::string words = pgs_one_line(reason);
  return "Could not connect to the PostgreSQL server " + server + (words.empty() ? std::string() : ": " + words);
}

pgs_library_error pgs_current_library_error() {
  try {
    throw;
  } catch (const tk_exception&) {
    throw;
  } catch (const tk_final_exception&) {
    throw;
  } catch (const pqxx::pqxx_exception& e) {
    const auto* refusal = dynamic_cast<const pqxx::sql_error*>(&e.base());
    return pgs_library_error{e.base().what(), refusal != nullptr ? refusal->sqlstate() : std::string(),
                             dynamic_cast<const pqxx::broken_connection*>(&e.base()) != nullptr ||
                                 dynamic_cast<const pqxx::in_doubt_error*>(&e.base()) != nullptr,
                             true};
  } catch (const std::exception& e) {
    return pgs_library_error{e.what(), std::string(), false, false};
  }
}

pgs_exception pgs_current_error(const std::string& prefix) {
  const pgs_library_error error = pgs_current_library_error();
  if (!error.from_library) return pgs_exception(prefix + error.what);
  const std::string& sqlstate = error.sqlstate;
  // Gone: the library says the connection broke or a commit's outcome is unknown; the server ended the
  // session (a connection exception, class 08, or an administrator's or crash shutdown, 57P01 to 57P03),
  // which libpq may not have seen yet; or the session's connection is closed.
  bool lost = error.broken || sqlstate.rfind("08", 0) == 0 || sqlstate == "57P01" || sqlstate == "57P02" ||
              sqlstate == "57P03";
  pgs_connection* const session =
      pgs_engine::exists() && pgs_engine::instance()->is_connected() ? &pgs_engine::instance()->connection() : nullptr;
  if (!lost && session != nullptr) lost = session->lost();
  std::string what = error.what;
  // The server's reason for ending the session, when it gave one, in place of the library's words for the
  // failure that followed (say "Could not obtain client encoding: not connected.").
  if (lost && session != nullptr && session->lost() && !session->farewell().empty()) {
    tk_log(2, "%s", what);
    what = session->farewell();
  }
  // A lost connection is said in one wording, whatever the library's words for it.
  return pgs_exception(prefix + (lost ? pgs_connection_lost_message(what) : what), sqlstate, lost);
}

void pgs_rethrow_current(const std::string& prefix) { throw pgs_current_error(prefix); }
