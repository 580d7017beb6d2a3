// PostgreSQL-side exception and the translation of client-library errors into it.
#include "postgres/pgs_exception.h"

#include <exception>
#include <utility>

#include <pqxx/except>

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

pgs_exception::pgs_exception(const std::string& message, std::string sqlstate, std::string server_reason)
    : tk_exception(message, 0), sqlstate_(std::move(sqlstate)), server_reason_(one_line(std::move(server_reason))) {
  tk_log(2, "pgs_exception::ctor");
}

pgs_table_failure::pgs_table_failure(const std::string& message) : tk_exception(message, 0) { set_ends_table(); }

void pgs_rethrow_current(const std::string& prefix) {
  try {
    throw;
  } catch (const tk_exception&) {
    throw;
  } catch (const tk_final_exception&) {
    throw;
  } catch (const pqxx::pqxx_exception& e) {
    throw pgs_exception(prefix + e.base().what());
  } catch (const std::exception& e) {
    throw pgs_exception(prefix + e.what());
  }
}
