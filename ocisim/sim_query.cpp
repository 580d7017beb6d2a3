// Queries: the Oracle text translated and prepared on SQLite, described as Oracle would, fetched row by row.
#include "sim_engine.h"
#include "sim_translate.h"

namespace ocisim {

namespace {

class sqlite_cursor final : public cursor {
 public:
  sqlite_cursor(engine& e, const std::string& oracle_sql, const std::string& sqlite_sql, const std::vector<std::string>& names)
      : engine_(e), sql_(oracle_sql), stmt_(e.db(), sqlite_sql), fault_start_(e.fetch_fault_start(oracle_sql)) {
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
  bool step_into(std::vector<cell>& row) {
    bool has = false;
    try {
      has = stmt_.step();
    } catch (const sim_error& err) {
      throw err.ora_code == -1 ? engine_.map_error(err.message) : err;
    }
    if (!has) {
      row.clear();
      return false;
    }
    // The cells of the row before take the new values in place.
    const int n = sqlite3_column_count(stmt_.handle());
    row.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) stmt_.column_into(i, row[static_cast<std::size_t>(i)]);
    return true;
  }

  engine& engine_;
  std::string sql_;
  sql_statement stmt_;
  std::optional<std::int64_t> fault_start_;
  std::vector<column_desc> columns_;
  std::vector<cell> peek_, row_;
  bool has_peek_ = false, peeked_used_ = false, done_ = false;
  std::int64_t delivered_ = 0;
};

}  // namespace

std::unique_ptr<cursor> engine::query(const std::string& sql) {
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
    return std::make_unique<sqlite_cursor>(*this, sql, translate(sql, t, 0, t.size()), expression_names(t));
  } catch (const sim_error& err) {
    throw err.ora_code == -1 ? map_error(err.message) : err;
  }
}

}  // namespace ocisim
