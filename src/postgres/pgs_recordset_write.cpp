// Writing rows into a PostgreSQL table: INSERT per record in its own committed transaction, update by
// primary key, the COPY stream of the fast append, and the run's batches (COPY, row by row when refused).
// Values always travel as parameters or COPY data.
#include <algorithm>
#include <atomic>

#include <libpq-fe.h>

#include <pqxx/except>
#include <pqxx/nontransaction>
#include <pqxx/prepared_statement>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_fn_validator.h"
#include "postgres/pgs_recordset.h"
#include "postgres/pgs_recordset_client.h"
#include "postgres/pgs_row_values.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

pgs_engine& engine() { return *pgs_engine::instance(); }

const char* const structure_message = "The structure of data source does not conform to the destination table.";

// The names as a message lists them: 'A', 'B'.
std::string quoted_names(const std::vector<std::u16string>& names) {
  std::string list;
  for (const std::u16string& name : names) list += (list.empty() ? "'" : ", '") + tk_to_utf8(name) + "'";
  return list;
}

// The structure failure with the columns that differ: source fields without a destination column, and the
// destination columns the source does not fill when that is what refuses the record.
std::string structure_failure(const std::vector<std::u16string>& without_column,
                              const std::vector<std::u16string>& not_filled) {
  std::string text = structure_message;
  if (!without_column.empty()) {
    text += without_column.size() == 1 ? " The destination table has no column for the source column "
                                       : " The destination table has no columns for the source columns ";
    text += quoted_names(without_column) + ".";
  }
  if (!not_filled.empty()) {
    text += not_filled.size() == 1 ? " The source has no column for the destination column "
                                   : " The source has no columns for the destination columns ";
    text += quoted_names(not_filled) + ".";
  }
  return text;
}

// A row that fails because the destination, not the row, is at fault (the connection is gone, the disk is
// full, the database is read-only: `destination_fault`, from pgs_recordset::destination_fault) is no refusal of
// that row: every row after it fails the same way, and merge and synchronize modes pass unique violations over
// without a word. It ends the table `table` with a message of its own (pgs_destination_failure), so no row is
// lost unreported and no table floods the report with one line per row.
[[noreturn]] void throw_failure(const pgs_exception& error, bool destination_fault, const std::u16string& table) {
  tk_log(1, "Got pqxx::pqxx_exception");
  // Said in the log once, where the refusal is reported (or passed over by merge and synchronize).
  tk_log(1, "%s", error.message());
  if (destination_fault) {
    // Without this the library's first reconnection attempt reuses the dead handle and fails, and with it
    // the next table.
    if (error.connection_lost() && engine().is_connected()) engine().connection().disconnect();
    throw pgs_destination_failure(pgs_destination_fault_message(error, table));
  }
  // The row's report gives the server's reason (the violated constraint, a value the column cannot hold).
  throw pgs_exception(pgs_one_line(error.message()), error.sqlstate());
}

void exec_in_batch(const pqxx::dbtransaction& tx, const std::string& sql) {
  pgs_exec_in_transaction(pgs_raw_connection(tx), sql);
}

// Statement parameters: null pointers are NULL, the texts stay owned by the vector of values.
std::vector<const char*> parameter_pointers(const std::vector<std::optional<std::string>>& values) {
  std::vector<const char*> pointers;
  pointers.reserve(values.size());
  for (const auto& value : values) pointers.push_back(value ? value->c_str() : nullptr);
  return pointers;
}

std::u16string placeholder(std::size_t number) {
  std::u16string text(1, u'$');
  for (char digit : std::to_string(number)) text += static_cast<char16_t>(digit);
  return text;
}

std::atomic<unsigned> statement_counter{0};

// The kind a column's values are written for. Columns of types the value layer does not know (time, uuid,
// json, inet...) read as text, but only character types take the empty text that an empty value becomes
// in a text column: for the others an empty value is NULL, so the row is not refused.
VARTYPE write_kind(const t_ftd& column) {
  if (column.vartype != VT_BSTR || column.pgs_type_name.empty()) return column.vartype;
  return pgs_character_type(column.pgs_type_name) ? VARTYPE{VT_BSTR} : VARTYPE{VT_EMPTY};
}

}  // namespace

