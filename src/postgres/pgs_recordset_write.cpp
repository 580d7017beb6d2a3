// Writing rows into a PostgreSQL table: INSERT per record in its own committed transaction, update by
// primary key, the rows merge and synchronize write alone, and the COPY stream of the fast append; the run's
// batches are in pgs_recordset_batches.cpp. Values always travel as parameters or COPY data.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <libpq-fe.h>

#include <pqxx/except>
#include <pqxx/nontransaction>
#include <pqxx/prepared_statement>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_fn_validator.h"
#include "postgres/pgs_merge_key.h"
#include "postgres/pgs_recordset.h"
#include "postgres/pgs_recordset_client.h"
#include "postgres/pgs_row_values.h"
#include "postgres/pgs_statement_error.h"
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
// `columns` and `parameters`, when given, are the statement's parameters in order, by which a refused value is named.
[[noreturn]] void throw_failure(const pgs_exception& error, bool destination_fault, const std::u16string& table,
                                const std::vector<std::u16string>& columns = {},
                                const std::vector<const char*>& parameters = {}) {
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
  throw pgs_exception(pgs_refused_row_reason(error.message(), columns, parameters), error.sqlstate());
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

  // The naming rules of the table's creation, applied once for the record's field names. A field fills the
  // column the server finds by its derived name in the statements: exactly that name when names are
  // case-sensitive (quoted), else the name with its ASCII capitals folded, as the server folds a name not quoted.
  // To the server, a column whose name differs otherwise in letter case is another column.
  const bool case_sensitive = engine().settings().case_sensitive;
  const auto column_named = [this, case_sensitive](std::u16string name) {
    if (!case_sensitive) {
      for (char16_t& c : name) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      }
    }
    for (std::size_t i = 0; i < schema.size(); ++i) {
      if (schema[i]->name == name) return static_cast<int>(i);
    }
    return -1;
  };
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
    plan.columns.push_back(column_named(name));
    plan.kinds.push_back(plan.columns.back() < 0 ? VARTYPE{VT_EMPTY}
                                                 : write_kind(*schema[static_cast<std::size_t>(plan.columns.back())]));
    if (plan.columns.back() >= 0) {
      if (const auto type = pgs_binary_type_of(schema[static_cast<std::size_t>(plan.columns.back())]->pgs_type_name)) {
        plan.binary_types.push_back(*type);
      }
    }
  }
  if (plan.binary_types.size() != plan.field_names.size()) plan.binary_types.clear();
  for (const pgs_key_column& key_column : merge_key_.columns) {
    const std::u16string key_name = tk_from_utf8(key_column.name);
    std::size_t field = 0;
    while (field < plan.columns.size() &&
           (plan.columns[field] < 0 || schema[static_cast<std::size_t>(plan.columns[field])]->name != key_name)) {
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
  client_->update_earlier.current = false;
  client_->merge_insert.current = false;
  client_->earlier_key.current = false;
  return *plan_;
}

void pgs_recordset::client::prepare(prepared_statement& statement, pqxx::connection_base& connection, const std::u16string& sql) {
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
  // A field whose column is there under a name that differs in letter case alone: the column's name, and the
  // name the statements would give it.
  std::vector<std::u16string> spelled_otherwise;
  std::vector<std::u16string> derived_names;
  std::vector<int> matched_columns = plan.columns;
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    if (plan.columns[i] < 0) {
      tk_wlog(1, u"Field %s not found in the schema", record[i]->name);
      const int column = schema.get_field_idx(plan.column_names[i]);
      if (column < 0) {
        without_column.push_back(record[i]->name);
        continue;
      }
      spelled_otherwise.push_back(schema[static_cast<std::size_t>(column)]->name);
      derived_names.push_back(plan.column_names[i]);
      matched_columns[i] = column;
    }
  }
  if (!fewer_fields && without_column.empty() && spelled_otherwise.empty()) return plan;
  std::vector<std::u16string> not_filled;
  if (fewer_fields) {
    for (std::size_t column = 0; column < schema.size(); ++column) {
      if (std::find(matched_columns.begin(), matched_columns.end(), static_cast<int>(column)) == matched_columns.end()) {
        not_filled.push_back(schema[column]->name);
      }
    }
  }
  std::string text = structure_failure(without_column, not_filled);
  if (!spelled_otherwise.empty()) {
    text += spelled_otherwise.size() == 1 ? " The destination column " : " The destination columns ";
    text += quoted_names(spelled_otherwise);
    text += spelled_otherwise.size() == 1 ? " differs only in letter case from the name the source column gets, "
                                          : " differ only in letter case from the names the source columns get, ";
    text += quoted_names(derived_names) + ".";
  }
  throw pgs_table_failure(text);
}

