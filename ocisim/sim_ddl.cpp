// Oracle DDL of the subset: CREATE TABLE / INDEX / VIEW, ALTER TABLE ADD / DROP CONSTRAINT, DROP. Each keeps the
// meta tables (and so the catalogue views) true, and builds the SQLite objects that store and guard the data.
#include <algorithm>
#include <set>

#include "sim_engine.h"
#include "sim_translate.h"

namespace ocisim {

namespace {

struct constraint_def {
  std::string name;
  char type = 'P';  // P, U, R, C
  std::vector<std::string> columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;
  std::string delete_rule = "NO ACTION";
  std::string condition;
  bool generated = false;
  bool enabled = true;     // DISABLE: kept in the catalogue only
  bool validated = true;   // NOVALIDATE (the default of DISABLE): the rows already there were not checked
  std::string using_index; // USING INDEX name
};

struct column_def {
  std::string name;
  oracle_type type;
  bool not_null = false;
  bool has_default = false;
  std::string default_text;
  bool declared_not_null = false;  // NOT NULL written for the column: Oracle lists it as a 'C' constraint
  std::string not_null_name;       // CONSTRAINT name NOT NULL
  std::string identity;            // GENERATED ... AS IDENTITY: "ALWAYS" or "BY DEFAULT"
};

bool is_constraint_start(const token& k) {
  return k.is("CONSTRAINT") || k.is("PRIMARY") || k.is("UNIQUE") || k.is("FOREIGN") || k.is("CHECK");
}

// Words of constraint state. ENABLE/DISABLE and VALIDATE/NOVALIDATE go to the catalogue when a constraint is
// given; the rest is accepted and ignored.
void skip_state(const std::vector<token>& t, std::size_t& pos, constraint_def* c = nullptr) {
  bool validate_given = false;
  for (;;) {
    if (accept_token(t, pos, "ENABLE")) { if (c) { c->enabled = true; if (!validate_given) c->validated = true; } continue; }
    if (accept_token(t, pos, "DISABLE")) { if (c) { c->enabled = false; if (!validate_given) c->validated = false; } continue; }
    if (accept_token(t, pos, "VALIDATE")) { if (c) c->validated = true; validate_given = true; continue; }
    if (accept_token(t, pos, "NOVALIDATE")) { if (c) c->validated = false; validate_given = true; continue; }
    if (accept_token(t, pos, "DEFERRABLE") || accept_token(t, pos, "RELY") || accept_token(t, pos, "NORELY"))
      continue;
    if (pos + 1 < t.size() && t[pos].is("NOT") && t[pos + 1].is("DEFERRABLE")) { pos += 2; continue; }
    if (accept_token(t, pos, "INITIALLY")) { ++pos; continue; }
    if (accept_token(t, pos, "USING")) {
      expect_token(t, pos, "INDEX", 2253, "constraint specification not allowed here");
      if (pos < t.size() && t[pos].is("(")) pos = matching_paren(t, pos) + 1;
      else if (accept_token(t, pos, "TABLESPACE")) read_name(t, pos, false);
      else if (pos < t.size() && (t[pos].kind == token_kind::quoted ||
                                  (t[pos].kind == token_kind::word && !t[pos].is("ENABLE") && !t[pos].is("DISABLE") &&
                                   !t[pos].is("VALIDATE") && !t[pos].is("NOVALIDATE")))) {
        const std::string index = read_name(t, pos);
        if (c) c->using_index = index;
      }
      continue;
    }
    break;
  }
}

std::vector<std::string> name_list(const std::vector<token>& t, std::size_t& pos) {
  expect_token(t, pos, "(", 906, "missing left parenthesis");
  std::vector<std::string> out;
  do {
    out.push_back(read_name(t, pos, false));
  } while (accept_token(t, pos, ","));
  expect_token(t, pos, ")", 907, "missing right parenthesis");
  return out;
}

// The body of a constraint after its optional CONSTRAINT name; `column` is set for inline ones.
constraint_def constraint_body(const std::string& sql, const std::vector<token>& t, std::size_t& pos, const std::string& column) {
  constraint_def c;
  if (accept_token(t, pos, "PRIMARY")) {
    expect_token(t, pos, "KEY", 905, "missing keyword");
    c.type = 'P';
    c.columns = column.empty() ? name_list(t, pos) : std::vector<std::string>{column};
  } else if (accept_token(t, pos, "UNIQUE")) {
    c.type = 'U';
    c.columns = column.empty() ? name_list(t, pos) : std::vector<std::string>{column};
  } else if (accept_token(t, pos, "FOREIGN") || (pos < t.size() && t[pos].is("REFERENCES"))) {
    c.type = 'R';
    if (!t[pos - 1].is("FOREIGN") || !column.empty()) {
      c.columns = {column};
    } else {
      expect_token(t, pos, "KEY", 905, "missing keyword");
      c.columns = name_list(t, pos);
    }
    expect_token(t, pos, "REFERENCES", 905, "missing keyword");
    c.ref_table = read_name(t, pos);
    if (pos < t.size() && t[pos].is("(")) c.ref_columns = name_list(t, pos);
    if (accept_token(t, pos, "ON")) {
      expect_token(t, pos, "DELETE", 905, "missing keyword");
      if (accept_token(t, pos, "CASCADE")) c.delete_rule = "CASCADE";
      else if (accept_token(t, pos, "SET")) { expect_token(t, pos, "NULL", 905, "missing keyword"); c.delete_rule = "SET NULL"; }
      else throw sim_error{905, ora_text(905, "missing keyword")};
    }
  } else if (accept_token(t, pos, "CHECK")) {
    c.type = 'C';
    if (pos >= t.size() || !t[pos].is("(")) throw sim_error{906, ora_text(906, "missing left parenthesis")};
    std::size_t close = matching_paren(t, pos);
    c.condition = sql.substr(t[pos + 1].begin, t[close].begin - t[pos + 1].begin);
    while (!c.condition.empty() && std::isspace(static_cast<unsigned char>(c.condition.back()))) c.condition.pop_back();
    pos = close + 1;
  } else {
    throw sim_error{2253, ora_text(2253, "constraint specification not allowed here")};
  }
  skip_state(t, pos, &c);
  return c;
}

// Next number for system-generated names (SYS_C0012345 style).
std::string next_sys_name(engine& e) {
  e.exec("UPDATE \"oci$meta\" SET VALUE = VALUE + 1 WHERE KEY = 'NEXT_ID'");
  sql_statement s(e.db(), "SELECT VALUE FROM \"oci$meta\" WHERE KEY = 'NEXT_ID'");
  s.step();
  std::string n = std::to_string(s.column(0).integer);
  while (n.size() < 7) n = "0" + n;
  return "SYS_C" + n;
}

bool object_exists(engine& e, const std::string& name) {
  sql_statement s(e.db(), "SELECT 1 FROM \"oci$tables\" WHERE TABLE_NAME = ?1 UNION ALL SELECT 1 FROM \"oci$views\" WHERE VIEW_NAME = ?1 "
                          "UNION ALL SELECT 1 FROM \"oci$sequences\" WHERE SEQUENCE_NAME = ?1 "
                          "UNION ALL SELECT 1 FROM sqlite_master WHERE lower(name) = lower(?1)");
  s.bind(1, name);
  return s.step();
}

std::vector<std::string> constraint_columns(engine& e, const std::string& name) {
  sql_statement s(e.db(), "SELECT COLUMN_NAME FROM \"oci$cons_columns\" WHERE CONSTRAINT_NAME = ?1 ORDER BY POSITION");
  s.bind(1, name);
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.column(0).text);
  return out;
}

void create_sqlite_index(engine& e, const std::string& index, const std::string& table, const std::vector<std::string>& sql_columns, bool unique) {
  std::string cols;
  for (const std::string& c : sql_columns) cols += (cols.empty() ? "" : ", ") + c;
  e.exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + quote_name("oci$ix$" + index) + " ON " + quote_name(table) + " (" + cols + ")");
}