const pgs_recordset::column_plan& pgs_recordset::plan_for(const udb_record& record, bool for_update) {
  bool same = plan_ && plan_->field_names.size() == record.size();
  for (std::size_t i = 0; same && i < record.size(); ++i) same = plan_->field_names[i] == record[i]->name;
  if (same) return *plan_;

  // The naming rules of the table's creation, applied once for the record's field names.
  column_plan plan;
  pgs_fn_validator validator(record);
  for (std::size_t i = 0; i < record.size(); ++i) {
    const udb_field& field = *record[i];
    plan.field_names.push_back(field.name);
    std::u16string name = field.name;
    if (!engine().settings().case_sensitive) name = tk_wstring(name).to_lower();
    if (!validator.is_acceptable(name)) name = validator.get_safe_name(name);
    if (for_update) {
      tk_wlog(1, u"Got safe-name for field#%d: %s", static_cast<int>(i), name);
    } else {
      tk_wlog(1, u"Got safe-name for field#%d: '%s'", static_cast<int>(i), name);
    }
    if (name != field.name) {
      tk_wlog(2, u"Store generated field's safe-name '%s'", name);
      tk_wlog(1, u"udb_validator::add_existing_name(%s)", name);
      validator.add_existing_name(name);
    }
    validator.restricted_names.push_back(name);
    plan.column_names.push_back(name);
    plan.columns.push_back(schema.get_field_idx(name));
    plan.kinds.push_back(plan.columns.back() < 0 ? VARTYPE{VT_EMPTY}
                                                 : write_kind(*schema[static_cast<std::size_t>(plan.columns.back())]));
    if (plan.columns.back() >= 0) {
      if (const auto type = pgs_binary_type_of(schema[static_cast<std::size_t>(plan.columns.back())]->pgs_type_name)) {
        plan.binary_types.push_back(*type);
      }
    }
  }
  if (plan.binary_types.size() != plan.field_names.size()) plan.binary_types.clear();
  for (const std::u16string& key_column : merge_key_) {
    std::size_t field = 0;
    while (field < plan.columns.size() &&
           (plan.columns[field] < 0 || schema[static_cast<std::size_t>(plan.columns[field])]->name != key_column)) {
      ++field;
    }
    if (field == plan.columns.size()) {
      plan.key_fields.clear();
      break;
    }
    plan.key_fields.push_back(field);
  }
  plan_ = std::move(plan);
  client_->insert.current = false;
  client_->update.current = false;
  client_->merge_insert.current = false;
  client_->earlier_key.current = false;
  return *plan_;
}

void pgs_recordset::client::prepare(prepared_statement& statement, pqxx::connection& connection, const std::u16string& sql) {
  release(statement);
  try {
    statement.name = "kestrova_statement_" + std::to_string(statement_counter++);
    connection.prepare(statement.name, tk_to_utf8(sql));
  } catch (...) {
    statement.name.clear();
    pgs_rethrow_current();
  }
  statement.on = &connection;
  statement.current = true;
}

void pgs_recordset::client::release(prepared_statement& statement) noexcept {
  if (!statement.name.empty() && pgs_engine::exists() && engine().is_connected() &&
      &engine().connection() == statement.on) {
    try {
      engine().connection().unprepare(statement.name);
    } catch (const std::exception& e) {
      tk_log(3, "ERROR: %s", e.what());
    }
  }
  statement.name.clear();
  statement.on = nullptr;
  statement.current = false;
}

void pgs_recordset::append_record(const udb_record& record) {
  tk_log(1, "pgs_recordset::append_record");
  tk_wlog(1, u"get_name()=%s", name);
  slow_append(record);
}

void pgs_recordset::slow_append(const udb_record& record) {
  tk_log(1, "pgs_recordset::slow_append");
  const column_plan& plan = insert_plan(record);
  prepare_insert(plan);
  std::vector<std::optional<std::string>> values;
  values.reserve(record.size());
  for (std::size_t i = 0; i < record.size(); ++i) values.push_back(pgs_param_text(*record[i], plan.kinds[i]));
  insert_row(parameter_pointers(values));
}

const pgs_recordset::column_plan& pgs_recordset::insert_plan(const udb_record& record) {
  const column_plan& plan = plan_for(record, false);
  const bool fewer_fields = record.size() < schema.size();
  if (!fewer_fields) tk_log(1, "Size of schema is less or equal to the size of record");
  std::vector<std::u16string> without_column;
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    if (plan.columns[i] < 0) {
      tk_wlog(1, u"Field %s not found in the schema", record[i]->name);
      without_column.push_back(record[i]->name);
    }
  }
  if (!fewer_fields && without_column.empty()) return plan;
  std::vector<std::u16string> not_filled;
  if (fewer_fields) {
    for (std::size_t column = 0; column < schema.size(); ++column) {
      if (std::find(plan.columns.begin(), plan.columns.end(), static_cast<int>(column)) == plan.columns.end()) {
        not_filled.push_back(schema[column]->name);
      }
    }
  }
  throw pgs_table_failure(structure_failure(without_column, not_filled));
}

void pgs_recordset::prepare_insert(const column_plan& plan) {
  pqxx::connection& conn = engine().connection();
  if (!client_->insert.current || client_->insert.on != &conn) {
    // Prepared once per record set (and again only when the field names change).
    std::u16string columns;
    std::u16string values;
    for (std::size_t i = 0; i < plan.column_names.size(); ++i) {
      if (i > 0) {
        columns += u", ";
        values += u", ";
      }
      columns += quote_pgs_name(plan.column_names[i]);
      values += placeholder(i + 1);
    }
    const std::u16string sql = u"INSERT INTO " + quote_pgs_name(name) + u"(" + columns + u")" + u" VALUES (" + values + u")";
    tk_wlog(2, u"Run SQL query: %s", sql);
    client::prepare(client_->insert, conn, sql);
  }
}

