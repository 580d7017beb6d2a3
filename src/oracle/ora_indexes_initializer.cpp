// The keys and indexes of one table written into Oracle.
#include "oracle/ora_indexes_initializer.h"

#include <optional>

#include "model/udb_index_columns.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_literals.h"
#include "oracle/ora_stmt.h"
#include "oracle/ora_validator.h"
#include "toolkit/tk_logger.h"

namespace {

constexpr int ora_already_indexed = 1408;
constexpr int ora_key_exists = 2261;

}  // namespace

ora_indexes_initializer::ora_indexes_initializer(const std::u16string& table, const udb_schema& schema,
                                                 const udb_indexes& source_indexes, const t_names_map& renames)
    : table_(table) {
  ora_in_validator& validator = *ora_in_validator::instance();
  validator.load(source_indexes);
  for (const udb_index& source : source_indexes) {
    const bool acceptable = validator.is_acceptable(source.name);
    const std::u16string name = acceptable ? source.name : validator.get_safe_name(source.name);
    const std::optional<std::vector<std::u16string>> columns =
        udb_index_columns(source, schema, renames, can_be_part_of_index);
    if (!columns) continue;
    indexes_.emplace_back(name, source.unique, source.primary, *columns);
    if (source.primary) primary_position_ = static_cast<int>(indexes_.size()) - 1;
    if (!acceptable) {
      tk_wlog(2, u"Store generated index name '%s'", name);
      validator.add_existing_name(name);
    }
    validator.restricted_names.push_back(name);
  }
}

bool ora_indexes_initializer::can_be_part_of_index(const t_ftd& column) {
  tk_log(1, "ora_indexes_initializer::can_be_part_of_index");
  tk_log(1, "GOT FIELD: vt=%d, size=%d", static_cast<int>(column.vartype), column.size);
  if (column.size >= 1 && column.size <= ora_max_inline_size) return true;
  return !(column.vartype == VT_BSTR || column.vartype == VT_BLOB_OBJECT || column.vartype == VT_BLOB ||
           column.vartype == ole_variant::byte_array);
}

std::u16string ora_indexes_initializer::build_statement(const udb_index& index) const {
  if (index.field_names.empty()) {
    tk_wlog(1, u"Skip index '%s' as it is built on empty fields list", index.name);
    return std::u16string();
  }
  std::u16string sql;
  if (index.primary) {
    sql = u"ALTER TABLE " + quote_ora_name(table_) + u" ADD CONSTRAINT " + quote_ora_name(index.name) +
          u" PRIMARY KEY (";
  } else if (primary_position_ >= 0 &&
             index.consists_of_fields(indexes_[static_cast<std::size_t>(primary_position_)].field_names)) {
    tk_wlog(2, u"Skip index '%s', it is equal to PK", index.name);
    return std::u16string();
  } else if (index.unique) {
    sql = u"ALTER TABLE " + quote_ora_name(table_) + u" ADD CONSTRAINT " + quote_ora_name(index.name) + u" UNIQUE (";
  } else {
    sql = u"CREATE INDEX " + quote_ora_name(index.name) + u" ON " + quote_ora_name(table_) + u" (";
  }
  bool first = true;
  for (const std::u16string& field : index.field_names) {
    if (!first) sql += u", ";
    first = false;
    tk_wlog(1, u"Process idx.field %s", field);
    sql += quote_ora_name(field);
  }
  return sql + u")";
}

void ora_indexes_initializer::build_indexes() {
  tk_log(2, "ora_indexes_initializer::build_indexes(n_indexes=%d)", static_cast<int>(indexes_.size()));
  ora_engine& engine = *ora_engine::instance();
  const oci_functions& f = engine.oci();
  for (const udb_index& index : indexes_) {
    const std::u16string sql = build_statement(index);
    if (sql.empty()) continue;
    tk_wlog(3, u"Run SQL query: %s\n", sql);
    try {
      ora_stmt stmt;
      engine.check_err(stmt.prepare(sql));
      engine.check_err(f.OCIStmtExecute(engine.svc(), stmt.get(), engine.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT));
    } catch (const ora_exception& e) {
      tk_log(2, "Got error: %08X", static_cast<unsigned>(e.ora_number()));
      if (e.ora_number() == ora_already_indexed || e.ora_number() == ora_key_exists) continue;
      throw;
    }
  }
}