// Whether `sql` with ?1 = name yields a row; the statement is finished before returning, so that DDL may follow.
bool has_row(engine& e, const char* sql, const std::string& name) {
  sql_statement s(e.db(), sql);
  s.bind(1, name);
  return s.step();
}

bool constraint_exists(engine& e, const std::string& name) {
  return has_row(e, "SELECT 1 FROM \"oci$constraints\" WHERE CONSTRAINT_NAME = ?1", name);
}

void check_index_name_free(engine& e, const std::string& name) {
  if (has_row(e, "SELECT 1 FROM \"oci$indexes\" WHERE INDEX_NAME = ?1", name))
    throw sim_error{955, ora_text(955, "name is already used by an existing object")};
}

// The catalogue rows of an index: the index itself and its key columns in order.
struct index_key {
  std::string catalogue_name;
  bool desc = false;
  std::string expression;  // of a SYS_NC column: what Oracle lists in USER_IND_EXPRESSIONS, e.g. "B" for B DESC
};
void record_index(engine& e, const std::string& name, const std::string& table, bool unique, bool generated,
                  const std::vector<index_key>& keys) {
  sql_statement s(e.db(), "INSERT INTO \"oci$indexes\" VALUES (?1, ?2, ?3, ?4)");
  s.bind(1, name);
  s.bind(2, table);
  s.bind(3, std::string(unique ? "UNIQUE" : "NONUNIQUE"));
  s.bind(4, std::string(generated ? "Y" : "N"));
  s.step();
  sql_statement ic(e.db(), "INSERT INTO \"oci$ind_columns\" VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ic.bind(1, name);
    ic.bind(2, table);
    ic.bind(3, keys[i].catalogue_name);
    ic.bind(4, integer_cell(static_cast<std::int64_t>(i + 1)));
    ic.bind(5, std::string(keys[i].desc ? "DESC" : "ASC"));
    if (keys[i].expression.empty()) ic.bind(6, cell{}); else ic.bind(6, keys[i].expression);
    ic.step();
    ic.reset();
  }
}

