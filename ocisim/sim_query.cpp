// Queries: the Oracle text translated and prepared on SQLite, described as Oracle would, fetched row by row;
// large objects left in their tables and read in pieces.
#include <algorithm>
#include <climits>

#include "sim_engine.h"
#include "sim_translate.h"

namespace ocisim {

namespace {

// A query of one table: SELECT list FROM table [alias] [WHERE ...] [ORDER BY ...]. Its table's name and where
// its FROM starts; nothing for any other shape (DISTINCT, grouping, set operators, joins, a subquery in FROM),
// whose rows a rowid could not stand for.
struct one_table {
  std::string table;
  std::string from_sql;  // the translated text from FROM to the end
};

std::optional<one_table> query_of_one_table(const std::string& sql, const std::vector<token>& t) {
  if (t.empty() || !t[0].is("SELECT")) return std::nullopt;
  if (t.size() > 1 && (t[1].is("DISTINCT") || t[1].is("UNIQUE"))) return std::nullopt;
  std::size_t from = 0;
  int depth = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")")) --depth;
    else if (depth != 0) continue;
    else if (t[i].is("FROM") && from == 0) from = i;
    else if (t[i].is("GROUP") || t[i].is("HAVING") || t[i].is("UNION") || t[i].is("INTERSECT") || t[i].is("MINUS") ||
             t[i].is("EXCEPT") || t[i].is("CONNECT") || t[i].is("START")) {
      return std::nullopt;
    }
  }
  if (from == 0) return std::nullopt;
  std::size_t pos = from + 1;
  one_table out;
  try {
    out.table = read_name(t, pos);
  } catch (const sim_error&) {
    return std::nullopt;
  }
  const auto clause = [&](std::size_t i) { return t[i].is("WHERE") || t[i].is("ORDER"); };
  if (pos < t.size() && (t[pos].kind == token_kind::word || t[pos].kind == token_kind::quoted) && !clause(pos)) ++pos;
  if (pos < t.size() && !clause(pos)) return std::nullopt;
  out.from_sql = translate(sql, t, from, t.size());
  return out;
}

bool is_lob(type_family family) { return family == type_family::clob || family == type_family::blob; }

class sqlite_cursor final : public cursor {
 public:
  sqlite_cursor(engine& e, const std::string& oracle_sql, const std::string& sqlite_sql, const std::vector<std::string>& names,
                const std::optional<one_table>& single)
      : engine_(e), sql_(oracle_sql), stmt_(e.db(), sqlite_sql), fault_start_(e.fetch_fault_start(oracle_sql)) {
    if (single) leave_lobs_in_place(*single);
    // The first row is read ahead: expression columns are described from it.
    has_peek_ = step_into(peek_);
    std::vector<result_column> rc = e.describe(stmt_.handle(), has_peek_ ? &peek_ : nullptr);
    for (std::size_t i = 0; i < rc.size(); ++i) {
      const result_column& r = rc[i];
      column_desc d = describe_type(r.type);
      // An unaliased expression is named by its Oracle text, not by the SQLite text it was translated to.
      d.name = (r.expression && names.size() == rc.size() && !names[i].empty()) ? names[i] : r.name;
      d.nullable = r.nullable;
      columns_.push_back(std::move(d));
    }
  }

  const std::vector<column_desc>& columns() const override { return columns_; }

  bool next() override {
    if (done_) return false;
    if (fault_start_ && delivered_ >= *fault_start_) {
      if (auto f = engine_.fault("fetch", sql_, delivered_)) throw *f;
    }
    if (!peeked_used_) {
      peeked_used_ = true;
      if (!has_peek_) { done_ = true; return false; }
      row_ = std::move(peek_);
    } else if (!step_into(row_)) {
      done_ = true;
      return false;
    }
    ++delivered_;
    return true;
  }

  const cell& value(std::size_t column) const override {
    if (column >= row_.size()) throw sim_error{1007, ora_text(1007, "variable not in select list")};
    return row_[column];
  }

 private:
  // When every result column is a column of the query's one table and some are CLOBs or BLOBs, the rows are
  // read by a query of their own that selects the type of each large object and the row's rowid in its
  // place: the value stays in the table (cell::place) and SQLite never reads it whole. The statement as
  // written is kept, never stepped, for the describe.
  void leave_lobs_in_place(const one_table& single) {
    sqlite3_stmt* s = stmt_.handle();
    const int n = sqlite3_column_count(s);
    std::vector<std::string> items;
    bool any = false;
    for (int i = 0; i < n; ++i) {
      const char* table = sqlite3_column_table_name(s, i);
      const char* origin = sqlite3_column_origin_name(s, i);
      const char* name = sqlite3_column_name(s, i);
      if (table == nullptr || origin == nullptr || name == nullptr || sqlite3_stricmp(table, single.table.c_str()) != 0)
        return;
      bool lob = false;
      try {
        lob = is_lob(engine_.table_column(table, origin).type.family);
      } catch (const sim_error&) {
        return;  // not a data table
      }
      if (lob) places_.push_back({std::string(table), std::string(origin), 0});
      else places_.emplace_back();
      any = any || lob;
      items.push_back((lob ? "typeof(" + quote_name(origin) + ")" : quote_name(origin)) + " AS " + quote_name(name));
    }
    if (!any) {
      places_.clear();
      return;
    }
    std::string list;
    for (const std::string& item : items) list += item + ", ";
    try {
      placed_ = std::make_unique<sql_statement>(engine_.db(), "SELECT " + list + "rowid " + single.from_sql);
    } catch (const sim_error&) {
      places_.clear();  // no rowid to name (a view): the values are read whole
    }
  }