void pgs_recordset::insert_row(const std::vector<const char*>& pointers) {
  pqxx::connection& conn = engine().connection();
  try {
    // Each record is its own committed transaction: a refused record leaves the rows before it in place.
    // A single statement outside BEGIN is exactly that, committed by the server when it succeeds, and it
    // saves the two round trips of BEGIN and COMMIT on every row.
    pqxx::nontransaction tx(conn, "run_query");
    tx.exec_prepared(client_->insert.name, pqxx::prepare::make_dynamic_params(pointers));
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    throw_failure(error, destination_fault(error, write_statement::insert), name);
  }
}

bool pgs_recordset::insert_unless_there(const column_plan& plan, const std::vector<const char*>& pointers) {
  pqxx::connection& conn = engine().connection();
  try {
    if (!client_->merge_insert.current || client_->merge_insert.on != &conn) {
      std::vector<std::string> columns;
      for (const std::u16string& column : plan.column_names) columns.push_back(tk_to_utf8(quote_pgs_name(column)));
      std::vector<std::string> key;
      std::vector<std::size_t> key_parameters;
      for (const std::size_t field : plan.key_fields) {
        key.push_back(columns[field]);
        key_parameters.push_back(field + 1);
      }
      const std::string sql = pgs_conflict_sets::merge_row_statement(tk_to_utf8(get_safe_table_name()), columns, key,
                                                                     key_parameters, *first_xid_);
      tk_log(2, "Run SQL query: %s", sql);
      client::prepare(client_->merge_insert, conn, tk_from_utf8(sql));
    }
    // Its own committed transaction, as insert_row's.
    pqxx::nontransaction tx(conn, "run_query");
    return tx.exec_prepared(client_->merge_insert.name, pqxx::prepare::make_dynamic_params(pointers)).affected_rows() > 0;
  } catch (const pgs_exception& e) {
    // A statement the server cannot prepare is refused like any other.
    throw_failure(e, destination_fault(e, write_statement::insert), name);
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    throw_failure(error, destination_fault(error, write_statement::insert), name);
  }
}

bool pgs_recordset::key_was_there(const column_plan& plan, const std::vector<std::optional<std::string>>& values) {
  pqxx::connection& conn = engine().connection();
  std::vector<const char*> pointers;
  for (const std::size_t field : plan.key_fields) pointers.push_back(values[field] ? values[field]->c_str() : nullptr);
  try {
    if (!client_->earlier_key.current || client_->earlier_key.on != &conn) {
      std::vector<std::string> key;
      for (const std::size_t field : plan.key_fields) key.push_back(tk_to_utf8(quote_pgs_name(plan.column_names[field])));
      client::prepare(client_->earlier_key, conn,
                      tk_from_utf8(pgs_conflict_sets::earlier_key_statement(tk_to_utf8(get_safe_table_name()), key,
                                                                            *first_xid_)));
    }
    pqxx::nontransaction tx(conn, "run_query");
    return tx.exec_prepared(client_->earlier_key.name, pqxx::prepare::make_dynamic_params(pointers))[0][0].as<bool>();
  } catch (const pgs_exception& e) {
    // The question cannot be prepared: the row is reported with its own refusal.
    if (destination_fault(e, write_statement::insert)) throw_failure(e, true, name);
    return false;
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    if (destination_fault(error, write_statement::insert)) throw_failure(error, true, name);
    // The key's own value is refused (it is no value of its column): no row holds it.
    return false;
  }
}

bool pgs_recordset::key_holds_null(const udb_record& record, const column_plan& plan) {
  return std::any_of(plan.key_fields.begin(), plan.key_fields.end(),
                     [&](std::size_t field) { return !pgs_param_text(*record[field], plan.kinds[field]); });
}

bool pgs_recordset::write_alone(std::uint32_t record_number, const column_plan& plan,
                                const std::vector<std::optional<std::string>>& values, bool null_key) {
  row_pointers_.clear();
  for (const auto& value : values) row_pointers_.push_back(value ? value->c_str() : nullptr);
  const bool by_key = merges_by_key(plan);
  try {
    bool inserted = true;
    if (by_key) {
      inserted = insert_unless_there(plan, row_pointers_);
    } else {
      prepare_insert(plan);
      insert_row(row_pointers_);
    }
    if (inserted && null_key) ++null_key_rows_;
    return true;
  } catch (const pgs_exception& refusal) {
    // The statement passes over a row whose key was there before the run; only a refusal that may come before
    // that test (the server reading a value of the row) asks again. A key holding a NULL matches no row.
    if (by_key && !null_key && !refusal.is_unique_violation() && key_was_there(plan, values)) return true;
    if (refuse(record_number, refusal) == refusal_action::update) {
      update_refused_row(record_number, refusal, [&] { return update_row(plan, values); });
    }
    return false;
  }
}

void pgs_recordset::update(const udb_record& record) {
  tk_log(1, "pgs_recordset::update(n_u_index=%d)", n_u_index);
  try {
    update_record(record);
  } catch (const pgs_exception& e) {
    // This interface passes a refused update over; the batches report it (update_refused_row).
    tk_log(3, "%s", e.message());
  }
}