// An index of the table whose leading columns are exactly the key's columns (in any order), or "".
std::string covering_index(engine& e, const std::string& table, const std::vector<std::string>& columns) {
  std::vector<std::string> names;
  {
    sql_statement s(e.db(), "SELECT INDEX_NAME FROM \"oci$indexes\" WHERE TABLE_NAME = ?1 ORDER BY INDEX_NAME");
    s.bind(1, table);
    while (s.step()) names.push_back(s.column(0).text);
  }
  const std::set<std::string> wanted(columns.begin(), columns.end());
  for (const std::string& name : names) {
    sql_statement s(e.db(), "SELECT COLUMN_NAME FROM \"oci$ind_columns\" WHERE INDEX_NAME = ?1 ORDER BY COLUMN_POSITION");
    s.bind(1, name);
    std::set<std::string> leading;
    while (leading.size() < columns.size() && s.step()) leading.insert(s.column(0).text);
    if (leading == wanted) return name;
  }
  return {};
}

// Makes the sequence behind an identity column, as Oracle does (ISEQ$$_n, listed in USER_SEQUENCES), records the
// column in oci$identity and returns the DATA_DEFAULT Oracle shows for it.
std::string identity_default(engine& e, const std::string& table, const column_def& c) {
  std::string sequence = next_sys_name(e);
  sequence = "ISEQ$$_" + sequence.substr(5);
  {
    sql_statement s(e.db(), "INSERT INTO \"oci$sequences\" VALUES (?1, 1, 1, 9223372036854775807)");
    s.bind(1, sequence);
    s.step();
  }
  sql_statement s(e.db(), "INSERT INTO \"oci$identity\" VALUES (?1, ?2, ?3, ?4)");
  s.bind(1, table);
  s.bind(2, c.name);
  s.bind(3, c.identity);
  s.bind(4, sequence);
  s.step();
  return "\"" + e.owner() + "\".\"" + sequence + "\".nextval";
}

// Records one constraint of `table` (whose columns are known) and builds its index when it has one.
void add_constraint(engine& e, const std::string& table, constraint_def c, bool validate_existing) {
  e.table_columns(table);  // ORA-00942 for a missing table
  for (const std::string& col : c.columns) e.table_column(table, col);
  std::set<std::string> seen(c.columns.begin(), c.columns.end());
  if (seen.size() != c.columns.size()) throw sim_error{957, ora_text(957, "duplicate column name")};
  if (c.name.empty()) { c.name = next_sys_name(e); c.generated = true; }
  if (constraint_exists(e, c.name)) throw sim_error{2264, ora_text(2264, "name already used by an existing constraint")};
  std::string r_name;
  if (c.type == 'P' && has_row(e, "SELECT 1 FROM \"oci$constraints\" WHERE TABLE_NAME = ?1 AND CONSTRAINT_TYPE = 'P'", table))
    throw sim_error{2260, ora_text(2260, "table can have only one primary key")};
  if (c.type == 'P' || c.type == 'U') {
    // A key over the same columns as a key the table has already.
    sql_statement s(e.db(), "SELECT CONSTRAINT_NAME FROM \"oci$constraints\" WHERE TABLE_NAME = ?1 AND CONSTRAINT_TYPE IN ('P','U')");
    s.bind(1, table);
    std::vector<std::string> keys;
    while (s.step()) keys.push_back(s.column(0).text);
    for (const std::string& k : keys) {
      std::set<std::string> other;
      for (const std::string& col : constraint_columns(e, k)) other.insert(col);
      if (other == seen) throw sim_error{2261, ora_text(2261, "such unique or primary key already exists in the table")};
    }
  }
  if (c.type == 'R') {
    e.table_columns(c.ref_table);
    // The referenced columns must be the parent's primary key or one of its unique keys.
    sql_statement s(e.db(), "SELECT CONSTRAINT_NAME, CONSTRAINT_TYPE FROM \"oci$constraints\" WHERE TABLE_NAME = ?1 AND CONSTRAINT_TYPE IN ('P','U') "
                            "ORDER BY CONSTRAINT_TYPE");
    s.bind(1, c.ref_table);
    std::vector<std::pair<std::string, std::string>> keys;
    while (s.step()) keys.emplace_back(s.column(0).text, s.column(1).text);
    for (const auto& k : keys) {
      std::vector<std::string> kc = constraint_columns(e, k.first);
      if ((c.ref_columns.empty() && k.second == "P") || kc == c.ref_columns) { r_name = k.first; c.ref_columns = kc; break; }
    }
    if (r_name.empty()) throw sim_error{2270, ora_text(2270, "no matching unique or primary key for this column-list")};
    if (c.ref_columns.size() != c.columns.size()) throw sim_error{2256, ora_text(2256, "number of referencing columns must match referenced columns")};
  }
  {
    sql_statement s(e.db(), "INSERT INTO \"oci$constraints\" VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL)");
    s.bind(1, c.name);
    s.bind(2, std::string(1, c.type));
    s.bind(3, table);
    s.bind(4, text_cell_if(!r_name.empty(), r_name));
    s.bind(5, text_cell_if(!r_name.empty(), c.delete_rule));
    s.bind(6, text_cell_if(c.type == 'C', c.condition));
    s.bind(7, std::string(c.generated ? "GENERATED NAME" : "USER NAME"));
    s.bind(8, std::string(c.enabled ? "ENABLED" : "DISABLED"));
    s.bind(9, std::string(c.validated ? "VALIDATED" : "NOT VALIDATED"));
    s.step();
  }
  {
    sql_statement s(e.db(), "INSERT INTO \"oci$cons_columns\" VALUES (?1, ?2, ?3, ?4)");
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      s.bind(1, c.name);
      s.bind(2, table);
      s.bind(3, c.columns[i]);
      s.bind(4, integer_cell(static_cast<std::int64_t>(i + 1)));
      s.step();
      s.reset();
    }
  }
  if ((c.type == 'P' || c.type == 'U') && c.enabled) {
    if (c.type == 'P') {
      sql_statement not_null(e.db(), "UPDATE \"oci$columns\" SET NULLABLE = 'N' WHERE TABLE_NAME = ?1 AND COLUMN_NAME = ?2");
      for (const std::string& col : c.columns) {
        if (validate_existing && c.validated) {
          sql_statement s(e.db(), "SELECT 1 FROM " + quote_name(table) + " WHERE " + quote_name(col) + " IS NULL LIMIT 1");
          if (s.step()) throw sim_error{1449, ora_text(1449, "column contains NULL values; cannot alter to NOT NULL")};
        }
        not_null.bind(1, table);
        not_null.bind(2, col);
        not_null.step();
        not_null.reset();
      }
      e.forget_tables();
    }
    // An enabled key is backed by an index: the one USING INDEX names, else an index of the table whose leading
    // columns are the key's (Oracle takes it rather than build another), else a unique index of its own name.
    std::string index = c.using_index;
    if (index.empty()) index = covering_index(e, table, c.columns);
    else if (!has_row(e, "SELECT 1 FROM \"oci$indexes\" WHERE INDEX_NAME = ?1", index))
      throw sim_error{1418, ora_text(1418, "specified index does not exist")};
    std::vector<std::string> quoted;
    for (const std::string& col : c.columns) quoted.push_back(quote_name(col));
    const std::string violated = "cannot validate (" + e.owner() + "." + c.name + ") - " + (c.type == 'P' ? "primary key" : "unique key") + " violated";
    if (index.empty()) {
      check_index_name_free(e, c.name);
      try {
        create_sqlite_index(e, c.name, table, quoted, true);
      } catch (const sim_error& err) {
        if (err.ora_code == 1) throw sim_error{2437, ora_text(2437, violated)};
        throw;
      }
      std::vector<index_key> keys;
      for (const std::string& col : c.columns) keys.push_back({col, false, {}});
      record_index(e, c.name, table, true, c.generated, keys);
      index = c.name;
    } else {
      // The key's own rule over an index that may not be unique; rows a NOVALIDATE key found are left as they are.
      try {
        create_sqlite_index(e, c.name, table, quoted, true);
      } catch (const sim_error& err) {
        if (err.ora_code != 1) throw;
        if (c.validated) throw sim_error{2437, ora_text(2437, violated)};
      }
    }
    sql_statement u(e.db(), "UPDATE \"oci$constraints\" SET INDEX_NAME = ?2 WHERE CONSTRAINT_NAME = ?1");
    u.bind(1, c.name);
    u.bind(2, index);
    u.step();
  }
}

