// The primary key and indexes of a destination table, named unique across the run.
#include "postgres/pgs_indexes_initializer.h"

#include <optional>

#include <pqxx/except>
#include <pqxx/subtransaction>
#include <pqxx/transaction>

#include "model/udb_index_columns.h"
#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_in_validator.h"
#include "postgres/pgs_statement_error.h"
#include "postgres/pgs_types.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

bool pgs_indexes_initializer::can_be_part_of_index(const t_ftd& column) {
  tk_log(1, "pgs_indexes_initializer::can_be_part_of_index");
  tk_log(1, "GOT FIELD: vt=%d, size=%d", static_cast<int>(column.vartype), column.size);
  // An interval has no stated size, yet is bounded: it is no unbounded text.
  if (column.reserved == t_ftd::interval_column) return true;
  const bool unbounded = column.size == 0 || column.size > pgs_max_varchar;
  const bool long_kind = column.vartype == VT_BSTR || column.vartype == VT_BLOB || column.vartype == VT_BLOB_OBJECT ||
                         column.vartype == (VT_ARRAY | VT_UI1);
  return !(unbounded && long_kind);
}

pgs_indexes_initializer::pgs_indexes_initializer(const std::u16string& table, const udb_schema& schema,
                                                 const udb_indexes& source_indexes, const t_names_map& renames)
    : table_(table) {
  pgs_in_validator& validator = *pgs_in_validator::instance();
  validator.add_index_names(source_indexes);
  for (const udb_index& source : source_indexes) {
    const bool accepted = validator.is_acceptable(source.name);
    const std::u16string name = accepted ? source.name : validator.get_safe_name(source.name);
    std::u16string because;
    const std::optional<std::vector<std::u16string>> columns =
        udb_index_columns(source, schema, renames, can_be_part_of_index, &because);
    if (!columns) {
      // Said with the table's other keys not made: a table without its key is no whole table.
      left_out_.add(pgs_keys_not_made{
          {name}, tk_to_utf8(tk_wformat(u"Cannot create index '%s': %s", tk_shown_name(name), because))});
      continue;
    }
    tk_log(1, "udb_indexes::has_index_on_fields");
    if (is_covered(source, *columns)) continue;
    indexes_.emplace_back(name, source.unique, source.primary, *columns);
    indexes_.back().enforced = source.enforced;
    if (!accepted) {
      tk_wlog(2, u"Store generated index name '%s'", name);
      validator.add_existing_name(name);
    }
    // No later index of the run, in this table or another, may take this name.
    validator.restricted_names.push_back(name);
  }
}

bool pgs_indexes_initializer::is_covered(const udb_index& source, const std::vector<std::u16string>& columns) const {
  // A plain index adds nothing over one that starts with its columns. A key is a rule, not a path: only
  // an earlier key on the same columns makes it redundant; a unique index on (A) is not kept by one on (A, B).
  // A key made after the rows may fail, so it covers nothing.
  if (source.primary) return false;
  for (const udb_index& kept : indexes_) {
    if (!kept.enforced) continue;
    if (!source.unique && kept.starts_with_fields(columns)) return true;
    if (kept.unique && kept.field_names.size() == columns.size() && kept.starts_with_fields(columns)) return true;
  }
  return false;
}

namespace {

// Made once the rows are in: a plain index, or a key whose rows the source does not vouch for.
bool is_made_after_rows(const udb_index& index) { return !index.enforced || (!index.unique && !index.primary); }

}  // namespace

void pgs_keys_not_made::add(const pgs_keys_not_made& other) {
  names.insert(names.end(), other.names.begin(), other.names.end());
  if (other.message.empty()) return;
  message += (message.empty() ? "" : "\n") + other.message;
}

std::vector<pgs_deferred_key> pgs_indexes_initializer::deferred_statements() const {
  std::vector<pgs_deferred_key> out;
  for (const udb_index& index : indexes_) {
    if (is_made_after_rows(index)) out.push_back(pgs_deferred_key{index.name, build_statement(index)});
  }
  return out;
}

