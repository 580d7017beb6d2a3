// Opening and reading a PostgreSQL table: columns, keys and row count from the catalogue, rows through a
// server-side cursor. The writing operations are in pgs_recordset_write.cpp and pgs_recordset_batches.cpp.
#include "postgres/pgs_recordset.h"

#include <charconv>
#include <climits>

#include <pqxx/binarystring>
#include <pqxx/except>
#include <pqxx/nontransaction>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_recordset_client.h"
#include "postgres/pgs_types.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr int fetch_stride = 10000;

// Day, month, year, 24-hour time and microseconds (the server's own precision), in the form the date parser
// reads back whole.
constexpr const char16_t* date_pattern = u"YYYY-MM-DD HH24:MI:SS.US";

pgs_engine& engine() { return *pgs_engine::instance(); }

// A column name as a quoted identifier: double quotes around it, embedded ones doubled.
std::u16string quoted_identifier(const std::u16string& name) { return quote_pgs_identifier(name); }

// A run opens a record set on every table it writes, so these reads are per table: each statement is
// prepared once per connection (the library prepares it on its first use, and again after a reconnection)
// and the server plans the catalogue's views once, not for every table. A read needs no transaction.
pqxx::result catalogue_rows(pqxx::nontransaction& tx, const char* statement, const std::u16string& sql,
                            const std::string& schema_name, const std::string& table_name) {
  tx.conn().prepare(statement, tk_to_utf8(sql));
  return tx.exec_prepared(statement, schema_name, table_name);
}

}  // namespace