void drop_constraint(engine& e, const std::string& name) {
  std::string type;
  {
    sql_statement s(e.db(), "SELECT CONSTRAINT_TYPE FROM \"oci$constraints\" WHERE CONSTRAINT_NAME = ?1");
    s.bind(1, name);
    if (!s.step()) throw sim_error{2443, ora_text(2443, "Cannot drop constraint  - nonexistent constraint")};
    type = s.column(0).text;
  }
  if (type == "P" || type == "U") {
    if (has_row(e, "SELECT 1 FROM \"oci$constraints\" WHERE R_CONSTRAINT_NAME = ?1", name)) throw sim_error{2273, ora_text(2273, "this unique/primary key is referenced by some foreign keys")};
    e.exec("DROP INDEX IF EXISTS " + quote_name("oci$ix$" + name));
  }
  for (const char* sql : {"DELETE FROM \"oci$constraints\" WHERE CONSTRAINT_NAME = ?1", "DELETE FROM \"oci$cons_columns\" WHERE CONSTRAINT_NAME = ?1",
                          "DELETE FROM \"oci$indexes\" WHERE INDEX_NAME = ?1", "DELETE FROM \"oci$ind_columns\" WHERE INDEX_NAME = ?1"}) {
    if ((type != "P" && type != "U") && std::string(sql).find("oci$ind") != std::string::npos) continue;
    sql_statement d(e.db(), sql);
    d.bind(1, name);
    d.step();
  }
}

}  // namespace

