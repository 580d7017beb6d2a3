// The PostgreSQL destination database: table list from the catalogue, table creation and removal, record
// sets, statements and foreign keys; and the session's database creation and opening.
#include "postgres/pgs_database.h"

#include <optional>

#include <pqxx/except>
#include <pqxx/nontransaction>
#include <pqxx/result>
#include <pqxx/transaction>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_indexes_initializer.h"
#include "postgres/pgs_merge_key.h"
#include "postgres/pgs_recordset.h"
#include "postgres/pgs_schema_initializer.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

pgs_engine& engine() { return *pgs_engine::instance(); }

bool names_case_sensitive() { return engine().settings().case_sensitive; }

// An identifier of a foreign-key statement. Names that fall back to source names never passed the
// identifier rules, so every part is quoted; when names are not case-sensitive it is lower-cased first,
// which is how the server stored the unquoted names it created.
std::u16string relationship_identifier(const std::u16string& name) {
  if (names_case_sensitive()) return quote_pgs_name(name, true);
  return quote_pgs_name(tk_wstring(name).to_lower(), true);
}

// The delete rules a foreign key may carry; anything else would be SQL of its own.
bool is_known_rule(const std::u16string& rule) {
  static const char16_t* const rules[] = {u"ON DELETE CASCADE", u"ON DELETE SET NULL", u"ON DELETE NO ACTION",
                                          u"ON DELETE RESTRICT", u"ON DELETE SET DEFAULT"};
  for (const char16_t* known : rules) {
    if (tk_equal_nocase(rule, known)) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- the session's database operations

std::unique_ptr<pgs_database> pgs_engine::create_db(const std::u16string& name) {
  const std::u16string effective = db_name(name);
  tk_wlog(2, u"pgs_engine::create_db(%s)", effective);
  tk_wlog(3, u"Creating PostgreSQL database '%s'", tk_shown_name(effective));
  // A database this session dropped (mode 0 overwrites the destination) is gone whatever fails now: the
  // message says so, and which step failed.
  const bool recreating = effective == dropped_database_;
  try {
    try {
      exec_database_statement("CREATE DATABASE " + tk_to_utf8(quote_pgs_identifier(effective)));
    } catch (...) {
      pgs_rethrow_current();
    }
  } catch (const pgs_exception& error) {
    if (!recreating) throw;
    throw pgs_exception(tk_format("The PostgreSQL database '%s' was dropped, but creating it again failed: %s",
                                  tk_shown_name(effective), pgs_one_line(error.message())),
                        error.sqlstate(), error.connection_lost());
  }
  dropped_database_.clear();
  if (!recreating) return open_db(name, 2, std::u16string());
  try {
    return open_db(name, 2, std::u16string());
  } catch (const pgs_exception& error) {
    throw pgs_exception(tk_format("The PostgreSQL database '%s' was dropped and created again, but opening it failed: "
                                  "%s",
                                  tk_shown_name(effective), pgs_one_line(error.message())),
                        error.sqlstate(), error.connection_lost());
  }
}

std::unique_ptr<pgs_database> pgs_engine::open_db(const std::u16string& name, int mode,
                                                  const std::u16string& schema_pattern) {
  const std::u16string effective = db_name(name);
  tk_wlog(1, u"pgs_engine::open_db(%s,%d,%s)", effective, mode, schema_pattern);
  // Copies: connect replaces the stored settings while it reads them.
  const std::string host = host_;
  const std::string user = user_;
  const std::string password = password_;
  const int port = port_;
  connect(host, user, password, tk_to_utf8(effective), port);
  return std::make_unique<pgs_database>(effective, schema_pattern, mode);
}

// ---------------------------------------------------------------- pgs_database

pgs_database::pgs_database(const std::u16string& name, const std::u16string& schema_pattern, int mode)
    : udb_database(name, mode, true) {
  tk_wlog(2, u"pgs_database::ctor2(%s,%s)", name, schema_pattern);
  get_schema_info(schema_pattern);
}

pgs_database::~pgs_database() { full_names_.clear(); }

std::u16string pgs_database::effective_name(const std::u16string& name) {
  if (names_case_sensitive()) return name;
  return tk_wstring(name).to_lower();
}

void pgs_database::get_schema_info(const std::u16string& schema_pattern) {
  tk_log(2, "pgs_database::get_schema_info #2");
  tk_wlog(2, u"schema_pattern=%s", schema_pattern);
  try {
    pqxx::nontransaction tx(engine().connection(), "get_tables");  // one statement: no BEGIN and ROLLBACK
    pqxx::result rows;
    if (schema_pattern.empty()) {
      rows = tx.exec("SELECT * FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', 'information_schema')");
    } else {
      rows = tx.exec_params("SELECT * FROM pg_tables WHERE schemaname = $1", tk_to_utf8(schema_pattern));
    }
    for (const auto& row : rows) {
      add_full_name(tk_from_utf8(row[0].c_str()), tk_from_utf8(row[1].c_str()));
    }
  } catch (...) {
    pgs_rethrow_current();
  }
}

void pgs_database::add_full_name(const std::u16string& schema, const std::u16string& table) {
  tk_wlog(1, u"pgs_database::add_full_name(%s,%s)", schema, table);
  const std::u16string full = schema.empty() ? table : schema + u"." + table;
  tk_wlog(1, u"full_name=%s", full);
  table_names.push_back(full);
  full_names_[full] = {schema, table};
}

std::u16string pgs_database::get_full_name(const std::u16string& name) const {
  tk_wlog(1, u"pgs_database::get_full_name(%s)", name);
  if (name.find(u'.') == std::u16string::npos) return u"public." + name;
  return name;
}

std::pair<std::u16string, std::u16string> pgs_database::get_full_name_pair(const std::u16string& full_name) const {
  tk_wlog(1, u"pgs_database::get_full_name_pair(%s)", full_name);
  const auto found = full_names_.find(full_name);
  if (found == full_names_.end()) return {};
  return found->second;
}

std::u16string pgs_database::get_safe_name(const std::u16string& name) const {
  tk_wlog(1, u"pgs_database::get_safe_name(%s)", name);
  if (name.find(u'.') == std::u16string::npos) return u"public." + quote_pgs_name(name);
  return quote_pgs_name(name);
}

bool pgs_database::is_table_exist(const std::u16string& name) {
  tk_wlog(1, u"pgs_database::is_table_exist(%s)", name);
  std::u16string lookup = name;
  if (!names_case_sensitive()) {
    tk_log(1, "Case-sensitive is OFF, make table name lowercase");
    lookup = tk_wstring(name).to_lower();
  }
  // The map of full names holds the list's entries, compared exactly as the list compares them here: a run asks
  // for every table several times, and walking the list would cost each question the whole schema.
  return full_names_.count(get_full_name(lookup)) > 0;
}

bool pgs_database::has_unique_key(const std::u16string& name) {
  const std::u16string full = get_full_name(effective_name(name));
  const std::size_t dot = full.find(u'.');
  try {
    // The key merge and synchronize match rows by: a partial or expression unique index is none.
    pqxx::read_transaction tx(engine().connection(), "has_unique_key");
    return !pgs_read_merge_key(tx, tk_to_utf8(full.substr(0, dot)), tk_to_utf8(full.substr(dot + 1))).columns.empty();
  } catch (...) {
    pgs_rethrow_current();
  }
}

std::vector<pgs_relation> pgs_database::get_relations() {
  std::vector<pgs_relation> relations;
  try {
    pqxx::nontransaction tx(engine().connection(), "get_relations");  // one statement: no BEGIN and ROLLBACK
    // Where get_full_name puts a table named without a schema, which every table of a run is.
    const pqxx::result rows = tx.exec(
        "SELECT c.relname, coalesce(t.relname, '') FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "LEFT JOIN pg_index ix ON ix.indexrelid = c.oid LEFT JOIN pg_class t ON t.oid = ix.indrelid "
        "WHERE n.nspname = 'public'");
    relations.reserve(rows.size());
    for (const auto& row : rows) {
      relations.push_back({tk_from_utf8(row[0].c_str()), tk_from_utf8(row[1].c_str())});
    }
  } catch (...) {
    pgs_rethrow_current();
  }
  return relations;
}

std::unique_ptr<udb_recordset> pgs_database::create_table(const std::u16string& name, const udb_schema& fields,
                                                          const udb_indexes& indexes) {
  tk_wlog(2, u"pgs_database::create_table(%s)", name);
  std::u16string table = name;
  if (!names_case_sensitive()) {
    tk_log(1, "'case sensitive' is OFF, make table name lowercase");
    table = tk_wstring(name).to_lower();
  }
  std::u16string schema = u"public";
  std::u16string bare = table;
  if (const std::size_t dot = table.find(u'.'); dot != std::u16string::npos) {
    schema = table.substr(0, dot);
    bare = table.substr(dot + 1);
  }
  const std::u16string full = schema + u"." + bare;

  const bool exists = is_table_exist(table);
  // A new or emptied database cannot hold the table yet.
  if (exists && (mode & 8) == 0) throw tk_mail_assertion(tk_checks::pgs_table_in_new_database);
  if (exists) {
    tk_wlog(1, u"Table '%s' exists, just open it", full);
  } else {
    tk_wlog(1, u"Table '%s' is not exist, create it", full);
    pgs_schema_initializer builder(table, fields, indexes);
    // The table and the keys made before its rows are one transaction: one commit, which the server syncs
    // to disk, in place of one for each. A key that fails is undone alone, so what lands is as it was.
    std::optional<pgs_indexes_initializer> index_builder;
    try {
      pqxx::work tx(engine().connection(), "build_schema");
      builder.get_init_str(tx);
      if (!indexes.empty()) {
        index_builder.emplace(table, builder.get_schema(), indexes, builder.get_renames());
        deferred_keys_[table] = index_builder->deferred_statements();
        if (!index_builder->left_out().empty()) index_failures_[table] = index_builder->left_out();
        try {
          index_builder->build_indexes(tx);
        } catch (const pgs_exception& e) {
          // A key or index the server refuses costs the table its key, never its rows: reported once they
          // are in.
          if (e.connection_lost()) throw;
          index_failures_[table].add(pgs_keys_not_made{index_builder->keys_not_made(), e.message()});
        }
      }
      tx.commit();
    } catch (const pgs_exception&) {
      throw;
    } catch (...) {
      builder.rethrow_failure();
    }
    // The table is on the server now: the list says so even when an index failed above.
    add_full_name(schema, bare);
    names_map.add_fn_map(table, builder.get_renames());
    // Made just now: it holds no rows, which the server need not count.
    return open_table(full, 2, 0);
  }
  return get_table(full, 2);
}

pgs_keys_not_made pgs_database::create_deferred_keys(const std::u16string& name) {
  pgs_keys_not_made not_made;
  if (const auto failed = index_failures_.find(effective_name(name)); failed != index_failures_.end()) {
    not_made = std::move(failed->second);
    index_failures_.erase(failed);
  }
  if (const auto found = deferred_keys_.find(effective_name(name)); found != deferred_keys_.end()) {
    const std::vector<pgs_deferred_key> keys = std::move(found->second);
    deferred_keys_.erase(found);
    not_made.add(pgs_indexes_initializer::build_after_rows(keys));
  }
  // Named as the server holds them, where a user looks for them.
  for (std::u16string& key : not_made.names) key = effective_name(key);
  return not_made;
}

std::vector<std::u16string> pgs_database::deferred_key_names(const std::u16string& name) const {
  std::vector<std::u16string> names;
  if (const auto found = deferred_keys_.find(effective_name(name)); found != deferred_keys_.end()) {
    for (const pgs_deferred_key& key : found->second) names.push_back(effective_name(key.name));
  }
  return names;
}

bool pgs_database::delete_tab(const std::u16string& name) {
  tk_wlog(2, u"pgs_database::delete_tab(%s)", name);
  std::u16string table = name;
  if (!names_case_sensitive()) {
    tk_log(1, "'case sensitive' is OFF, make table name lowercase");
    table = tk_wstring(name).to_lower();
  }
  try {
    pqxx::work tx(engine().connection(), "drop_table");
    tx.exec("DROP TABLE " + tk_to_utf8(get_safe_name(table)));
    tx.commit();
  } catch (...) {
    const pgs_exception error = pgs_current_error();
    tk_log(3, "%s", error.message());
    // The server's reason goes with it: a dependent view, a timeout and a read-only destination ask for
    // different cures.
    throw pgs_exception("Cannot drop table: " + tk_to_utf8(table) + ": " + pgs_one_line(error.message()),
                        error.sqlstate(), error.connection_lost());
  }
  const std::u16string full = get_full_name(table);
  // A table dropped on the server that the list never had (made by someone else meanwhile) is gone all the same.
  if (find_table(full) < 0) return true;
  full_names_.erase(full);
  return udb_database::delete_tab(full);
}

std::unique_ptr<udb_recordset> pgs_database::get_table(const std::u16string& name, int open_options) {
  return open_table(name, open_options, std::nullopt);
}

std::unique_ptr<udb_recordset> pgs_database::open_table(const std::u16string& name, int open_options,
                                                        std::optional<long long> known_rows) {
  tk_wlog(2, u"pgs_database::get_table(%s)", name);
  if (!is_table_exist(name)) throw tk_mail_assertion(tk_checks::pgs_table_unknown);
  // The record set is opened on the name as the list holds it, so its catalogue lookups find the table.
  return std::make_unique<pgs_recordset>(*this, get_full_name(effective_name(name)), relationships, open_options,
                                         known_rows);
}

std::unique_ptr<udb_recordset> pgs_database::get_query(const std::u16string& name, const std::u16string& query_text,
                                                       int open_options) {
  tk_wlog(2, u"pgs_database::get_query([%s]=%s)", name, query_text);
  return std::make_unique<pgs_recordset>(*this, name, query_text, relationships, open_options);
}

bool pgs_database::test_query(const std::u16string& query_text) {
  tk_wlog(2, u"pgs_database::test_query(%s)", query_text);
  try {
    // Never committed: the statement is only tried.
    pqxx::work tx(engine().connection(), "init_indexes");
    tx.exec(tk_to_utf8(query_text));
    return true;
  } catch (...) {
    return false;
  }
}

void pgs_database::query(const std::u16string& sql) {
  tk_wlog(2, u"pgs_database::query(%s)", sql);
  pqxx::work tx(engine().connection(), "run_query");
  tx.exec(tk_to_utf8(sql));
  tx.commit();
}

std::u16string pgs_database::build_relationship_statement(const udb_relationship& record) const {
  const std::u16string child = names_map.get_tn_mapped_name(record.child_table, true);
  const std::u16string parent = names_map.get_tn_mapped_name(record.parent_table, true);
  auto columns = [this](const std::u16string& table, const std::vector<std::u16string>& names) {
    std::u16string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) list += u", ";
      list += relationship_identifier(names_map.get_fn_mapped_name(table, names[i], true));
    }
    return list;
  };
  std::u16string sql = u"ALTER TABLE " + relationship_identifier(child) + u" ADD CONSTRAINT " +
                       quote_pgs_identifier(names_case_sensitive() ? record.constraint_name
                                                             : tk_wstring(record.constraint_name).to_lower()) +
                       u" FOREIGN KEY (" + columns(child, record.child_columns) + u") REFERENCES " +
                       relationship_identifier(parent) + u"(" + columns(parent, record.parent_columns) + u")";
  if (!record.rule.empty()) sql += u" " + record.rule;
  return sql;
}

void pgs_database::create_relationships(const udb_relationships& records) {
  tk_log(2, "pgs_database::create_relationships");
  if (mode & 8) {
    tk_log(2, "Foreign Keys are not converted in append mode");
    return;
  }
  for (const udb_relationship& record : records) {
    tk_wlog(1, u"Processing '%s'", record.constraint_name);
    if (!record.rule.empty() && !is_known_rule(record.rule)) {
      throw pgs_exception("Cannot create foreign key:" +
                          tk_format("the rule '%s' of '%s' is not a delete rule", record.rule, record.constraint_name));
    }
    try {
      query(build_relationship_statement(record));
    } catch (...) {
      pgs_rethrow_current("Cannot create foreign key:");
    }
  }
}