void pgs_recordset::prepare_insert(const column_plan& plan) {
  pqxx::connection_base& conn = engine().connection();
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
    std::u16string sql = u"INSERT INTO " + quote_pgs_name(name) + u"(" + columns + u")" + u" VALUES (" + values + u")";
    if (keeps_own_xids()) sql += u" RETURNING txid_current()";
    tk_wlog(2, u"Run SQL query: %s", sql);
    client::prepare(client_->insert, conn, sql);
  }
}

std::uint64_t pgs_recordset::insert_row(const std::vector<const char*>& pointers) {
  pqxx::connection_base& conn = engine().connection();
  try {
    // Each record is its own committed transaction: a refused record leaves the rows before it in place.
    // A single statement outside BEGIN is exactly that, committed by the server when it succeeds, and it
    // saves the two round trips of BEGIN and COMMIT on every row.
    pqxx::nontransaction tx(conn, "run_query");
    const pqxx::result result = tx.exec_prepared(client_->insert.name, pqxx::prepare::make_dynamic_params(pointers));
    if (!result.empty()) note_own_write(result[0][0].c_str());
    return result.affected_rows();
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    throw_failure(error, destination_fault(error, write_statement::insert), name, plan_->column_names, pointers);
  }
}

bool pgs_recordset::insert_unless_there(const column_plan& plan, const std::vector<const char*>& pointers) {
  pqxx::connection_base& conn = engine().connection();
  try {
    if (!client_->merge_insert.current || client_->merge_insert.on != &conn) {
      std::vector<std::string> columns;
      for (const std::u16string& column : plan.column_names) columns.push_back(tk_to_utf8(quote_pgs_name(column)));
      std::vector<std::size_t> key_parameters;
      for (const std::size_t field : plan.key_fields) key_parameters.push_back(field + 1);
      const std::string sql =
          pgs_conflict_sets::merge_row_statement(tk_to_utf8(get_safe_table_name()), columns, plan_key(plan, columns),
                                                 key_parameters, *first_xid_, keeps_own_xids());
      tk_log(2, "Run SQL query: %s", sql);
      client::prepare(client_->merge_insert, conn, tk_from_utf8(sql));
    }
    // Its own committed transaction, as insert_row's.
    pqxx::nontransaction tx(conn, "run_query");
    const pqxx::result result = tx.exec_prepared(client_->merge_insert.name, pqxx::prepare::make_dynamic_params(pointers));
    if (!result.empty()) note_own_write(result[0][0].c_str());
    return result.affected_rows() > 0;
  } catch (const pgs_exception& e) {
    // A statement the server cannot prepare is refused like any other.
    throw_failure(e, destination_fault(e, write_statement::insert), name);
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    throw_failure(error, destination_fault(error, write_statement::insert), name, plan.column_names, pointers);
  }
}