void engine::create_table(const std::string& sql, const std::vector<token>& t, std::size_t pos) {
  bool temporary = false, iot = false;
  if (pos > 0 && t[pos - 1].is("GLOBAL")) {
    expect_token(t, pos, "TEMPORARY", 905, "missing keyword");
    temporary = true;
  }
  expect_token(t, pos, "TABLE", 901, "invalid CREATE command");
  std::string name = read_name(t, pos);
  if (name.rfind("oci$", 0) == 0 || name.rfind("OCI$", 0) == 0) throw sim_error{903, ora_text(903, "invalid table name")};
  if (object_exists(*this, name)) throw sim_error{955, ora_text(955, "name is already used by an existing object")};
  if (pos >= t.size() || !t[pos].is("(")) throw sim_error{906, ora_text(906, "missing left parenthesis")};
  std::size_t close = matching_paren(t, pos);
  ++pos;
  std::vector<column_def> columns;
  std::vector<constraint_def> constraints;
  while (pos < close) {
    if (is_constraint_start(t[pos])) {
      std::string cname;
      if (accept_token(t, pos, "CONSTRAINT")) cname = read_name(t, pos, false);
      constraint_def c = constraint_body(sql, t, pos, "");
      c.name = cname;
      constraints.push_back(std::move(c));
    } else {
      column_def c;
      c.name = read_name(t, pos, false);
      c.type = parse_type(t, pos);
      while (pos < close && !t[pos].is(",")) {
        if (accept_token(t, pos, "DEFAULT")) {
          // Oracle keeps the default's text as written, up to the next clause.
          std::size_t b = pos, depth = 0;
          ++pos;
          while (pos < close) {
            if (t[pos].is("(")) ++depth;
            else if (t[pos].is(")")) --depth;
            else if (depth == 0 && (t[pos].is(",") || t[pos].is("NOT") || t[pos].is("NULL") || is_constraint_start(t[pos]) ||
                                    t[pos].is("REFERENCES") || t[pos].is("ENABLE") || t[pos].is("DISABLE")))
              break;
            ++pos;
          }
          c.has_default = true;
          c.default_text = sql.substr(t[b].begin, t[pos].begin - t[b].begin);
        } else if (accept_token(t, pos, "NOT")) {
          expect_token(t, pos, "NULL", 905, "missing keyword");
          c.not_null = c.declared_not_null = true;
          skip_state(t, pos);
        } else if (accept_token(t, pos, "GENERATED")) {
          // GENERATED [ALWAYS | BY DEFAULT [ON NULL]] AS IDENTITY [(options)]
          c.identity = "ALWAYS";
          if (accept_token(t, pos, "BY")) {
            expect_token(t, pos, "DEFAULT", 905, "missing keyword");
            c.identity = "BY DEFAULT";
            if (accept_token(t, pos, "ON")) expect_token(t, pos, "NULL", 905, "missing keyword");
          } else {
            accept_token(t, pos, "ALWAYS");
          }
          expect_token(t, pos, "AS", 905, "missing keyword");
          expect_token(t, pos, "IDENTITY", 905, "missing keyword");
          if (pos < close && t[pos].is("(")) pos = matching_paren(t, pos) + 1;
          c.not_null = c.declared_not_null = true;
        } else if (accept_token(t, pos, "NULL")) {
        } else {
          std::string cname;
          if (accept_token(t, pos, "CONSTRAINT")) {
            cname = read_name(t, pos, false);
            if (accept_token(t, pos, "NOT")) {
              expect_token(t, pos, "NULL", 905, "missing keyword");
              c.not_null = c.declared_not_null = true;
              c.not_null_name = cname;
              skip_state(t, pos);
              continue;
            }
          }
          constraint_def k = constraint_body(sql, t, pos, c.name);
          k.name = cname;
          constraints.push_back(std::move(k));
        }
      }
      for (const column_def& o : columns)
        if (o.name == c.name) throw sim_error{957, ora_text(957, "duplicate column name")};
      columns.push_back(std::move(c));
    }
    if (pos < close) expect_token(t, pos, ",", 907, "missing right parenthesis");
  }
  if (columns.empty()) throw sim_error{904, ora_text(904, "invalid identifier")};
  if (columns.size() > 1000) throw sim_error{1792, ora_text(1792, "maximum number of columns in a table or view is 1000")};
  pos = close + 1;
  // Physical clauses after the column list are accepted; only the organization matters to the catalogue.
  for (; pos < t.size(); ++pos)
    if (t[pos].is("ORGANIZATION") && pos + 1 < t.size() && t[pos + 1].is("INDEX")) iot = true;
  if (iot && std::none_of(constraints.begin(), constraints.end(), [](const constraint_def& c) { return c.type == 'P'; }))
    throw sim_error{25175, ora_text(25175, "no PRIMARY KEY constraint found")};

  std::string ddl = "CREATE TABLE " + quote_name(name) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    bool pk = false;
    for (const constraint_def& c : constraints)
      if (c.type == 'P' && c.enabled && std::find(c.columns.begin(), c.columns.end(), columns[i].name) != c.columns.end()) pk = true;
    if (pk) columns[i].not_null = true;
    // NOT NULL is kept by OCI_COERCE from the catalogue, so that ALTER TABLE ... MODIFY can change it.
    ddl += (i ? ", " : "") + quote_name(columns[i].name);
  }
  exec(ddl + ")");
  {
    sql_statement s(db_, "INSERT INTO \"oci$tables\" VALUES (?1, ?2, 'NO', ?3)");
    s.bind(1, name);
    s.bind(2, std::string(temporary ? "Y" : "N"));
    s.bind(3, text_cell_if(iot, "IOT"));
    s.step();
  }
  {
    sql_statement s(db_, "INSERT INTO \"oci$columns\" VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const column_def& c = columns[i];
      const bool texty = c.type.family == type_family::text || c.type.family == type_family::fixed_text;
      s.bind(1, name);
      s.bind(2, integer_cell(static_cast<std::int64_t>(i + 1)));
      s.bind(3, c.name);
      s.bind(4, c.type.data_type);
      s.bind(5, integer_cell(c.type.length));
      s.bind(6, c.type.has_precision ? integer_cell(c.type.precision) : cell{});
      s.bind(7, c.type.has_scale ? integer_cell(c.type.scale) : cell{});
      s.bind(8, text_cell_if(texty, c.type.char_used ? "C" : "B"));
      s.bind(9, integer_cell(texty ? c.type.char_length : 0));
      s.bind(10, std::string(c.not_null ? "N" : "Y"));
      s.bind(11, text_cell_if(c.has_default || !c.identity.empty(), c.identity.empty() ? c.default_text : identity_default(*this, name, c)));
      s.step();
      s.reset();
    }
  }
  forget_tables();
  // Keys first, so that a foreign key may reference a key of its own table.
  std::stable_sort(constraints.begin(), constraints.end(), [](const constraint_def& a, const constraint_def& b) {
    auto rank = [](char c) { return c == 'P' ? 0 : c == 'U' ? 1 : 2; };
    return rank(a.type) < rank(b.type);
  });
  for (const constraint_def& c : constraints) add_constraint(*this, name, c, false);
  // Oracle lists every NOT NULL written for a column (an identity column's among them) as a check constraint.
  for (const column_def& col : columns) {
    if (!col.declared_not_null) continue;
    constraint_def c;
    c.type = 'C';
    c.name = col.not_null_name;
    c.columns = {col.name};
    c.condition = "\"" + col.name + "\" IS NOT NULL";
    add_constraint(*this, name, c, false);
  }
}