pgs_recordset::update_outcome pgs_recordset::update_record(const udb_record& record) {
  if (n_u_index < 0) {
    tk_log(1, "There's no primary/unique key");
    return update_outcome::no_key;
  }
  const column_plan& plan = plan_for(record, true);
  std::vector<std::optional<std::string>> values;
  values.reserve(record.size());
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (plan.columns[i] < 0) {
      tk_wlog(1, u"Field '%s' is not found in schema", record[i]->name);
      values.emplace_back();
      continue;
    }
    // Formed for the destination column, as INSERT and COPY form it: a row reads the same whichever way
    // it was written.
    values.push_back(pgs_param_text(*record[i], plan.kinds[i]));
  }
  return update_row(plan, values);
}

pgs_recordset::update_outcome pgs_recordset::update_row(const column_plan& plan,
                                                        const std::vector<std::optional<std::string>>& values) {
  if (n_u_index < 0) {
    tk_log(1, "There's no primary/unique key");
    return update_outcome::no_key;
  }
  if (static_cast<std::size_t>(n_u_index) >= indexes.size()) throw tk_mail_assertion(tk_checks::pgs_update_key_beyond_indexes);
  const std::vector<std::u16string>& key = indexes[static_cast<std::size_t>(n_u_index)].field_names;

  std::u16string assignments;
  std::u16string conditions;
  std::u16string first_key;
  std::vector<const char*> pointers;
  pointers.reserve(values.size());
  for (std::size_t i = 0; i < plan.column_names.size(); ++i) {
    if (plan.columns[i] < 0) continue;
    const std::u16string& column = plan.column_names[i];
    pointers.push_back(values[i] ? values[i]->c_str() : nullptr);
    const std::u16string term = quote_pgs_name(column) + u"=" + placeholder(pointers.size());
    const bool is_key = std::find(key.begin(), key.end(), column) != key.end();
    if (is_key) {
      tk_wlog(1, u"Field %s is a part of UKey", plan.field_names[i]);
      if (!conditions.empty()) conditions += u" AND ";
      conditions += term;
      if (first_key.empty()) first_key = quote_pgs_name(column);
    } else {
      tk_wlog(1, u"Field %s is NOT a part of UKey", plan.field_names[i]);
      if (!assignments.empty()) assignments += u", ";
      assignments += term;
    }
  }
  if (conditions.empty()) {
    tk_log(1, "Missing primary/unique key");
    return update_outcome::no_key;
  }
  // A row of key columns alone changes nothing, but whether its key is there still tells an update that
  // landed from one that matched no row.
  if (assignments.empty()) assignments = first_key + u"=" + first_key;
  const std::u16string sql = u"UPDATE " + quote_pgs_name(name) + u" SET " + assignments + u" WHERE " + conditions;
  tk_wlog(2, u"UPDATE QUERY: %s", sql);
  pqxx::connection& conn = engine().connection();
  try {
    // The statement depends only on the field names: prepared once for them.
    if (!client_->update.current || client_->update.on != &conn) client::prepare(client_->update, conn, sql);
    pqxx::work tx(conn, "run_query");
    const pqxx::result result = tx.exec_prepared(client_->update.name, pqxx::prepare::make_dynamic_params(pointers));
    tx.commit();
    return result.affected_rows() > 0 ? update_outcome::updated : update_outcome::no_row;
  } catch (const pgs_exception& e) {
    // A statement the server cannot prepare is refused like any other.
    throw_failure(e, destination_fault(e, write_statement::update), name);
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    throw_failure(error, destination_fault(error, write_statement::update), name);
  }
}

void pgs_recordset::fast_append(const udb_record& record) {
  tk_log(1, "pgs_recordset::fast_append");
  if (record.size() < schema.size()) throw pgs_table_failure(structure_message);
  pqxx::connection& conn = engine().connection();
  try {
    if (!client_->copy_writer) {
      client_->copy_tx = std::make_unique<pqxx::work>(conn, "fast_append");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      client_->copy_writer = std::make_unique<pqxx::tablewriter>(*client_->copy_tx, tk_to_utf8(get_safe_table_name()));
#pragma GCC diagnostic pop
    }
    std::vector<std::optional<std::string>> fields;
    fields.reserve(schema.size());
    for (std::size_t i = 0; i < schema.size(); ++i) {
      fields.push_back(pgs_param_text(*record[i], write_kind(*schema[i])));
      if (tk_log_wanted(1)) {
        tk_log(1, "column #%d has value: %s/%s", static_cast<int>(i), tk_to_utf8(record[i]->to_wstring()),
               pgs_copy_field(fields.back()));
      }
    }
    client_->copy_writer->write_raw_line(pgs_copy_line(fields));
  } catch (const pqxx::pqxx_exception&) {
    // The stream's transaction stays open: nothing more can be asked of the catalogue on this connection.
    const pgs_exception error = pgs_current_error();
    throw_failure(error, error.is_destination_fault(), name);
  }
}

void pgs_recordset::finish() {
  tk_log(1, "pgs_recordset::finish");
  if (!client_->copy_writer) return;
  try {
    client_->copy_writer->complete();
    client_->copy_writer.reset();
    client_->copy_tx->commit();
    client_->copy_tx.reset();
  } catch (const pqxx::pqxx_exception& e) {
    tk_log(1, "Got pqxx::pqxx_exception");
    tk_log(3, "%s", e.base().what());
    const pgs_exception error = pgs_current_error(tk_format("Cannot write the rows of table '%s': ", name));
    try {
      client_->copy_writer.reset();
      client_->copy_tx.reset();
    } catch (...) {
    }
    throw error;
  }
}

