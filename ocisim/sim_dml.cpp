// INSERT, UPDATE and DELETE of the subset. Every value written passes through OCI_COERCE, which gives it the
// stored form of its column's Oracle type and refuses NULL in NOT NULL columns, so each statement is one
// SQLite statement and stays atomic.
#include "sim_engine.h"
#include "sim_translate.h"

namespace ocisim {

namespace {

// Splits tokens [b, e) at commas outside parentheses.
std::vector<std::pair<std::size_t, std::size_t>> split_commas(const std::vector<token>& t, std::size_t b, std::size_t e) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  int depth = 0;
  std::size_t start = b;
  for (std::size_t i = b; i < e; ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")")) --depth;
    else if (depth == 0 && t[i].is(",")) { out.emplace_back(start, i); start = i + 1; }
  }
  // The last piece has no comma behind it, so it is added here. An empty range still gives one
  // piece whose ends are equal, which insert uses to recognise VALUES (). The tokens of a, f(b, c)
  // give two pieces, a and f(b, c).
  out.emplace_back(start, e);
  return out;
}

// The names travel as text because coerce_fn looks the column up again at run time; the last
// argument picks between ORA-01407 and ORA-01400 when the result is NULL.
std::string coerce(const std::string& expr, const std::string& table, const std::string& column, bool updating) {
  return "OCI_COERCE((" + expr + "), " + quote_text(table) + ", " + quote_text(column) + ", " + (updating ? "1" : "0") + ")";
}

std::int64_t run_write(engine& e, const std::string& sql, bool updating) {
  try {
    sql_statement s(e.db(), sql);
    while (s.step()) {
    }
  } catch (const sim_error& err) {
    // Raw SQLite errors are mapped here, not left to run_statement, because only this function
    // knows whether NULL was refused by an UPDATE (ORA-01407) or an INSERT (ORA-01400).
    if (err.ora_code == -1) throw e.map_error(err.message, updating);
    throw;
  }
  return sqlite3_changes64(e.db());
}

bool starts_query(const token& k) { return k.is("SELECT") || k.is("WITH"); }

}  // namespace

std::int64_t engine::insert(const std::string& sql, const std::vector<token>& all) {
  const std::size_t returning = returning_clause(all);
  // The RETURNING clause is cut off first, so the checks below for the end of the statement need
  // not know about it. An index below all.size() means there is one.
  const std::vector<token> t(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(returning));
  std::size_t pos = 1;
  expect_token(t, pos, "INTO", 925, "missing INTO keyword");
  std::string table = read_name(t, pos);
  const std::vector<column_meta>& cols = table_columns(table);
  if (pos < t.size() && t[pos].kind == token_kind::word && !t[pos].is("VALUES") && !starts_query(t[pos])) ++pos;  // alias
  std::vector<std::string> targets;
  // A parenthesis followed by SELECT or WITH belongs to the source query, not to a column list:
  // INSERT INTO T (SELECT ...) fills all columns and leaves pos on the parenthesis.
  if (pos < t.size() && t[pos].is("(") && !(pos + 1 < t.size() && starts_query(t[pos + 1]))) {
    std::size_t close = matching_paren(t, pos);
    for (auto [b, e] : split_commas(t, pos + 1, close)) {
      std::size_t p = b;
      std::string name = read_name(t, p, false);
      // With object false, read_name stops at the dot, so for T.A the first name read is the
      // qualifier, which is dropped in favour of A.
      if (p < e && t[p].is(".")) { ++p; name = read_name(t, p, false); }
      if (p != e) throw sim_error{917, ora_text(917, "missing comma")};
      // Called for its check alone: an unknown column ends in ORA-00904.
      table_column(table, name);
      for (const std::string& o : targets)
        if (o == name) throw sim_error{957, ora_text(957, "duplicate column name")};
      targets.push_back(name);
    }
    pos = close + 1;
  } else {
    for (const column_meta& m : cols) targets.push_back(m.name);
  }
  if (pos >= t.size()) throw sim_error{926, ora_text(926, "missing VALUES keyword")};

  // Runs parallel to targets: values[i] is the SQL expression that fills targets[i].
  std::vector<std::string> values(targets.size());
  std::string prefix, from;
  if (accept_token(t, pos, "VALUES")) {
    if (pos >= t.size() || !t[pos].is("(")) throw sim_error{906, ora_text(906, "missing left parenthesis")};
    std::size_t close = matching_paren(t, pos);
    if (close + 1 != t.size()) throw sim_error{933, ora_text(933, "SQL command not properly ended")};
    auto parts = split_commas(t, pos + 1, close);
    if (parts.size() == 1 && parts[0].first == parts[0].second) throw sim_error{936, ora_text(936, "missing expression")};
    if (parts.size() > targets.size()) throw sim_error{913, ora_text(913, "too many values")};
    if (parts.size() < targets.size()) throw sim_error{947, ora_text(947, "not enough values")};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].first == parts[i].second) throw sim_error{936, ora_text(936, "missing expression")};
      values[i] = translate(sql, t, parts[i].first, parts[i].second);
    }
  } else if (starts_query(t[pos]) || t[pos].is("(")) {
    std::string sub = translate(sql, t, pos, t.size());
    int n = 0;
    try {
      // The query is prepared just to count its columns and is never stepped, so no row is read
      // before the count has been compared with the targets.
      sql_statement probe(db_, sub);
      n = sqlite3_column_count(probe.handle());
    } catch (const sim_error& err) {
      throw err.ora_code == -1 ? map_error(err.message) : err;
    }
    if (static_cast<std::size_t>(n) > targets.size()) throw sim_error{913, ora_text(913, "too many values")};
    if (static_cast<std::size_t>(n) < targets.size()) throw sim_error{947, ora_text(947, "not enough values")};
    std::string names;
    // Each query column gets a made-up name so that it can be wrapped in OCI_COERCE on its own.
    // For INSERT INTO T (B, A) SELECT X, Y FROM U, c1 holds X and goes to B, c2 holds Y and goes
    // to A, whatever order the table has its columns in.
    for (int i = 0; i < n; ++i) {
      names += (i ? ", " : "") + quote_name("c" + std::to_string(i + 1));
      values[static_cast<std::size_t>(i)] = quote_name("c" + std::to_string(i + 1));
    }
    prefix = "WITH \"oci$rows\" (" + names + ") AS (" + sub + ") ";
    from = " FROM \"oci$rows\"";
  } else {
    throw sim_error{926, ora_text(926, "missing VALUES keyword")};
  }

  // Every column of the table gets a value: the one given, else its DEFAULT, else NULL.
  std::string names, exprs;
  const bool triggered = table_has_triggers(table);
  for (const column_meta& m : cols) {
    std::string expr = "NULL";
    bool given = false;
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets[i] == m.name) { expr = values[i]; given = true; }
    // Without a column list every column counts as given, so such an INSERT into a table with an
    // always-identity column is refused here too.
    if (given && m.identity_always)
      throw sim_error{32795, ora_text(32795, "cannot insert into a generated always identity column")};
    if (!given && !m.identity_sequence.empty()) {
      expr = "OCI_NEXTVAL(" + quote_text(m.identity_sequence) + ")";
    } else if (!given && m.has_default) {
      // The default is kept as source text and translated anew for each INSERT; text without
      // tokens leaves the expression at NULL.
      std::vector<token> dt = tokenize(m.default_text);
      if (!dt.empty()) expr = translate(m.default_text, dt, 0, dt.size());
    }
    // The trigger step works on the expression before coerce wraps it, so whatever it puts in is
    // still converted and checked for NULL.
    if (triggered) expr = insert_trigger_fill(table, m.name, expr);
    names += (names.empty() ? "" : ", ") + quote_name(m.name);
    exprs += (exprs.empty() ? "" : ", ") + coerce(expr, table, m.name, false);
  }
  std::string stmt = prefix + "INSERT INTO " + quote_name(table) + " (" + names + ") " +
                     (from.empty() ? "VALUES (" + exprs + ")" : "SELECT " + exprs + from);
  // Only a single rowid is recorded for RETURNING, so it is refused for rows that come from a
  // query, and this happens before anything is written.
  if (returning < all.size() && !from.empty()) throw sim_error{933, ora_text(933, "SQL command not properly ended")};
  const std::int64_t rows = run_write(*this, stmt, false);
  // Has to be read right after the write, since another INSERT on this connection would replace
  // the value.
  if (returning < all.size()) set_returned_rowid(sqlite3_last_insert_rowid(db_));
  return rows;
}

