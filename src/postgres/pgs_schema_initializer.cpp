// CREATE TABLE from a source table's columns, with safe names, PostgreSQL types, defaults and NOT NULL.
#include "postgres/pgs_schema_initializer.h"

#include <algorithm>
#include <pqxx/transaction>

#include "model/udb_custom_conversion.h"
#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_statement_error.h"
#include "postgres/pgs_types.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

pgs_schema_initializer::pgs_schema_initializer(const std::u16string& table, const std::vector<t_ftd*>& source,
                                               const udb_indexes& source_indexes)
    : table_(table), validator_(source) {
  tk_log(1, "pgs_schema_initializer::ctor");
  columns_.reserve(source.size());
  for (const t_ftd* from : source) {
    TK_ASSERT(from != nullptr);
    const std::u16string name = validator_.is_acceptable(from->name) ? from->name : validator_.get_safe_name(from->name);
    bool not_null = from->b_auto_increment || from->b_not_null;
    // A key the source does not enforce may have NULLs in its rows: they land, and the key is reported.
    if (!not_null && source_indexes.is_idx_field(from->name, true) &&
        std::all_of(source_indexes.begin(), source_indexes.end(),
                    [](const udb_index& index) { return !index.primary || index.enforced; })) {
      tk_log(2, "Field is a part of Primary Key");
      not_null = true;
    }
    columns_.push_back(std::make_unique<t_ftd>(from->size, name, from->vartype, not_null, from->b_auto_increment,
                                               from->b_auto_increment ? ole_variant() : from->default_value,
                                               from->reserved, std::u16string()));
    columns_.back()->size_in_bytes = from->size_in_bytes;
    schema_.push_back(columns_.back().get());
    if (name != from->name) {
      tk_wlog(2, u"Store generated column safe-name '%s'", name);
      validator_.add_existing_name(name);
      validator_.add_mapped_pair(from->name, name);
    }
    // No later column of the table may take this name, in any case.
    validator_.restricted_names.push_back(name);
  }
}

std::u16string pgs_schema_initializer::build_statement() const {
  std::u16string sql = u"CREATE TABLE " + quote_pgs_name(table_) + u" (";
  bool first = true;
  for (const t_ftd* column : schema_) {
    if (!first) sql += u", ";
    first = false;
    sql += quote_pgs_name(column->name);
    sql += u' ';
    sql += udb_custom_conversion::is_acceptable1(*column) ? udb_custom_conversion::handle1(*column)
                                                          : get_pgs_native_type(*column);
    const std::u16string def = pgs_column_default(*column);
    tk_wlog(1, u"got def value: %s", def);
    if (!def.empty()) sql += u" DEFAULT " + def;
    if (column->b_not_null) sql += u" NOT NULL";
  }
  // No WITH OIDS: PostgreSQL 12 and later refuse it.
  sql += u')';
  return sql;
}

const std::string& pgs_schema_initializer::statement() {
  if (statement_.empty()) {
    tk_log(1, "pgs_schema_initializer::get_init_str(n_columns=%d)", static_cast<int>(schema_.size()));
    const std::u16string sql = build_statement();
    tk_wlog(2, u"Build table query:\n%s", sql);
    statement_ = tk_to_utf8(sql);
  }
  return statement_;
}

void pgs_schema_initializer::rethrow_failure() { pgs_rethrow_statement_failure("Cannot create table", statement()); }

void pgs_schema_initializer::get_init_str() {
  try {
    pqxx::work tx(pgs_engine::instance()->connection(), "build_schema");
    tx.exec(statement());
    tx.commit();
  } catch (...) {
    rethrow_failure();
  }
}

void pgs_schema_initializer::get_init_str(pqxx::dbtransaction& tx) {
  try {
    tx.exec(statement());
  } catch (...) {
    rethrow_failure();
  }
}