void engine::create_index(const std::string& sql, const std::vector<token>& t, std::size_t pos, bool unique) {
  std::string name = read_name(t, pos);
  expect_token(t, pos, "ON", 969, "missing ON keyword");
  std::string table = read_name(t, pos);
  const auto& cols = table_columns(table);
  check_index_name_free(*this, name);
  if (pos >= t.size() || !t[pos].is("(")) throw sim_error{906, ora_text(906, "missing left parenthesis")};
  std::size_t close = matching_paren(t, pos);
  ++pos;
  struct part { std::string catalogue_name, sql, expression; bool desc; };
  std::vector<part> parts;
  int hidden = static_cast<int>(cols.size());
  while (pos < close) {
    std::size_t b = pos;
    int depth = 0;
    while (pos < close && !(depth == 0 && t[pos].is(","))) {
      if (t[pos].is("(")) ++depth;
      else if (t[pos].is(")")) --depth;
      ++pos;
    }
    std::size_t e = pos;
    bool desc = false;
    if (e > b + 1 && (t[e - 1].is("DESC") || t[e - 1].is("ASC"))) { desc = t[e - 1].is("DESC"); --e; }
    part p;
    p.desc = desc;
    if (e == b + 1 && (t[b].kind == token_kind::word || t[b].kind == token_kind::quoted)) {
      table_column(table, t[b].text);
      p.sql = quote_name(t[b].text);
      p.catalogue_name = t[b].text;
      // Oracle lists a descending column as its quoted name.
      p.expression = "\"" + t[b].text + "\"";
    } else {
      p.sql = "(" + translate(sql, t, b, e) + ")";
      p.catalogue_name.clear();
      p.expression = sql.substr(t[b].begin, t[e - 1].end - t[b].begin);
    }
    if (!desc && !p.catalogue_name.empty()) p.expression.clear();
    // DESC and expression columns are stored by Oracle as hidden virtual columns named SYS_NCnnnnn$.
    if (desc || p.catalogue_name.empty()) {
      std::string n = std::to_string(++hidden);
      while (n.size() < 5) n = "0" + n;
      p.catalogue_name = "SYS_NC" + n + "$";
    }
    if (desc) p.sql += " DESC";
    parts.push_back(std::move(p));
    accept_token(t, pos, ",");
  }
  {
    // The same columns in the same order as an index the table has already.
    std::string list;
    for (const part& p : parts) list += (list.empty() ? "" : ",") + p.catalogue_name + (p.desc ? " DESC" : "");
    sql_statement s(db_, "SELECT 1 FROM \"oci$indexes\" i WHERE i.TABLE_NAME = ?1 AND "
                         "(SELECT group_concat(COLUMN_NAME || CASE DESCEND WHEN 'DESC' THEN ' DESC' ELSE '' END, ',') FROM "
                         "(SELECT COLUMN_NAME, DESCEND FROM \"oci$ind_columns\" c WHERE c.INDEX_NAME = i.INDEX_NAME ORDER BY COLUMN_POSITION)) = ?2");
    s.bind(1, table);
    s.bind(2, list);
    if (s.step()) throw sim_error{1408, ora_text(1408, "such column list already indexed")};
  }
  std::vector<std::string> sql_cols;
  for (const part& p : parts) sql_cols.push_back(p.sql);
  try {
    create_sqlite_index(*this, name, table, sql_cols, unique);
  } catch (const sim_error& err) {
    if (err.ora_code == 1) throw sim_error{1452, ora_text(1452, "cannot CREATE UNIQUE INDEX; duplicate keys found")};
    throw;
  }
  std::vector<index_key> keys;
  for (const part& p : parts) keys.push_back({p.catalogue_name, p.desc, p.expression});
  record_index(*this, name, table, unique, false, keys);
}