  bool step_into(std::vector<cell>& row) {
    sql_statement& run = placed_ ? *placed_ : stmt_;
    bool has = false;
    try {
      has = run.step();
    } catch (const sim_error& err) {
      throw err.ora_code == -1 ? engine_.map_error(err.message) : err;
    }
    if (!has) {
      row.clear();
      return false;
    }
    // The cells of the row before take the new values in place.
    const int n = sqlite3_column_count(run.handle()) - (placed_ ? 1 : 0);
    row.resize(static_cast<std::size_t>(n));
    const std::int64_t rowid = placed_ ? sqlite3_column_int64(run.handle(), n) : 0;
    for (int i = 0; i < n; ++i) {
      cell& c = row[static_cast<std::size_t>(i)];
      run.column_into(i, c);
      if (!placed_ || places_[static_cast<std::size_t>(i)].table.empty()) continue;
      // A large object: its type in the value's place.
      const lob_place& p = places_[static_cast<std::size_t>(i)];
      const cell::kind kind = c.text == "text" ? cell::kind::text : c.text == "blob" ? cell::kind::blob : cell::kind::null;
      if (kind != cell::kind::null) {
        c.type = kind;
        c.text.clear();
        c.place = std::make_shared<const lob_place>(lob_place{p.table, p.column, rowid});
      } else if (c.text != "null") {
        c = engine_.lob_value(lob_place{p.table, p.column, rowid});  // a number kept in a LOB column
      } else {
        c.type = cell::kind::null;
        c.text.clear();
      }
    }
    return true;
  }

  engine& engine_;
  std::string sql_;
  sql_statement stmt_;
  std::unique_ptr<sql_statement> placed_;  // the rows' query when large objects stay in place
  std::vector<lob_place> places_;          // per result column: the large object's table and column, or empty
  std::optional<std::int64_t> fault_start_;
  std::vector<column_desc> columns_;
  std::vector<cell> peek_, row_;
  bool has_peek_ = false, peeked_used_ = false, done_ = false;
  std::int64_t delivered_ = 0;
};

}  // namespace

std::unique_ptr<cursor> engine::query(const std::string& sql, lobs how) {
  if (auto f = fault("execute", sql, 0)) throw *f;
  std::vector<token> t = tokenize(sql);
  if (t.empty()) throw sim_error{900, ora_text(900, "invalid SQL statement")};
  if (classify(sql) != statement_kind::query) throw sim_error{24333, ora_text(24333, "zero iteration count")};
  // FOR UPDATE locks nothing here (one writer at a time); its locators are writable (the OCI layer).
  std::size_t end = t.size();
  int depth = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")")) --depth;
    else if (depth == 0 && t[i].is("FOR") && t[i + 1].is("UPDATE")) { end = i; break; }
  }
  if (end < t.size()) t.resize(end);
  try {
    return std::make_unique<sqlite_cursor>(*this, sql, translate(sql, t, 0, t.size()), expression_names(t),
                                           how == lobs::in_place ? query_of_one_table(sql, t) : std::nullopt);
  } catch (const sim_error& err) {
    throw err.ora_code == -1 ? map_error(err.message) : err;
  }
}

// ---- large objects read in place ----

void engine::close_lob() {
  if (lob_ != nullptr) sqlite3_blob_close(lob_);
  lob_ = nullptr;
}

sqlite3_blob* engine::lob_handle(const lob_place& place) {
  // One handle is kept between reads, so that the pieces of a value do not each walk its pages from the start.
  if (lob_ != nullptr && lob_at_.table == place.table && lob_at_.column == place.column) {
    if (lob_at_.rowid == place.rowid) return lob_;
    if (sqlite3_blob_reopen(lob_, place.rowid) == SQLITE_OK) {
      lob_at_.rowid = place.rowid;
      return lob_;
    }
  }
  close_lob();
  if (sqlite3_blob_open(db_, "main", place.table.c_str(), place.column.c_str(), place.rowid, 0, &lob_) != SQLITE_OK) {
    close_lob();
    throw sim_error{22922, ora_text(22922, "nonexistent LOB value")};
  }
  lob_at_ = place;
  return lob_;
}

std::uint64_t engine::lob_size(const lob_place& place) {
  return static_cast<std::uint64_t>(sqlite3_blob_bytes(lob_handle(place)));
}

std::size_t engine::lob_read(const lob_place& place, std::uint64_t offset, void* buffer, std::size_t size) {
  for (int attempt = 0;; ++attempt) {
    sqlite3_blob* blob = lob_handle(place);
    const auto total = static_cast<std::uint64_t>(sqlite3_blob_bytes(blob));
    if (offset >= total) return 0;
    const auto n = static_cast<int>(std::min<std::uint64_t>({size, total - offset, INT_MAX}));
    const int rc = sqlite3_blob_read(blob, buffer, n, static_cast<int>(offset));
    if (rc == SQLITE_OK) return static_cast<std::size_t>(n);
    close_lob();
    // The row changed since the handle was opened: opened again, it reads the row as it is now.
    if (rc != SQLITE_ABORT || attempt > 0) throw sim_error{22922, ora_text(22922, "nonexistent LOB value")};
  }
}

cell engine::lob_value(const lob_place& place) {
  sql_statement s(db_, "SELECT " + quote_name(place.column) + " FROM " + quote_name(place.table) + " WHERE rowid = ?1");
  s.bind(1, integer_cell(place.rowid));
  if (!s.step()) throw sim_error{22922, ora_text(22922, "nonexistent LOB value")};
  return s.column(0);
}

}  // namespace ocisim
