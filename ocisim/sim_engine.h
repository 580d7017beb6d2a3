// The service behind one SQLite file: users, faults, the Oracle statements of the subset and the catalogue.
// One engine per session; cursors it opens must not outlive it.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim_lexer.h"
#include "sim_service.h"
#include "sim_types.h"

namespace ocisim {

// A prepared SQLite statement that finalizes itself.
class sql_statement {
 public:
  sql_statement(sqlite3* db, const std::string& sql);  // throws sim_error mapped from SQLite
  ~sql_statement();
  sql_statement(const sql_statement&) = delete;
  sql_statement& operator=(const sql_statement&) = delete;
  void bind(int index, const cell& value);
  void bind(int index, const std::string& text);
  bool step();  // true while a row is ready
  void reset();
  cell column(int index) const;
  // The same value into a cell that keeps its buffers: a row loop allocates nothing for values that fit them.
  void column_into(int index, cell& out) const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Cells for binding: a number, a text, and a text that is NULL when absent.
cell integer_cell(std::int64_t value);
cell text_cell(std::string text);
cell text_cell_if(bool present, std::string text);

// What the engine knows of a column of a data table (from oci$columns).
struct column_meta {
  std::string name;
  oracle_type type;
  bool nullable = true;
  std::string default_text;
  bool has_default = false;
  std::string identity_sequence;  // an identity column's sequence, else empty
  bool identity_always = false;   // GENERATED ALWAYS: no value may be given
};

// A result column with the Oracle type behind it, before it becomes a describe.
struct result_column {
  std::string name;
  oracle_type type;
  bool nullable = true;
  bool expression = false;  // no base column behind it
};

class engine final : public service {
 public:
  engine(sqlite3* db, std::string service_name);
  ~engine() override;

  int authenticate(const std::string& user, const std::string& password) override;
  statement_kind classify(const std::string& sql) const override;
  void parse(const std::string& sql) override;
  std::unique_ptr<cursor> query(const std::string& sql, lobs how = lobs::whole) override;
  std::int64_t execute(const std::string& sql) override;
  void run_script(const std::string& script_text) override;
  std::optional<sim_error> fault(const std::string& phase, const std::string& text, std::int64_t rows_fetched) override;
  // The fewest rows fetched at which a fetch fault matching the text strikes, or none. A cursor asks once
  // when it opens, so that rows before that point cost no lookup of the fault table.
  std::optional<std::int64_t> fetch_fault_start(const std::string& text);
  std::optional<sim_error> take_warning() override;
  std::vector<std::string> take_returning() override;
  void lob_write(const std::string& table, const std::string& rowid, const std::string& column, const cell& value) override;
  std::uint64_t lob_size(const lob_place& place) override;
  std::size_t lob_read(const lob_place& place, std::uint64_t offset, void* buffer, std::size_t size) override;
  cell lob_value(const lob_place& place) override;
  // Closes the handle that large-object reads keep open (sim_query.cpp): before a statement that may write
  // or change the schema, which an open handle would block.
  void close_lob();
  void commit() override;
  // Where a top-level RETURNING ROWID INTO :x clause starts, or the token count (sim_write.cpp).
  static std::size_t returning_clause(const std::vector<token>& t);
  void set_returned_rowid(std::int64_t rowid);

  // Command helpers: users, faults and the banner.
  void set_user(const std::string& user, const std::string& password, bool locked);
  void add_fault(const std::string& phase, const std::string& match, int ora_code, std::int64_t after_rows, const std::string& message);
  void set_banner(const std::string& banner);

  // Internal services for the statement handlers and the registered functions.
  sqlite3* db() const { return db_; }
  void exec(const std::string& sql);
  sim_error map_error(const std::string& sqlite_message, bool updating = false);
  const std::vector<column_meta>& table_columns(const std::string& table);  // throws 942
  const column_meta& table_column(const std::string& table, const std::string& column);  // throws 904
  std::string owner() const { return owner_; }
  std::string session_user() const { return session_user_.empty() ? owner_ : session_user_; }
  // Column types of a prepared statement's results, as Oracle would report them. `first_row` helps with expressions.
  std::vector<result_column> describe(sqlite3_stmt* stmt, const std::vector<cell>* first_row);
  void forget_tables() { columns_cache_.clear(); }

  // Creates the meta tables and catalogue views of a new file.
  static void create_schema(sqlite3* db);

 private:
  std::int64_t run_statement(const std::string& sql, const std::vector<token>& tokens);
  // DDL
  void create_table(const std::string& sql, const std::vector<token>& t, std::size_t pos);
  void create_index(const std::string& sql, const std::vector<token>& t, std::size_t pos, bool unique);
  void create_view(const std::string& sql, const std::vector<token>& t, std::size_t pos, bool replace);
  void alter_table(const std::string& sql, const std::vector<token>& t, std::size_t pos);
  void drop(const std::vector<token>& t, std::size_t pos);
  // COMMENT ON TABLE t / COLUMN t.c IS '...': checked and accepted; comments are not kept.
  void comment_on(const std::vector<token>& t, std::size_t pos);
  // Sequences and the sequence trigger (sim_sequence.cpp)
  void create_sequence(const std::vector<token>& t, std::size_t pos);
  void create_trigger(const std::vector<token>& t, std::size_t pos, bool replace);
  void drop_sequence_or_trigger(const std::vector<token>& t, std::size_t pos, bool sequence);
  bool table_has_triggers(const std::string& table);
  void modify_column(const std::vector<token>& t, std::size_t pos, const std::string& table);
  // The value expression of an inserted column with its triggers applied; ORA-04098 for an invalid trigger.
  std::string insert_trigger_fill(const std::string& table, const std::string& column, const std::string& expr);
  // DML
  std::int64_t insert(const std::string& sql, const std::vector<token>& t);
  std::int64_t update(const std::string& sql, const std::vector<token>& t);
  std::int64_t remove(const std::string& sql, const std::vector<token>& t);

  sqlite3* db_;
  std::string name_;
  std::string owner_;
  std::string session_user_;  // set by a successful authenticate
  std::map<std::string, std::vector<column_meta>> columns_cache_;
  std::optional<sim_error> warning_;
  std::vector<std::string> returning_;
  bool open_transaction_ = false;
  sqlite3_blob* lob_handle(const lob_place& place);
  sqlite3_blob* lob_ = nullptr;  // the last value read in place, kept open for its next piece
  lob_place lob_at_;
};

// The 18-character ROWID text of a row, and OCI_ROWID(rowid) on the connection (sim_write.cpp).
std::string rowid_text(std::int64_t rowid);
void register_write_functions(sqlite3* db);

// Registers OCI_NEXTVAL on the connection (sim_sequence.cpp).
void register_sequence_functions(sqlite3* db, engine* e);

// Reads a name at tokens[pos] (folded when unquoted), skipping an owner prefix "OWNER.". Throws 903/904.
std::string read_name(const std::vector<token>& t, std::size_t& pos, bool object = true);
// Throws ORA-00900-type errors when tokens[pos] is not the word/symbol expected.
void expect_token(const std::vector<token>& t, std::size_t& pos, const char* what, int ora, const char* text);
bool accept_token(const std::vector<token>& t, std::size_t& pos, const char* what);
// The position of the ')' matching the '(' at pos.
std::size_t matching_paren(const std::vector<token>& t, std::size_t pos);
std::string ora_text(int code, const std::string& text);

}  // namespace ocisim