pgs_recordset::pgs_recordset(pgs_database& database, const std::u16string& full_name, const udb_relationships&,
                             int, std::optional<long long> known_rows)
    : udb_recordset(full_name), database_(database), client_(std::make_unique<client>()) {
  tk_wlog(2, u"pgs_recordset::pgs_recordset2(%s)", full_name);
  name_pair_ = database_.get_full_name_pair(full_name);
  init_schema();
  if (schema.empty()) {
    tk_log(2, "Empty table");
  } else {
    init_indexes();
  }
  const long long count = known_rows ? *known_rows : get_rec_count();
  record_count = count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

pgs_recordset::pgs_recordset(pgs_database& database, const std::u16string& name, const std::u16string&,
                             const udb_relationships&, int)
    : udb_recordset(name), database_(database), client_(std::make_unique<client>()) {
  tk_wlog(2, u"pgs_recordset::pgs_recordset1(%s)", name);
  name_pair_ = database_.get_full_name_pair(name);
}

pgs_recordset::~pgs_recordset() {
  tk_log(1, "pgs_recordset::~pgs_recordset");
  if (client_->copy_writer) {
    try {
      client_->copy_writer->complete();
      client_->copy_writer.reset();
      client_->copy_tx->commit();
    } catch (const pqxx::pqxx_exception& e) {
      tk_log(3, "ERROR: %s", e.base().what());
    } catch (const std::exception& e) {
      tk_log(3, "ERROR: %s", e.what());
    }
    try {
      client_->copy_writer.reset();
      client_->copy_tx.reset();
    } catch (...) {
    }
  }
  abandon_batch();
  close_reading();
  client::release(client_->insert);
  client::release(client_->update);
  client::release(client_->update_earlier);
  client::release(client_->merge_insert);
  client::release(client_->earlier_key);
  tk_log(1, "pgs_recordset::~pgs_recordset - END");
}

void pgs_recordset::close_reading() noexcept {
  try {
    client_->cursor.reset();
  } catch (const std::exception& e) {
    tk_log(3, "ERROR: %s", e.what());
  }
  try {
    client_->read_tx.reset();
  } catch (const std::exception& e) {
    tk_log(3, "ERROR: %s", e.what());
  }
}

std::pair<std::string, std::string> pgs_recordset::catalogue_names() const {
  if (engine().settings().case_sensitive) return {tk_to_utf8(name_pair_.first), tk_to_utf8(name_pair_.second)};
  return {tk_to_utf8(tk_wstring(name_pair_.first).to_lower()), tk_to_utf8(tk_wstring(name_pair_.second).to_lower())};
}

std::u16string pgs_recordset::get_safe_table_name() const {
  tk_log(1, "pgs_recordset::get_safe_table_name");
  std::u16string table = quote_pgs_name(name_pair_.second);
  if (!name_pair_.first.empty()) table = quote_pgs_name(name_pair_.first) + u"." + table;
  return table;
}

std::u16string pgs_recordset::get_table_sql() const {
  tk_log(1, "pgs_recordset::get_table_sql");
  // What information_schema.columns says of the columns (position, name, data_type, character_maximum_length,
  // is_nullable, for the columns and under the privileges the view shows), read from the catalogue itself:
  // the view joins far more than these need and costs the server several times as much for every table.
  const std::u16string sql =
      u"SELECT a.attnum, a.attname, "
      u"CASE WHEN t.typtype = 'd' THEN "
      u"CASE WHEN bt.typelem <> 0 AND bt.typlen = -1 THEN 'ARRAY' "
      u"WHEN nbt.nspname = 'pg_catalog' THEN format_type(t.typbasetype, NULL) ELSE 'USER-DEFINED' END "
      u"ELSE CASE WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY' "
      u"WHEN nt.nspname = 'pg_catalog' THEN format_type(a.atttypid, NULL) ELSE 'USER-DEFINED' END END, "
      u"information_schema._pg_char_max_length(information_schema._pg_truetypid(a.*, t.*), "
      u"information_schema._pg_truetypmod(a.*, t.*)), "
      u"CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END "
      u"FROM pg_attribute a JOIN pg_class c ON a.attrelid = c.oid JOIN pg_namespace nc ON c.relnamespace = nc.oid "
      u"JOIN pg_type t ON a.atttypid = t.oid JOIN pg_namespace nt ON t.typnamespace = nt.oid "
      u"LEFT JOIN (pg_type bt JOIN pg_namespace nbt ON bt.typnamespace = nbt.oid) "
      u"ON t.typtype = 'd' AND t.typbasetype = bt.oid "
      u"WHERE nc.nspname = $1 AND c.relname = $2 AND NOT pg_is_other_temp_schema(nc.oid) AND a.attnum > 0 "
      u"AND NOT a.attisdropped AND c.relkind IN ('r', 'v', 'f', 'p') AND (pg_has_role(c.relowner, 'USAGE') "
      u"OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES')) "
      u"ORDER BY a.attnum";
  tk_wlog(1, u"Got query: %s", sql);
  return sql;
}

// The key and index statements match the table in its own schema: a table of the same name elsewhere
// must not lend it its keys.
std::u16string pgs_recordset::get_pk_sql() const {
  // The primary key's name with its key columns in key order (the first indnkeyatts attribute numbers of
  // indkey; INCLUDE columns follow them and are no part of the key), one row per column, in one statement; a
  // key over no column of a table (or of a partitioned table) has its name alone.
  return u"SELECT i.relname, a.attname FROM pg_class i JOIN pg_index ix ON i.oid = ix.indexrelid "
         u"JOIN pg_class t ON t.oid = ix.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
         u"LEFT JOIN LATERAL unnest(ix.indkey::int2[]) WITH ORDINALITY k(attnum, ord) ON k.ord <= ix.indnkeyatts "
         u"LEFT JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum AND t.relkind IN ('r', 'p') "
         u"WHERE n.nspname = $1 AND t.relname = $2 AND ix.indisunique AND ix.indisprimary "
         u"ORDER BY i.relname, k.ord";
}

std::u16string pgs_recordset::get_indices_sql() const {
  return u"SELECT i.relname, ix.indkey, ix.indisunique FROM pg_class i JOIN pg_index ix ON i.oid = ix.indexrelid "
         u"JOIN pg_class t ON t.oid = ix.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
         u"WHERE n.nspname = $1 AND t.relname = $2 AND NOT ix.indisunique AND NOT ix.indisprimary "
         u"ORDER BY i.relname";
}

void pgs_recordset::init_schema() {
  tk_log(2, "pgs_recordset::init_schema");
  const auto [schema_name, table_name] = catalogue_names();
  try {
    pqxx::nontransaction tx(engine().connection(), "get_schema");
    const pqxx::result rows = catalogue_rows(tx, "kestrova_catalogue_columns", get_table_sql(), schema_name, table_name);
    for (const auto& row : rows) {
      auto column = std::make_unique<t_ftd>();
      column->size = row[3].is_null() ? 0 : row[3].as<int>();
      column->name = tk_from_utf8(row[1].c_str());
      column->pgs_type_name = row[2].c_str();
      column->vartype = get_pgs_vartype(column->pgs_type_name);
      column->b_not_null = std::string(row[4].c_str()) != "YES";
      attnums_.push_back(row[0].as<int>());
      add_field(std::move(column));
    }
  } catch (...) {
    pgs_rethrow_current();
  }
}

void pgs_recordset::init_indexes() {
  tk_log(1, "pgs_recordset::init_indexes");
  const auto [schema_name, table_name] = catalogue_names();
  try {
    pqxx::nontransaction tx(engine().connection(), "init_indexes");
    const pqxx::result pk = catalogue_rows(tx, "kestrova_catalogue_key", get_pk_sql(), schema_name, table_name);
    if (!pk.empty()) {
      const std::u16string pk_name = tk_from_utf8(pk[0][0].c_str());
      tk_wlog(1, u"got PK name: %s", pk_name);
      std::vector<std::u16string> key;
      for (const auto& row : pk) {
        if (!row[1].is_null()) key.push_back(tk_from_utf8(row[1].c_str()));
      }
      if (!key.empty()) {
        tk_log(1, "Adding primary key");
        add_index(udb_index(pk_name, true, true, key));
      }
    }
    const pqxx::result indexes =
        catalogue_rows(tx, "kestrova_catalogue_indexes", get_indices_sql(), schema_name, table_name);
    for (const auto& row : indexes) {
      // indkey: attribute numbers separated by blanks; 0 stands for an expression.
      const std::string keys = row[1].c_str();
      std::vector<std::u16string> names;
      bool usable = true;
      const char* p = keys.data();
      const char* end = p + keys.size();
      while (p < end && usable) {
        if (*p == ' ') {
          ++p;
          continue;
        }
        int number = 0;
        const auto [next, error] = std::from_chars(p, end, number);
        if (error != std::errc()) {
          usable = false;
          break;
        }
        p = next;
        int position = -1;
        for (std::size_t i = 0; i < attnums_.size(); ++i) {
          if (attnums_[i] == number) position = static_cast<int>(i);
        }
        if (number <= 0 || position < 0) {
          usable = false;
        } else {
          names.push_back(schema[static_cast<std::size_t>(position)]->name);
        }
      }
      if (!usable || names.empty()) continue;
      tk_log(1, "Adding index");
      add_index(udb_index(tk_from_utf8(row[0].c_str()), std::string(row[2].c_str()) == "t", false, names));
    }
  } catch (...) {
    pgs_rethrow_current();
  }
}

long long pgs_recordset::get_rec_count() {
  tk_log(1, "pgs_recordset::get_rec_count");
  const std::u16string sql = u"SELECT COUNT(*) FROM " + get_safe_table_name();
  tk_wlog(1, u"Running query: %s", sql);
  try {
    pqxx::nontransaction tx(engine().connection(), "get_rec_count");
    const pqxx::result rows = tx.exec(tk_to_utf8(sql));
    return rows[0][0].as<long long>();
  } catch (...) {
    pgs_rethrow_current("Cannot get number of records (" + tk_to_utf8(name_pair_.second) + "): ");
  }
}

std::string pgs_recordset::get_select_fields() const {
  tk_log(1, "pgs_recordset::get_select_fields");
  std::u16string list;
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const t_ftd& column = *schema[i];
    if (i > 0) list += u", ";
    const std::u16string quoted = quoted_identifier(column.name);
    if (column.vartype == VT_DATE) {
      list += u"to_char(" + quoted + u", '" + date_pattern + u"') AS " + quoted;
    } else if (column.vartype == VT_BOOL) {
      // NULL stays NULL: it is no false.
      list += u"CASE WHEN " + quoted + u" IS NULL THEN NULL WHEN " + quoted + u" = 't' THEN 'true' ELSE 'false' END";
    } else if (column.vartype == VT_R8 && column.pgs_type_name == "money") {
      list += quoted + u"::numeric";
    } else {
      list += quoted;
    }
  }
  return tk_to_utf8(list);
}

