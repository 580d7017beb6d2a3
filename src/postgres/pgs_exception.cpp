// PostgreSQL-side exception and the translation of client-library errors into it.
#include "postgres/pgs_exception.h"

#include <exception>
#include <utility>

#include <pqxx/except>

#include "toolkit/tk_logger.h"

pgs_exception::pgs_exception(const std::string& message, std::string sqlstate)
    : tk_exception(message, 0), sqlstate_(std::move(sqlstate)) {
  tk_log(2, "pgs_exception::ctor");
}

pgs_table_failure::pgs_table_failure(const std::string& message) : tk_exception(message, 0) {}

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