void engine::create_view(const std::string& sql, const std::vector<token>& t, std::size_t pos, bool replace) {
  std::string name = read_name(t, pos);
  std::vector<std::string> names;
  if (pos < t.size() && t[pos].is("(")) names = name_list(t, pos);
  expect_token(t, pos, "AS", 905, "missing keyword");
  if (pos >= t.size()) throw sim_error{936, ora_text(936, "missing expression")};
  std::size_t end = t.size();
  if (end >= pos + 3 && t[end - 3].is("WITH") && t[end - 2].is("READ") && t[end - 1].is("ONLY")) end -= 3;
  else if (end >= pos + 3 && t[end - 3].is("WITH") && t[end - 2].is("CHECK") && t[end - 1].is("OPTION")) end -= 3;
  std::string text = sql.substr(t[pos].begin, t[end - 1].end - t[pos].begin);
  const bool exists = has_row(*this, "SELECT 1 FROM \"oci$views\" WHERE VIEW_NAME = ?1", name);
  if (exists && !replace) throw sim_error{955, ora_text(955, "name is already used by an existing object")};
  if (!exists && object_exists(*this, name)) throw sim_error{955, ora_text(955, "name is already used by an existing object")};
  if (exists) {
    exec("DROP VIEW " + quote_name(name));
    sql_statement d(db_, "DELETE FROM \"oci$views\" WHERE VIEW_NAME = ?1");
    d.bind(1, name);
    d.step();
    sql_statement c(db_, "DELETE FROM \"oci$columns\" WHERE TABLE_NAME = ?1");
    c.bind(1, name);
    c.step();
  }
  std::string cols;
  for (const std::string& n : names) cols += (cols.empty() ? "" : ", ") + quote_name(n);
  exec("CREATE VIEW " + quote_name(name) + (cols.empty() ? "" : " (" + cols + ")") + " AS " + translate(sql, t, pos, end));
  {
    sql_statement s(db_, "INSERT INTO \"oci$views\" VALUES (?1, ?2)");
    s.bind(1, name);
    s.bind(2, text);
    s.step();
  }
  // Oracle lists a view's columns in USER_TAB_COLUMNS as well.
  sql_statement probe(db_, "SELECT * FROM " + quote_name(name));
  std::vector<result_column> rc = describe(probe.handle(), nullptr);
  sql_statement s(db_, "INSERT INTO \"oci$columns\" VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, 0, ?8, NULL)");
  for (std::size_t i = 0; i < rc.size(); ++i) {
    const oracle_type& ty = rc[i].type;
    s.bind(1, name);
    s.bind(2, integer_cell(static_cast<std::int64_t>(i + 1)));
    s.bind(3, rc[i].name);
    s.bind(4, ty.data_type);
    s.bind(5, integer_cell(ty.length));
    s.bind(6, ty.has_precision ? integer_cell(ty.precision) : cell{});
    s.bind(7, ty.has_scale ? integer_cell(ty.scale) : cell{});
    s.bind(8, std::string(rc[i].nullable ? "Y" : "N"));
    s.step();
    s.reset();
  }
}

void engine::alter_table(const std::string& sql, const std::vector<token>& t, std::size_t pos) {
  expect_token(t, pos, "TABLE", 940, "invalid ALTER command");
  std::string table = read_name(t, pos);
  table_columns(table);
  if (accept_token(t, pos, "ADD")) {
    // ADD constraint, or ADD (constraint, constraint, ...): all of them or, on an error, none.
    bool paren = accept_token(t, pos, "(");
    do {
      if (pos >= t.size() || !is_constraint_start(t[pos]))
        throw sim_error{904, ora_text(904, "invalid identifier (ALTER TABLE ADD supports constraints only)")};
      std::string cname;
      if (accept_token(t, pos, "CONSTRAINT")) cname = read_name(t, pos, false);
      constraint_def c = constraint_body(sql, t, pos, "");
      c.name = cname;
      add_constraint(*this, table, c, true);
    } while (paren && accept_token(t, pos, ","));
    if (paren) expect_token(t, pos, ")", 907, "missing right parenthesis");
    if (pos != t.size()) throw sim_error{933, ora_text(933, "SQL command not properly ended")};
    return;
  }
  if (accept_token(t, pos, "MODIFY")) {
    modify_column(t, pos, table);
    return;
  }
  if (accept_token(t, pos, "DROP")) {
    if (accept_token(t, pos, "CONSTRAINT")) {
      std::string cname = read_name(t, pos, false);
      bool found = false;
      {
        sql_statement s(db_, "SELECT 1 FROM \"oci$constraints\" WHERE CONSTRAINT_NAME = ?1 AND TABLE_NAME = ?2");
        s.bind(1, cname);
        s.bind(2, table);
        found = s.step();
      }
      if (!found) throw sim_error{2443, ora_text(2443, "Cannot drop constraint  - nonexistent constraint")};
      drop_constraint(*this, cname);
      forget_tables();
      return;
    }
  }
  throw sim_error{940, ora_text(940, "invalid ALTER command")};
}