pgs_keys_not_made pgs_indexes_initializer::build_after_rows(const std::vector<pgs_deferred_key>& keys) {
  pgs_keys_not_made not_made;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::u16string& sql = keys[k].sql;
    if (pgs_engine::instance()->destination_lock_lost()) {
      // Nothing more of the run reaches the destination once its guard is found lost.
      pgs_keys_not_made rest{{}, pgs_guard_lost_words};
      for (std::size_t r = k; r < keys.size(); ++r) rest.names.push_back(keys[r].name);
      not_made.add(rest);
      break;
    }
    tk_wlog(3, u"Create index after the rows: %s\n", sql);
    try {
      pqxx::work tx(pgs_engine::instance()->connection(), "build_indicies");
      tx.exec(tk_to_utf8(sql));
      tx.commit();
    } catch (const pqxx::pqxx_exception&) {
      const pgs_exception error = pgs_current_statement_failure("Cannot create index", tk_to_utf8(sql));
      // The rows stay whatever the index: a key they break, or a name taken meanwhile, is reported.
      not_made.add(pgs_keys_not_made{{keys[k].name}, error.message()});
      if (error.connection_lost()) {
        // Nothing more reaches the server: the rest are not made either.
        for (std::size_t rest = k + 1; rest < keys.size(); ++rest) not_made.names.push_back(keys[rest].name);
        break;
      }
    } catch (const std::exception& e) {
      not_made.add(pgs_keys_not_made{
          {keys[k].name}, pgs_statement_failure("Cannot create index", tk_to_utf8(sql), pgs_exception(e.what())).message()});
    }
  }
  return not_made;
}

std::u16string pgs_indexes_initializer::build_statement(const udb_index& index) const {
  std::u16string sql;
  if (index.primary) {
    sql = u"ALTER TABLE " + quote_pgs_name(table_) + u" ADD CONSTRAINT " + quote_pgs_name(index.name) + u" PRIMARY KEY (";
  } else {
    sql = u"CREATE ";
    if (index.unique) sql += u"UNIQUE ";
    sql += u"INDEX " + quote_pgs_name(index.name) + u" ON " + quote_pgs_name(table_) + u" (";
  }
  bool first = true;
  for (const std::u16string& column : index.field_names) {
    tk_wlog(1, u"Process idx.field %s", column);
    if (!first) sql += u", ";
    first = false;
    sql += quote_pgs_name(column);
  }
  sql += u')';
  return sql;
}

void pgs_indexes_initializer::build_indexes() {
  build_keys([](const std::string& sql) {
    pqxx::work tx(pgs_engine::instance()->connection(), "build_indicies");
    tx.exec(sql);
    tx.commit();
  });
}

void pgs_indexes_initializer::build_indexes(pqxx::dbtransaction& tx) {
  build_keys([&tx](const std::string& sql) {
    pqxx::subtransaction key(tx, "build_indicies");
    key.exec(sql);
    key.commit();
  });
}

void pgs_indexes_initializer::build_keys(const std::function<void(const std::string&)>& run) {
  tk_log(1, "pgs_indexes_initializer::build_indexes(n_indexes=%d)", static_cast<int>(indexes_.size()));
  // No "DROP INDEX IF EXISTS" first: the table was created just before, so an index of that name can only
  // belong to another table, which must keep it. A clash is reported by the CREATE below.
  keys_not_made_.clear();
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    const udb_index& index = indexes_[i];
    if (is_made_after_rows(index)) continue;  // deferred_statements
    const std::u16string sql = build_statement(index);
    tk_wlog(3, u"Create index '%s': %s\n", index.name, sql);
    try {
      run(tk_to_utf8(sql));
    } catch (...) {
      for (std::size_t rest = i; rest < indexes_.size(); ++rest) {
        if (!is_made_after_rows(indexes_[rest])) keys_not_made_.push_back(indexes_[rest].name);
      }
      pgs_rethrow_statement_failure("Cannot create index", tk_to_utf8(sql));
    }
  }
}