// ---------------------------------------------------------------- batches

bool pgs_recordset::write_by_sets(pgs_conflict_sets::rule rule) {
  // Rows written alone are passed over only on a unique violation. A set passes over what conflicts with
  // any unique index that checks at once, but also what an exclusion constraint refuses, and it cannot
  // use a key checked later: such tables keep the row-by-row way.
  // The key rows are matched by: the primary key, else the first unique index by name over plain columns (not
  // partial, not of expressions; INCLUDE columns are no part of it). And the first transaction id that
  // the run's own rows of the table can carry: the next one the server hands out.
  const auto [schema_name, table_name] = catalogue_names();
  bool keyed = false;
  bool other_rules = false;
  std::vector<std::u16string> key;
  std::int64_t next_xid = 0;
  try {
    pqxx::work tx(engine().connection(), "conflict_rules");
    const pqxx::result facts = tx.exec_params(
        "WITH ix AS (SELECT ix.*, i.relname AS index_name FROM pg_index ix JOIN pg_class i ON i.oid = ix.indexrelid "
        "JOIN pg_class t ON t.oid = ix.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
        "WHERE n.nspname = $1 AND t.relname = $2), "
        "facts AS (SELECT coalesce(bool_or(indisunique), false) AS keyed, "
        "coalesce(bool_or(indisexclusion OR (indisunique AND NOT indimmediate)), false) AS other_rules, "
        "txid_snapshot_xmax(txid_current_snapshot()) AS next_xid FROM ix), "
        "k AS (SELECT indrelid, indkey, indnkeyatts FROM ix WHERE indisunique AND indisvalid AND indpred IS NULL "
        "AND indexprs IS NULL ORDER BY indisprimary DESC, index_name LIMIT 1), "
        "key_columns AS (SELECT a.attname, c.ord FROM k CROSS JOIN unnest(k.indkey::int2[]) WITH ORDINALITY "
        "c(attnum, ord) JOIN pg_attribute a ON a.attrelid = k.indrelid AND a.attnum = c.attnum "
        "WHERE c.ord <= k.indnkeyatts) "
        "SELECT f.keyed, f.other_rules, f.next_xid, c.attname FROM facts f LEFT JOIN key_columns c ON true "
        "ORDER BY c.ord",
        schema_name, table_name);
    keyed = facts[0][0].as<bool>();
    other_rules = facts[0][1].as<bool>();
    next_xid = facts[0][2].as<std::int64_t>();
    for (const auto& row : facts) {
      if (!row[3].is_null()) key.push_back(tk_from_utf8(row[3].c_str()));
    }
    tx.commit();
  } catch (...) {
    pgs_rethrow_current();
  }
  tk_wlog(2, u"Table '%s': unique index %d, exclusion or deferred key %d, key of %d columns", name, keyed ? 1 : 0,
          other_rules ? 1 : 0, static_cast<int>(key.size()));
  merge_key_ = std::move(key);
  // A new column plan finds the key's fields.
  plan_.reset();
  if (rule == pgs_conflict_sets::rule::skip) {
    first_xid_ = next_xid;
  } else {
    first_xid_.reset();
  }
  if (!keyed || other_rules) return false;
  set_rule_ = rule;
  batch_limit_ = std::max(batch_limit_, first_set_rows);
  return true;
}

udb_batch_writer* pgs_recordset::begin_batches(udb_batch_writer::plan plan) {
  batch_flush();
  row_by_row_ = false;
  set_rule_.reset();
  merge_key_.clear();
  first_xid_.reset();
  plan_.reset();
  rows_not_updated_ = 0;
  null_key_rows_ = 0;
  records_done_ = 0;
  // Merge and synchronize keep a table that was there; every other table the rows go into was made by this run.
  const bool kept = plan.table_existed && (plan.mode == conversion_mode::merge || plan.mode == conversion_mode::synchronize);
  if (kept) {
    // Merge and synchronize into a table that was there go by sets where its keys allow, else row by row,
    // acting on each refusal.
    const bool by_sets = write_by_sets(plan.mode == conversion_mode::merge ? pgs_conflict_sets::rule::skip
                                                                           : pgs_conflict_sets::rule::update);
    // Synchronize without a primary key updates nothing: row by row, each row already there is counted,
    // where a set would pass it over unseen.
    row_by_row_ = !by_sets || (plan.mode == conversion_mode::synchronize && n_u_index < 0);
    if (row_by_row_) set_rule_.reset();
  }
  // A table this run made has the column types the binary form is made for; one that was there may have
  // any, and goes as text.
  binary_rows_ = !kept;
  batch_plan_ = std::move(plan);
  return this;
}

udb_batch_writer::refusal_action pgs_recordset::refuse(std::uint32_t record_number, const pgs_exception& refusal,
                                                       bool key_exists) {
  TK_ASSERT(batch_plan_.on_refusal);
  return batch_plan_.on_refusal(udb_batch_writer::refusal{record_number, refusal, refusal.sqlstate(), key_exists});
}