std::int64_t engine::update(const std::string& sql, const std::vector<token>& t) {
  std::size_t pos = 1;
  std::string table = read_name(t, pos);
  // The result is not needed; the call makes an unknown table fail with ORA-00942 before the SET
  // list is looked at.
  table_columns(table);
  std::string alias;
  if (pos < t.size() && t[pos].kind == token_kind::word && !t[pos].is("SET")) alias = t[pos++].text;
  expect_token(t, pos, "SET", 971, "missing SET keyword");
  std::size_t where = t.size();
  int depth = 0;
  // Only a WHERE outside parentheses ends the SET list. In SET A = (SELECT MAX(B) FROM U WHERE C =
  // 1) WHERE D = 2 the first WHERE is at depth 1 and is passed over.
  for (std::size_t i = pos; i < t.size(); ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")")) --depth;
    else if (depth == 0 && t[i].is("WHERE")) { where = i; break; }
  }
  std::string sets;
  for (auto [b, e] : split_commas(t, pos, where)) {
    std::size_t p = b;
    std::string column = read_name(t, p, false);
    if (p < e && t[p].is(".")) { ++p; column = read_name(t, p, false); }
    table_column(table, column);
    if (p >= e || !t[p].is("=")) throw sim_error{927, ora_text(927, "missing equal sign")};
    ++p;
    if (p >= e) throw sim_error{936, ora_text(936, "missing expression")};
    sets += (sets.empty() ? "" : ", ") + quote_name(column) + " = " + coerce(translate(sql, t, p, e), table, column, true);
  }
  std::string stmt = "UPDATE " + quote_name(table) + (alias.empty() ? "" : " AS " + alias) + " SET " + sets;
  if (where < t.size()) stmt += " " + translate(sql, t, where, t.size());
  return run_write(*this, stmt, true);
}

std::int64_t engine::remove(const std::string& sql, const std::vector<token>& t) {
  std::size_t pos = 1;
  // FROM may be left out, so the result is ignored and pos simply stays on the table name.
  accept_token(t, pos, "FROM");
  std::string table = read_name(t, pos);
  table_columns(table);
  std::string alias;
  if (pos < t.size() && t[pos].kind == token_kind::word && !t[pos].is("WHERE")) alias = t[pos++].text;
  std::string stmt = "DELETE FROM " + quote_name(table) + (alias.empty() ? "" : " AS " + alias);
  if (pos < t.size()) {
    if (!t[pos].is("WHERE")) throw sim_error{933, ora_text(933, "SQL command not properly ended")};
    stmt += " " + translate(sql, t, pos, t.size());
  }
  return run_write(*this, stmt, false);
}

}  // namespace ocisim