bool pgs_recordset::key_was_there(const column_plan& plan, const std::vector<std::optional<std::string>>& values) {
  pqxx::connection_base& conn = engine().connection();
  std::vector<const char*> pointers;
  for (const std::size_t field : plan.key_fields) pointers.push_back(values[field] ? values[field]->c_str() : nullptr);
  try {
    if (!client_->earlier_key.current || client_->earlier_key.on != &conn) {
      std::vector<std::string> columns;
      for (const std::u16string& column : plan.column_names) columns.push_back(tk_to_utf8(quote_pgs_name(column)));
      client::prepare(client_->earlier_key, conn,
                      tk_from_utf8(pgs_conflict_sets::key_holders_statement(tk_to_utf8(get_safe_table_name()),
                                                                            plan_key(plan, columns), *first_xid_)));
    }
    pqxx::nontransaction tx(conn, "run_query");
    const pqxx::result holders =
        tx.exec_prepared(client_->earlier_key.name, pqxx::prepare::make_dynamic_params(pointers));
    // A row another session wrote during the run is no row of the run's: it was there before the run.
    return std::any_of(holders.begin(), holders.end(), [this](const pqxx::row& holder) {
      return !own_write(static_cast<std::uint32_t>(holder[0].as<std::int64_t>()), holder[1].as<bool>());
    });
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

void pgs_recordset::note_own_write(const std::string& transaction_id) {
  if (transaction_id.empty()) return;
  own_xids_.insert(static_cast<std::uint32_t>(std::strtoull(transaction_id.c_str(), nullptr, 10) % 4294967296));
}

bool pgs_recordset::own_write(std::uint32_t xmin, bool before_first_xid) const {
  if (before_first_xid) return false;
  return !own_xids_known_ || own_xids_.count(xmin) > 0;
}

pgs_merge_key pgs_recordset::plan_key(const column_plan& plan, const std::vector<std::string>& columns) const {
  pgs_merge_key key = merge_key_;
  for (std::size_t i = 0; i < plan.key_fields.size(); ++i) key.columns[i].name = columns[plan.key_fields[i]];
  key.columns.resize(plan.key_fields.size());
  return key;
}

bool pgs_recordset::key_holds_null(const udb_record& record, const column_plan& plan) const {
  if (merge_key_.nulls_equal) return false;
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
      // Not inserted and not refused: passed over for a key from before the run, else a trigger or rule of the
      // table did not store it. A key holding a NULL matches no row.
      if (!inserted && may_drop_rows_ && (null_key || !key_was_there(plan, values))) ++rows_not_stored_;
    } else {
      prepare_insert(plan);
      inserted = insert_row(row_pointers_) > 0;
      if (!inserted && (merging_ || synchronizing_)) ++rows_not_stored_;
    }
    if (inserted && null_key) ++null_key_rows_;
    return true;
  } catch (const pgs_exception& refusal) {
    // The statement passes over a row whose key was there before the run as far as transaction ids tell; a
    // refusal that may come before that test (the server reading a value of the row), or a key held by a row
    // written during the run (by this run, or by another session that updated a row from before), asks again.
    // A key holding a NULL matches no row.
    if (by_key && !null_key && key_was_there(plan, values)) return true;
    if (refuse(record_number, refusal) == refusal_action::update) {
      update_refused_row(record_number, refusal, [&] { return update_earlier_row(plan, values); });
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

pgs_recordset::update_outcome pgs_recordset::update_earlier_row(
    const column_plan& plan, const std::vector<std::optional<std::string>>& values) {
  if (n_u_index < 0) {
    // Nothing to update by: a unique key that only a row of this run holds is a key the source repeats.
    if (!plan.key_fields.empty() && !key_was_there(plan, values)) return update_outcome::no_row;
    return update_outcome::no_key;
  }
  const update_outcome outcome = update_row(plan, values, true);
  if (outcome != update_outcome::no_row || plan.key_fields.empty()) return outcome;
  // No row from before first_xid took the update: the key's row was written during the run (by this run: the
  // row is refused; by another session, which updated a row from before), or a trigger or rule of the table
  // did not store the update.
  if (!key_was_there(plan, values)) return update_outcome::no_row;
  const update_outcome again = update_row(plan, values, false);
  return again == update_outcome::no_row ? update_outcome::not_stored : again;
}

pgs_recordset::update_outcome pgs_recordset::update_row(const column_plan& plan,
                                                        const std::vector<std::optional<std::string>>& values,
                                                        bool before_first_xid) {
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
  std::vector<std::u16string> parameter_columns;  // by parameter, to name a refused value
  pointers.reserve(values.size());
  for (std::size_t i = 0; i < plan.column_names.size(); ++i) {
    if (plan.columns[i] < 0) continue;
    const std::u16string& column = plan.column_names[i];
    pointers.push_back(values[i] ? values[i]->c_str() : nullptr);
    parameter_columns.push_back(column);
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
  std::u16string sql = u"UPDATE " + quote_pgs_name(name) + u" SET " + assignments + u" WHERE " + conditions;
  if (before_first_xid && first_xid_) {
    // Written before the run's first transaction id: a row the run wrote keeps its values.
    sql += u" AND " + tk_from_utf8(pgs_conflict_sets::written_before_run("", *first_xid_));
  }
  if (keeps_own_xids()) sql += u" RETURNING txid_current()";
  client::prepared_statement& statement = before_first_xid ? client_->update_earlier : client_->update;
  tk_wlog(2, u"UPDATE QUERY: %s", sql);
  pqxx::connection_base& conn = engine().connection();
  try {
    // The statement depends only on the field names: prepared once for them.
    if (!statement.current || statement.on != &conn) client::prepare(statement, conn, sql);
    pqxx::work tx(conn, "run_query");
    const pqxx::result result = tx.exec_prepared(statement.name, pqxx::prepare::make_dynamic_params(pointers));
    tx.commit();
    if (!result.empty()) note_own_write(result[0][0].c_str());
    return result.affected_rows() > 0 ? update_outcome::updated : update_outcome::no_row;
  } catch (const pgs_exception& e) {
    // A statement the server cannot prepare is refused like any other.
    throw_failure(e, destination_fault(e, write_statement::update), name);
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    throw_failure(error, destination_fault(error, write_statement::update), name, parameter_columns, pointers);
  }
}

void pgs_recordset::fast_append(const udb_record& record) {
  tk_log(1, "pgs_recordset::fast_append");
  if (record.size() < schema.size()) throw pgs_table_failure(structure_message);
  pqxx::connection_base& conn = engine().connection();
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
