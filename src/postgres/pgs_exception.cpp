// PostgreSQL-side exception and the translation of client-library errors into it.
#include "postgres/pgs_exception.h"

#include <exception>
#include <utility>

#include <pqxx/except>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "toolkit/tk_logger.h"

namespace {

// The library's message on one line: "ERROR:  text\nDETAIL:  more\n" becomes "text DETAIL: more".
std::string one_line(std::string text) {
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

}  // namespace

pgs_exception::pgs_exception(const std::string& message, std::string sqlstate, std::string server_reason,
                             bool connection_lost)
    : tk_exception(message, 0), sqlstate_(std::move(sqlstate)), connection_lost_(connection_lost) {
  set_server_reason(one_line(std::move(server_reason)));
  tk_log(2, "pgs_exception::ctor");
}

pgs_table_failure::pgs_table_failure(const std::string& message) : tk_exception(message, 0) { set_ends_table(); }

pgs_exception pgs_current_error(const std::string& prefix) {
  try {
    throw;
  } catch (const tk_exception&) {
    throw;
  } catch (const tk_final_exception&) {
    throw;
  } catch (const pqxx::pqxx_exception& e) {
    const auto* refusal = dynamic_cast<const pqxx::sql_error*>(&e.base());
    const std::string sqlstate = refusal != nullptr ? refusal->sqlstate() : std::string();
    // Gone: the library says the connection broke or a commit's outcome is unknown; the server ended the
    // session (a connection exception, class 08, or an administrator's or crash shutdown, 57P01 to 57P03),
    // which libpq may not have seen yet; or the session's connection is closed.
    bool lost = dynamic_cast<const pqxx::broken_connection*>(&e.base()) != nullptr ||
                dynamic_cast<const pqxx::in_doubt_error*>(&e.base()) != nullptr || sqlstate.rfind("08", 0) == 0 ||
                sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03";
    if (!lost && pgs_engine::exists() && pgs_engine::instance()->is_connected()) {
      lost = pgs_engine::instance()->connection().lost();
    }
    return pgs_exception(prefix + e.base().what(), sqlstate, std::string(), lost);
  } catch (const std::exception& e) {
    return pgs_exception(prefix + e.what());
  }
}

void pgs_rethrow_current(const std::string& prefix) { throw pgs_current_error(prefix); }