udb_batch_writer::refusal_action pgs_recordset::refuse(std::uint32_t record_number, const pgs_exception& refusal) {
  return refuse(record_number, refusal, refusal.is_unique_violation());
}

void pgs_recordset::update_refused_row(std::uint32_t record_number, const pgs_exception& insert_refusal,
                                       const std::function<update_outcome()>& update) {
  // Every row synchronize neither inserts nor updates is reported: the update's own refusal, or, when no row
  // has the key, the insert's (the row collided on another unique key). A table without a primary key
  // cannot update: its rows already there are counted and said once for the table.
  update_outcome outcome = update_outcome::updated;
  try {
    outcome = update();
  } catch (const pgs_exception& refusal) {
    refuse(record_number, refusal, false);
    return;
  }
  if (outcome == update_outcome::no_row) refuse(record_number, insert_refusal, false);
  if (outcome == update_outcome::no_key) ++rows_not_updated_;
}

std::string pgs_recordset::not_written(std::uint32_t first) const {
  // The table ends here: every record from the first one not written to the source's last.
  const std::uint32_t last = std::max({first, held_.empty() ? first : held_.back().number, batch_plan_.last_record});
  if (last == first) return tk_format("; record #%d was not written", static_cast<int>(first));
  return tk_format("; records #%d to #%d were not written", static_cast<int>(first), static_cast<int>(last));
}

void pgs_recordset::batch_append(const udb_record& record, std::uint32_t record_number) {
  if (row_by_row_) {
    // Merge and synchronize act on each refusal of a table that was there before the run: row by row.
    const column_plan& plan = insert_plan(record);
    row_values_.clear();
    for (std::size_t i = 0; i < record.size(); ++i) row_values_.push_back(pgs_param_text(*record[i], plan.kinds[i]));
    try {
      write_alone(record_number, plan, row_values_, key_holds_null(record, plan));
    } catch (const pgs_destination_failure& e) {
      records_done_ = record_number - 1;
      throw pgs_destination_failure(e.message() + not_written(record_number));
    }
    records_done_ = record_number;
    return;
  }
  const column_plan* fitting = nullptr;
  try {
    fitting = &insert_plan(record);
  } catch (const pgs_table_failure&) {
    // The table ends here: the rows held are not written (the record set would roll them back anyway).
    abandon_batch();
    throw;
  }
  const column_plan& plan = *fitting;
  // The bound costs nothing; the exact size, a pass over every text, only for a row that may be large.
  const auto copy_bytes = [&record](std::size_t (*of)(const ole_variant&)) {
    std::size_t size = 0;
    for (const udb_field* field : record) size += of(*field);
    return size;
  };
  if (copy_bytes(pgs_copy_size_bound) > large_row_bytes && copy_bytes(pgs_copy_size_estimate) > large_row_bytes) {
    stream_large_row(record, record_number, plan);
    return;
  }
  std::size_t offset = batch_text_.size();
  try {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) batch_text_ += '\t';
      pgs_append_copy_value(batch_text_, *record[i], plan.kinds[i]);
    }
    batch_text_ += '\n';
  } catch (...) {
    // A value that cannot be written fails its record alone: the batch stays as it was.
    batch_text_.resize(offset);
    throw;
  }
  if (binary_rows_ && (plan.binary_types.empty() || !append_binary_row(plan, offset))) {
    // A row with a value whose binary form is not certain goes as text, and so does the rest of the table:
    // the rows held before it are written first, in their own form.
    binary_rows_ = false;
    if (!held_.empty()) {
      std::string line = batch_text_.substr(offset);
      batch_text_.resize(offset);
      batch_flush();
      batch_text_ = std::move(line);
      offset = 0;
    }
  }
  held_.push_back(held_row{offset, record_number, key_holds_null(record, plan)});

  // A batch of one row is written as the row alone; larger ones stream through COPY while rows arrive, so
  // the server works on them while the next rows are read.
  if (batch_limit_ > 1) {
    // The stream opens with the batch's first row; one that could not open leaves the batch to be
    // written row by row, so no row is ever left off a stream.
    if (held_.size() == 1) open_batch_copy(plan, binary_rows_);
    put_copy_data();
  }
  if (held_.size() >= batch_limit_ || batch_text_.size() >= max_batch_bytes) batch_flush();
}

bool pgs_recordset::append_binary_row(const column_plan& plan, std::size_t offset) {
  const std::size_t start = batch_binary_.size();
  pgs_append_binary_row_start(batch_binary_, plan.binary_types.size());
  // The line's fields, as the text form has them (a tab or line end inside a value is escaped).
  const std::string_view line(batch_text_.data() + offset, batch_text_.size() - offset - 1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < plan.binary_types.size(); ++i) {
    const std::size_t tab = i + 1 < plan.binary_types.size() ? line.find('\t', at) : line.size();
    if (tab == std::string_view::npos ||
        !pgs_append_binary_field(batch_binary_, line.substr(at, tab - at), plan.binary_types[i])) {
      batch_binary_.resize(start);
      return false;
    }
    at = tab + 1;
  }
  return true;
}