void pgs_recordset::fetch_block() {
  client_->block = pqxx::result();
  *client_->cursor >> client_->block;
  current_row_ = 0;
  eof_ = client_->block.empty();
}

void pgs_recordset::reset() {
  tk_log(2, "pgs_recordset::reset");
  const std::string sql = "SELECT " + get_select_fields() + " FROM " + tk_to_utf8(get_safe_table_name());
  close_reading();
  eof_ = true;
  try {
    client_->read_tx = std::make_unique<pqxx::work>(engine().connection());
    client_->cursor = std::make_unique<pqxx::icursorstream>(*client_->read_tx, sql, "mycursor", fetch_stride);
    fetch_block();
  } catch (...) {
    close_reading();
    pgs_rethrow_current();
  }
  tk_log(2, "pgs_recordset::reset - END");
}

bool pgs_recordset::is_eof() {
  tk_log(1, "pgs_recordset::is_eof(%d)", eof_);
  return eof_;
}

void pgs_recordset::next() {
  tk_log(1, "pgs_recordset::next");
  if (eof_) return;
  ++current_row_;
  if (current_row_ >= client_->block.size()) {
    try {
      fetch_block();
    } catch (...) {
      eof_ = true;
      pgs_rethrow_current();
    }
  }
}

udb_record* pgs_recordset::get_item() {
  tk_log(1, "pgs_recordset::get_item");
  if (eof_) return nullptr;
  current_record_ = std::make_unique<udb_record>();
  const pqxx::row row = client_->block[static_cast<pqxx::result::size_type>(current_row_)];
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const t_ftd& column = *schema[i];
    const pqxx::field field = row[static_cast<pqxx::row::size_type>(i)];
    ole_variant value;
    if (field.is_null()) {
      // NULL stays an empty value.
    } else if (column.vartype == VT_BSTR) {
      value = ole_variant::from_wstring(tk_from_utf8(field.c_str()), VT_BSTR);
    } else if (column.vartype == VT_BLOB) {
      // The server's bytea text form ("\x.." or escapes) is decoded by the library, byte for byte.
      const pqxx::binarystring bytes(field);
      value = bytes.size() > 0 ? ole_variant(bytes.size(), bytes.data()) : ole_variant(0, nullptr);
    } else if (column.pgs_type_name == "numeric") {
      // Exact decimals keep every digit; a double would round them.
      value = ole_variant::from_string(field.c_str(), VT_DECIMAL);
    } else {
      value = ole_variant::from_string(field.c_str(), column.vartype);
    }
    current_record_->add(
        std::make_unique<udb_field>(column.name, column.size, value, column.b_not_null, column.b_auto_increment));
  }
  return current_record_.get();
}
