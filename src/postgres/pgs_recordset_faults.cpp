// Which refusals of a table's writes are the destination's (the table ends once) and which the row's (the row
// is reported and the table goes on), where one SQLSTATE means either.
#include <exception>

#include <pqxx/except>
#include <pqxx/nontransaction>
#include <pqxx/transaction>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

pgs_engine& engine() { return *pgs_engine::instance(); }

const char* const insufficient_privilege = "42501";
const char* const lock_not_available = "55P03";

}  // namespace

bool pgs_recordset::destination_fault(const pgs_exception& error, write_statement statement) {
  if (!error.is_destination_fault()) return false;
  if (error.connection_lost()) return true;
  if (error.sqlstate() == insufficient_privilege) {
    const write_rights& rights = table_write_rights();
    const bool may_write = statement == write_statement::insert ? rights.insert : rights.update;
    return !(rights.row_security && may_write);
  }
  if (error.sqlstate() == lock_not_available) return table_locked_elsewhere();
  return true;
}

const pgs_recordset::write_rights& pgs_recordset::table_write_rights() {
  if (write_rights_) return *write_rights_;
  write_rights rights;
  const auto [schema_name, table_name] = catalogue_names();
  try {
    pqxx::nontransaction tx(engine().connection(), "write_rights");
    // Column privileges count as the table's when they cover every column a row is written to. With
    // row_security off the server refuses a table under a policy as a whole.
    const pqxx::result facts = tx.exec_params(
        "SELECT row_security_active(c.oid) AND current_setting('row_security') = 'on', "
        "has_schema_privilege(c.relnamespace, 'USAGE') AND "
        "coalesce(bool_and(has_column_privilege(c.oid, a.attnum, 'INSERT')), false), "
        "has_schema_privilege(c.relnamespace, 'USAGE') AND coalesce(bool_and(has_column_privilege(c.oid, a.attnum, "
        "'UPDATE') AND has_column_privilege(c.oid, a.attnum, 'SELECT')), false) "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "WHERE n.nspname = $1 AND c.relname = $2 GROUP BY c.oid, c.relnamespace",
        schema_name, table_name);
    if (!facts.empty()) {
      rights.row_security = facts[0][0].as<bool>();
      rights.insert = facts[0][1].as<bool>();
      rights.update = facts[0][2].as<bool>();
    }
  } catch (const std::exception& e) {
    // Not known: the refusal is taken as the destination's, which ends the table with one message.
    tk_log(3, "The rights on table '%s' could not be read: %s", name, e.what());
    write_rights_ = rights;
    return *write_rights_;
  }
  tk_wlog(2, u"Table '%s': row-level security %d, may insert %d, may update %d", name, rights.row_security ? 1 : 0,
          rights.insert ? 1 : 0, rights.update ? 1 : 0);
  write_rights_ = rights;
  return *write_rights_;
}

bool pgs_recordset::table_locked_elsewhere() {
  // The lock every write of a row takes on its table: not to be had at once means another session holds the
  // table itself. The probe's transaction is rolled back, so nothing of it stays.
  try {
    pqxx::work tx(engine().connection(), "lock_probe");
    tx.exec("LOCK TABLE " + tk_to_utf8(get_safe_table_name()) + " IN ROW EXCLUSIVE MODE NOWAIT");
    return false;
  } catch (const std::exception& e) {
    tk_log(2, "Table '%s' is locked by another session: %s", name, e.what());
    return true;
  }
}