void engine::comment_on(const std::vector<token>& t, std::size_t pos) {
  expect_token(t, pos, "ON", 905, "missing keyword");
  if (accept_token(t, pos, "TABLE")) {
    table_columns(read_name(t, pos));
  } else if (accept_token(t, pos, "COLUMN")) {
    const std::string table = read_name(t, pos, false);
    expect_token(t, pos, ".", 904, "invalid identifier");
    table_column(table, read_name(t, pos, false));
  } else {
    throw sim_error{905, ora_text(905, "missing keyword")};
  }
  expect_token(t, pos, "IS", 905, "missing keyword");
  if (pos >= t.size() || (t[pos].kind != token_kind::string && t[pos].kind != token_kind::nstring)) throw sim_error{1780, ora_text(1780, "string literal required")};
  if (++pos != t.size()) throw sim_error{933, ora_text(933, "SQL command not properly ended")};
}

void engine::drop(const std::vector<token>& t, std::size_t pos) {
  if (accept_token(t, pos, "TABLE")) {
    std::string name = read_name(t, pos);
    table_columns(name);
    bool cascade = accept_token(t, pos, "CASCADE");
    if (cascade) expect_token(t, pos, "CONSTRAINTS", 905, "missing keyword");
    accept_token(t, pos, "PURGE");
    std::vector<std::string> children;
    {
      sql_statement s(db_, "SELECT c.CONSTRAINT_NAME FROM \"oci$constraints\" c, \"oci$constraints\" p WHERE c.R_CONSTRAINT_NAME = p.CONSTRAINT_NAME "
                           "AND p.TABLE_NAME = ?1 AND c.TABLE_NAME <> ?1");
      s.bind(1, name);
      while (s.step()) children.push_back(s.column(0).text);
    }
    if (!children.empty() && !cascade) throw sim_error{2449, ora_text(2449, "unique/primary keys in table referenced by foreign keys")};
    for (const std::string& c : children) drop_constraint(*this, c);
    exec("DROP TABLE " + quote_name(name));
    exec("DELETE FROM \"oci$sequences\" WHERE SEQUENCE_NAME IN (SELECT SEQUENCE_NAME FROM \"oci$identity\" WHERE TABLE_NAME = " +
         quote_text(name) + ")");
    exec("DELETE FROM \"oci$identity\" WHERE TABLE_NAME = " + quote_text(name));
    for (const char* sql : {"DELETE FROM \"oci$tables\" WHERE TABLE_NAME = ?1", "DELETE FROM \"oci$columns\" WHERE TABLE_NAME = ?1",
                            "DELETE FROM \"oci$constraints\" WHERE TABLE_NAME = ?1", "DELETE FROM \"oci$cons_columns\" WHERE TABLE_NAME = ?1",
                            "DELETE FROM \"oci$indexes\" WHERE TABLE_NAME = ?1", "DELETE FROM \"oci$ind_columns\" WHERE TABLE_NAME = ?1"}) {
      sql_statement d(db_, sql);
      d.bind(1, name);
      d.step();
    }
    forget_tables();
    return;
  }
  if (accept_token(t, pos, "VIEW")) {
    std::string name = read_name(t, pos);
    if (!has_row(*this, "SELECT 1 FROM \"oci$views\" WHERE VIEW_NAME = ?1", name)) throw sim_error{942, ora_text(942, "table or view does not exist")};
    exec("DROP VIEW " + quote_name(name));
    for (const char* sql : {"DELETE FROM \"oci$views\" WHERE VIEW_NAME = ?1", "DELETE FROM \"oci$columns\" WHERE TABLE_NAME = ?1"}) {
      sql_statement d(db_, sql);
      d.bind(1, name);
      d.step();
    }
    return;
  }
  if (accept_token(t, pos, "INDEX")) {
    std::string name = read_name(t, pos);
    if (!has_row(*this, "SELECT 1 FROM \"oci$indexes\" WHERE INDEX_NAME = ?1", name)) throw sim_error{1418, ora_text(1418, "specified index does not exist")};
    if (constraint_exists(*this, name) || has_row(*this, "SELECT 1 FROM \"oci$constraints\" WHERE INDEX_NAME = ?1", name))
      throw sim_error{2429, ora_text(2429, "cannot drop index used for enforcement of unique/primary key")};
    exec("DROP INDEX " + quote_name("oci$ix$" + name));
    for (const char* sql : {"DELETE FROM \"oci$indexes\" WHERE INDEX_NAME = ?1", "DELETE FROM \"oci$ind_columns\" WHERE INDEX_NAME = ?1"}) {
      sql_statement d(db_, sql);
      d.bind(1, name);
      d.step();
    }
    return;
  }
  throw sim_error{950, ora_text(950, "invalid DROP option")};
}

}  // namespace ocisim