void pgs_recordset::stream_large_row(const udb_record& record, std::uint32_t record_number, const column_plan& plan) {
  // A value that cannot be written fails its record before anything of it is sent.
  for (const udb_field* field : record) pgs_refuse_nul(*field);
  batch_flush();  // the rows before it first, in record order
  struct streaming {
    pgs_recordset& set;
    ~streaming() { set.streamed_ = nullptr; }
  } guard{*this};
  streamed_ = &record;
  const std::size_t limit = batch_limit_;
  held_.push_back(held_row{0, record_number, key_holds_null(record, plan)});
  open_batch_copy(plan, false);
  if (client_->batch_stream && !copy_refused_) {
    constexpr std::size_t piece = 65536;
    const auto send = [&] {
      put_copy_data();
      batch_text_.clear();
      sent_ = 0;
    };
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) batch_text_ += '\t';
      pgs_stream_copy_value(batch_text_, *record[i], plan.kinds[i], piece, send);
    }
    batch_text_ += '\n';
    send();
  }
  batch_flush();
  batch_limit_ = limit;  // one row alone says nothing of the batches around it
}

void pgs_recordset::open_batch_copy(const column_plan& plan, bool binary) {
  pqxx::connection& conn = engine().connection();
  std::vector<std::string> columns;
  columns.reserve(plan.column_names.size());
  for (const std::u16string& column : plan.column_names) columns.push_back(tk_to_utf8(quote_pgs_name(column)));
  std::string target = tk_to_utf8(get_safe_table_name());
  if (set_rule_) {
    // The statements follow the plan: made again when the field names change.
    std::vector<std::string> key;
    if (*set_rule_ == pgs_conflict_sets::rule::skip) {
      // Merge matches rows by its key's columns as the plan names them, which the staging table names alike.
      for (const std::size_t field : plan.key_fields) key.push_back(columns[field]);
    } else if (n_u_index >= 0 && indexes[static_cast<std::size_t>(n_u_index)].primary) {
      for (const std::u16string& column : indexes[static_cast<std::size_t>(n_u_index)].field_names) {
        key.push_back(tk_to_utf8(quote_pgs_name(column)));
      }
    }
    sets_.emplace(target, columns, key, *set_rule_, first_xid_.value_or(0));
    target = pgs_conflict_sets::stage_name();
  }
  // Columns named as the INSERT names them, so both ways of writing a row match fields alike.
  std::string statement = "COPY " + target + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) statement += (i > 0 ? ", " : "") + columns[i];
  statement += binary ? ") FROM STDIN (FORMAT binary)" : ") FROM STDIN";
  binary_batch_ = binary;
  try {
    client_->batch_tx = std::make_unique<pqxx::work>(conn, "fast_append");
    if (sets_) exec_in_batch(*client_->batch_tx, sets_->stage_statement());
    client_->batch_stream = std::make_unique<pgs_copy_stream>(pgs_raw_connection(*client_->batch_tx),
                                                              std::move(statement),
                                                              binary ? pgs_binary_copy_header() : std::string_view());
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    client_->batch_stream.reset();
    client_->batch_tx.reset();
    if (destination_fault(error, write_statement::insert)) end_table(0, error);
    // The stream could not start: the rows are written one by one instead.
    batch_refusal_ = pgs_one_line(error.message());
    copy_refused_ = true;
  }
  sent_ = 0;
}

void pgs_recordset::put_copy_data() {
  if (!client_->batch_stream || copy_refused_) return;
  const std::string& data = binary_batch_ ? batch_binary_ : batch_text_;
  // Pieces of at most 64 KB keep the client library's buffer small whatever the size of a value.
  constexpr std::size_t piece = 65536;
  for (std::size_t at = sent_; at < data.size();) {
    const std::size_t n = std::min(piece, data.size() - at);
    if (!client_->batch_stream->put(data.data() + at, n)) {
      if (engine().connection().lost()) {
        end_table(0, pgs_exception(PQerrorMessage(pgs_raw_connection(*client_->batch_tx)), std::string(), true));
      }
      // The server has refused the stream already (it reports why when the stream ends): nothing more goes.
      copy_refused_ = true;
      return;
    }
    at += n;
    sent_ = at;
  }
}

