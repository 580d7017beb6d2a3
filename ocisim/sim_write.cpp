// The writing side of the subset: ROWIDs (text, OCI_ROWID, RETURNING ROWID INTO), large-object writes through
// locators held in the session's open transaction until a commit, and ALTER TABLE ... MODIFY of a column's NULL.
#include "sim_engine.h"
#include "sim_translate.h"

namespace ocisim {

namespace {

// A character's position here is its digit value, from A for 0 to / for 63. Changing the order
// would change the text of each nonzero ROWID.
const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// OCI_ROWID(rowid): the 18-character text of a row's SQLite rowid.
void rowid_fn(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string text = rowid_text(sqlite3_value_int64(a[0]));
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which it needs because text is destroyed on
  // return.
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Writes the number in base 64 from the right-hand end, and the unused places keep 'A', the zero
// digit. Rowid 65 gives remainder 1 and then 1, so the text is sixteen A's followed by "BB"; rowid
// 0 is all A's. The unsigned cast lets a negative rowid through, and 64 bits need at most 11 of
// the 18 places.
std::string rowid_text(std::int64_t rowid) {
  std::string out(18, 'A');
  auto value = static_cast<std::uint64_t>(rowid);
  for (std::size_t i = out.size(); i-- > 0 && value != 0; value /= 64) out[i] = base64[value % 64];
  return out;
}

void register_write_functions(sqlite3* db) {
  sqlite3_create_function_v2(db, "OCI_ROWID", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, rowid_fn, nullptr, nullptr,
                             nullptr);
}

// Returns the index of the RETURNING or RETURN keyword, or t.size() when there is none. Words
// inside parentheses are passed over, so a nested one does not count as the clause.
std::size_t engine::returning_clause(const std::vector<token>& t) {
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")")) --depth;
    else if (depth == 0 && (t[i].is("RETURNING") || t[i].is("RETURN"))) {
      std::size_t pos = i + 1;
      if (!accept_token(t, pos, "ROWID")) throw sim_error{3001, ora_text(3001, "unimplemented feature (RETURNING other than ROWID)")};
      expect_token(t, pos, "INTO", 925, "missing INTO keyword");
      expect_token(t, pos, ":", 1036, "illegal variable name/number");
      // pos stands on the bind name, which must be the last token; a colon with nothing after it
      // fails here too.
      if (pos + 1 != t.size()) throw sim_error{933, ora_text(933, "SQL command not properly ended")};
      return i;
    }
  }
  return t.size();
}

void engine::set_returned_rowid(std::int64_t rowid) { returning_ = std::vector<std::string>{rowid_text(rowid)}; }

std::vector<std::string> engine::take_returning() {
  std::vector<std::string> out = std::move(returning_);
  // A moved-from vector has no guaranteed content, so the clear ensures that a second call returns
  // nothing.
  returning_.clear();
  return out;
}

void engine::lob_write(const std::string& table, const std::string& rowid, const std::string& column, const cell& value) {
  close_lob();
  // The write waits in the session's transaction until a commit, as Oracle's does.
  if (sqlite3_get_autocommit(db_)) {
    exec("BEGIN");
    open_transaction_ = true;
  }
  table_column(table, column);
  // The text is never decoded back to a number: the function is computed for the table's rows and
  // compared with the text given.
  sql_statement s(db_, "UPDATE " + quote_name(table) + " SET " + quote_name(column) + " = ?1 WHERE OCI_ROWID(rowid) = ?2");
  s.bind(1, value);
  s.bind(2, rowid);
  s.step();
  // Zero changed rows means that no row has this ROWID text.
  if (sqlite3_changes64(db_) != 1) throw sim_error{1410, ora_text(1410, "invalid ROWID")};
}

void engine::commit() {
  // Only the transaction a write of this session opened: a script runs in one of its own.
  if (!open_transaction_) return;
  close_lob();
  open_transaction_ = false;
  exec("COMMIT");
}

// Accepts a column name and NULL or NOT NULL, with optional parentheses around them. The checks
// all throw before the catalog update, so a refused statement leaves the rule unchanged.
void engine::modify_column(const std::vector<token>& t, std::size_t pos, const std::string& table) {
  const bool paren = accept_token(t, pos, "(");
  const std::string column = read_name(t, pos, false);
  const column_meta& meta = table_column(table, column);
  bool not_null = false;
  if (accept_token(t, pos, "NOT")) {
    expect_token(t, pos, "NULL", 905, "missing keyword");
    not_null = true;
  } else if (!accept_token(t, pos, "NULL")) {
    throw sim_error{3001, ora_text(3001, "unimplemented feature (MODIFY changes only a column's NULL rule)")};
  }
  if (paren) expect_token(t, pos, ")", 907, "missing right parenthesis");
  if (pos != t.size()) throw sim_error{933, ora_text(933, "SQL command not properly ended")};
  if (not_null) {
    if (!meta.nullable) throw sim_error{1442, ora_text(1442, "column to be modified to NOT NULL is already NOT NULL")};
    // One existing null is enough to refuse NOT NULL, so the search stops at the first.
    sql_statement s(db_, "SELECT 1 FROM " + quote_name(table) + " WHERE " + quote_name(column) + " IS NULL LIMIT 1");
    if (s.step()) throw sim_error{2296, ora_text(2296, "cannot enable (" + owner() + ".) - null values found")};
  } else {
    if (meta.nullable) throw sim_error{1451, ora_text(1451, "column to be modified to NULL cannot be modified to NULL")};
    // A primary key column can't be made nullable, so a match among the 'P' constraints gives the
    // same error as a column that is already nullable.
    sql_statement s(db_, "SELECT 1 FROM \"oci$cons_columns\" k, \"oci$constraints\" c WHERE c.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
                         "AND c.CONSTRAINT_TYPE = 'P' AND k.TABLE_NAME = ?1 AND k.COLUMN_NAME = ?2");
    s.bind(1, table);
    s.bind(2, column);
    if (s.step()) throw sim_error{1451, ora_text(1451, "column to be modified to NULL cannot be modified to NULL")};
  }
  // The rule changes only in this catalog row; the SQLite table itself is not altered here.
  sql_statement u(db_, "UPDATE \"oci$columns\" SET NULLABLE = ?3 WHERE TABLE_NAME = ?1 AND COLUMN_NAME = ?2");
  u.bind(1, table);
  u.bind(2, column);
  u.bind(3, std::string(not_null ? "N" : "Y"));
  u.step();
  forget_tables();
}

}  // namespace ocisim