void pgs_recordset::batch_flush() {
  if (held_.empty()) return;
  const std::size_t rows = held_.size();
  bool refused = copy_refused_ || !client_->batch_stream;
  // A batch of one row is written alone, not streamed: landing, it counts as a clean batch, so a size
  // that fell to one row grows again. Known only before the stream is let go.
  const bool alone = !client_->batch_stream && !copy_refused_;
  if (client_->batch_stream) {
    pqxx::connection& conn = engine().connection();
    try {
      client_->batch_stream->finish(binary_batch_ ? pgs_binary_copy_trailer() : std::string_view());
      client_->batch_stream.reset();
      // By sets: the staged rows go into the table in one statement, or the batch is refused whole.
      if (sets_) exec_in_batch(*client_->batch_tx, sets_->insert_statement());
      client_->batch_tx->commit();
      client_->batch_tx.reset();
    } catch (const pqxx::in_doubt_error& e) {
      std::string message = pgs_connection_lost_message() +
                            tk_format(" while records #%d to #%d were being committed; they may not have been "
                                      "written: %s",
                                      static_cast<int>(held_.front().number), static_cast<int>(held_.back().number),
                                      e.what());
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
      if (batch_plan_.last_record > held_.back().number) message += not_written(held_.back().number + 1);
      // Whether the batch landed is not known: its rows are not counted as written.
      records_done_ = held_.front().number - 1;
      client_->batch_stream.reset();
      client_->batch_tx.reset();
      conn.disconnect();
      drop_batch();
      throw pgs_destination_failure(message);
    } catch (const pqxx::pqxx_exception&) {
      const pgs_exception error = pgs_current_error();
      try {
        client_->batch_stream.reset();
        client_->batch_tx.reset();
      } catch (...) {
      }
      // The destination itself failed (disk full, read-only, gone): every row would meet the same.
      if (destination_fault(error, write_statement::insert)) end_table(0, error);
      // A row of the batch was refused: all of it is rolled back and written again row by row, where the
      // refusal is reported with its record (so the log says it once).
      tk_log(1, "Got pqxx::pqxx_exception");
      batch_refusal_ = pgs_one_line(error.message());
      refused = true;
    }
  }
  if (refused) {
    if (!batch_refusal_.empty()) {
      // One line for the batch: the rows themselves are decided, and any refused row reported with its reason,
      // one by one, so the set's reason (most often that row's) is not said again here.
      tk_log(3, "Table '%s', records #%d to #%d: the server refused them as a set, so they are written one by one",
             name, static_cast<int>(held_.front().number), static_cast<int>(held_.back().number));
      tk_log(1, "%s", batch_refusal_);
    }
    bool all_landed = false;
    try {
      all_landed = replay_held(0);
    } catch (...) {
      // Whatever leaves the replay (the table's end, an Abort, a stop) leaves no row behind to be written
      // again by a later flush.
      abandon_batch();
      throw;
    }
    batch_limit_ =
        alone && all_landed ? std::min(max_batch_rows, batch_limit_ * 2) : std::max<std::size_t>(1, rows / 4);
  } else {
    batch_limit_ = std::min(max_batch_rows, batch_limit_ * 2);
    null_key_rows_ += static_cast<std::uint64_t>(
        std::count_if(held_.begin(), held_.end(), [](const held_row& row) { return row.null_key; }));
  }
  records_done_ = held_.back().number;
  drop_batch();
}

bool pgs_recordset::replay_held(std::size_t first) {
  bool all_landed = true;
  const column_plan& plan = *plan_;
  for (std::size_t r = first; r < held_.size(); ++r) {
    row_values_.clear();
    if (streamed_ != nullptr) {
      // A large row's text was never kept: its values come from the record again.
      for (std::size_t i = 0; i < streamed_->size(); ++i) {
        row_values_.push_back(pgs_param_text(*(*streamed_)[i], plan.kinds[i]));
      }
    } else {
      const std::size_t begin = held_[r].offset;
      const std::size_t end = (r + 1 < held_.size() ? held_[r + 1].offset : batch_text_.size()) - 1;  // before '\n'
      const std::string_view line(batch_text_.data() + begin, end - begin);
      for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        row_values_.push_back(pgs_copy_field_text(line.substr(at, tab == std::string_view::npos ? tab : tab - at)));
        if (tab == std::string_view::npos) break;
        at = tab + 1;
      }
    }
    try {
      if (!write_alone(held_[r].number, plan, row_values_, held_[r].null_key)) all_landed = false;
    } catch (const pgs_destination_failure& e) {
      // The destination failed on this row: it and the ones after it are not written.
      end_table(r, e.message());
    }
  }
  return all_landed;
}

void pgs_recordset::end_table(std::size_t first, const pgs_exception& error) {
  tk_log(1, "Got pqxx::pqxx_exception");
  tk_log(3, "%s", error.message());
  if (error.connection_lost() && pgs_engine::exists() && engine().is_connected()) engine().connection().disconnect();
  end_table(first, pgs_destination_fault_message(error, name));
}

void pgs_recordset::end_table(std::size_t first, const std::string& reason) {
  std::string message = reason;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (first < held_.size()) {
    message += not_written(held_[first].number);
    records_done_ = held_[first].number - 1;
  }
  try {
    client_->batch_stream.reset();
    client_->batch_tx.reset();
  } catch (...) {
  }
  drop_batch();
  throw pgs_destination_failure(message);
}

void pgs_recordset::abandon_batch() noexcept {
  if (!held_.empty()) {
    // Only an Abort or a failure leaves rows unflushed: they were never counted as written.
    tk_log(3, held_.size() == 1 ? "%d row held for table '%s' was not written"
                                : "%d rows held for table '%s' were not written",
           static_cast<int>(held_.size()), name);
  }
  try {
    client_->batch_stream.reset();
    client_->batch_tx.reset();
  } catch (...) {
  }
  drop_batch();
}

void pgs_recordset::drop_batch() noexcept {
  batch_refusal_.clear();
  batch_text_.clear();
  batch_binary_.clear();
  held_.clear();
  sent_ = 0;
  copy_refused_ = false;
}
