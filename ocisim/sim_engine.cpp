// The service: opening and creating files, users, faults, error mapping, statement dispatch and scripts.
#include "sim_engine.h"

#include <sys/stat.h>

#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "sim_sha256.h"
#include "sim_translate.h"
#include "sim_values.h"

namespace ocisim {

// Pads the number to five digits, so 904 gives ORA-00904 and 12514 stays as it is. map_error reads
// the code back from this form, so the prefix and the digits after it must not change.
std::string ora_text(int code, const std::string& text) {
  std::string n = std::to_string(code);
  while (n.size() < 5) n = "0" + n;
  return "ORA-" + n + ": " + text;
}

namespace {

// Oracle 12.2 and later accept identifiers of up to 128 bytes, which a source schema may hold;
// OCISIM_MAX_IDENTIFIER=30 emulates an older server, whose classic limit the Oracle writer keeps within.
std::size_t max_identifier_bytes() {
  std::size_t limit = 128;
  if (const char* text = std::getenv("OCISIM_MAX_IDENTIFIER"); text && *text) {
    std::size_t value = 0;
    const char* end = text + std::strlen(text);
    // The value counts only when the whole text is a positive decimal number; 0, 30x or a number
    // too large for size_t leave the limit at 128.
    if (auto [ptr, ec] = std::from_chars(text, end, value); ec == std::errc() && ptr == end && value > 0) limit = value;
  }
  return limit;
}

std::string service_path(const std::string& name) {
  const char* dir = std::getenv("OCISIM_DIR");
  // An empty OCISIM_DIR is treated like an unset one and means the current directory. The name is
  // not checked here, so callers run valid_service_name before they touch the file.
  std::string d = (dir && *dir) ? dir : ".";
  return d + "/" + name + ".db";
}

bool valid_service_name(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  // A slash is not in the accepted set and a leading dot is refused below, so a name cannot point
  // to another directory. The cast is needed because isalnum is undefined for negative char
  // values.
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '$' || c == '#')) return false;
  return name[0] != '.';
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string random_salt() {
  std::ifstream in("/dev/urandom", std::ios::binary);
  unsigned char b[16] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  static const char* d = "0123456789abcdef";
  std::string s;
  // Each byte gives two digits, high half first, so 16 bytes become 32 characters that can be
  // stored as plain text beside the hash.
  for (unsigned char c : b) { s += d[c >> 4]; s += d[c & 15]; }
  return s;
}

// The engine behind OCI_COERCE(value, table, column, updating): converts a value into the column's stored
// form and refuses NULL in a NOT NULL column, so that INSERT and UPDATE run as one SQLite statement.
void coerce_fn(sqlite3_context* ctx, int, sqlite3_value** a) {
  // The engine registered itself as user data in its constructor, which gives this C callback
  // access to the cached column types and the owner name.
  auto* e = static_cast<engine*>(sqlite3_user_data(ctx));
  auto text = [](sqlite3_value* v) {
    // sqlite3_value_text has to run before sqlite3_value_bytes, because it may convert the value
    // and so change its length.
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string();
  };
  try {
    std::string table = text(a[1]), column = text(a[2]);
    const column_meta& m = e->table_column(table, column);
    cell v;
    switch (sqlite3_value_type(a[0])) {
      case SQLITE_INTEGER: v.type = cell::kind::integer; v.integer = sqlite3_value_int64(a[0]); break;
      case SQLITE_FLOAT: v.type = cell::kind::real; v.real = sqlite3_value_double(a[0]); break;
      case SQLITE_TEXT: v.type = cell::kind::text; v.text = text(a[0]); break;
      case SQLITE_BLOB: {
        v.type = cell::kind::blob;
        const unsigned char* p = static_cast<const unsigned char*>(sqlite3_value_blob(a[0]));
        if (p) v.bytes.assign(p, p + sqlite3_value_bytes(a[0]));
        break;
      }
      // NULL leaves v as it was constructed, which is a null cell.
      default: break;
    }
    std::string full = "\"" + e->owner() + "\".\"" + table + "\".\"" + column + "\"";
    cell r = coerce_value(v, m.type, full);
    // The test looks at the converted value and not at the argument, so a value that conversion
    // turns into NULL is refused as well.
    if (r.type == cell::kind::null && !m.nullable) {
      if (sqlite3_value_int(a[3])) throw sim_error{1407, ora_text(1407, "cannot update (" + full + ") to NULL")};
      throw sim_error{1400, ora_text(1400, "cannot insert NULL into (" + full + ")")};
    }
    switch (r.type) {
      // r is gone when this function returns, so text and blobs are handed over with
      // SQLITE_TRANSIENT, which makes SQLite take its own copy.
      case cell::kind::null: sqlite3_result_null(ctx); break;
      case cell::kind::integer: sqlite3_result_int64(ctx, r.integer); break;
      case cell::kind::real: sqlite3_result_double(ctx, r.real); break;
      case cell::kind::text: sqlite3_result_text64(ctx, r.text.data(), r.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
      case cell::kind::blob:
        // An empty BLOB must stay a (zero-length) value: a null data pointer would make it NULL.
        if (r.bytes.empty()) sqlite3_result_zeroblob(ctx, 0);
        else sqlite3_result_blob64(ctx, r.bytes.data(), r.bytes.size(), SQLITE_TRANSIENT);
        break;
    }
  } catch (const sim_error& err) {
    // A C++ exception must not unwind through SQLite's C code, so it is turned into an SQLite
    // error. The number survives only inside the text: ORA-01400 comes back from step as a raw
    // message, and map_error takes 1400 out of it again.
    sqlite3_result_error(ctx, err.message.c_str(), -1);
  }
}

// USER: the user of the session, else the schema owner.
void user_fn(sqlite3_context* ctx, int, sqlite3_value**) {
  auto* e = static_cast<engine*>(sqlite3_user_data(ctx));
  std::string u = e->session_user();
  sqlite3_result_text(ctx, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

}  // namespace

// ---- sql_statement ----

sql_statement::sql_statement(sqlite3* db, const std::string& sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    // The destructor does not run when a constructor throws, so the handle is finalized by hand
    // here. The message is copied first, because later calls on the connection may overwrite it.
    std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw sim_error{-1, msg};  // raw; the engine maps it
  }
  // SQLite accepts text that holds only blanks or comments but gives no statement for it.
  if (!stmt_) throw sim_error{900, ora_text(900, "invalid SQL statement")};
}

sql_statement::~sql_statement() { sqlite3_finalize(stmt_); }

// Parameters count from 1, columns from 0. Text and blobs are copied by SQLite, so v may be gone
// before step runs.
void sql_statement::bind(int i, const cell& v) {
  switch (v.type) {
    case cell::kind::null: sqlite3_bind_null(stmt_, i); break;
    case cell::kind::integer: sqlite3_bind_int64(stmt_, i, v.integer); break;
    case cell::kind::real: sqlite3_bind_double(stmt_, i, v.real); break;
    case cell::kind::text: sqlite3_bind_text64(stmt_, i, v.text.data(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
    case cell::kind::blob:
      if (v.bytes.empty()) sqlite3_bind_zeroblob(stmt_, i, 0);
      else sqlite3_bind_blob64(stmt_, i, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
      break;
  }
}

void sql_statement::bind(int i, const std::string& text) {
  // An empty string is bound as zero-length text and not as NULL; a caller that wants NULL passes
  // a null cell.
  sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool sql_statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Code -1 marks a raw SQLite message, a locked database included. Whoever catches it passes the
  // text to map_error to get the Oracle code.
  throw sim_error{-1, sqlite3_errmsg(db_)};
}

cell integer_cell(std::int64_t value) {
  cell c;
  c.type = cell::kind::integer;
  c.integer = value;
  return c;
}

cell text_cell(std::string text) {
  cell c;
  c.type = cell::kind::text;
  c.text = std::move(text);
  return c;
}

// An absent text becomes a null cell, which bind stores as NULL, so that it can be told from an
// empty text.
cell text_cell_if(bool present, std::string text) { return present ? text_cell(std::move(text)) : cell{}; }

void sql_statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the old bindings. Without this call a parameter not bound again would
  // silently reuse the value of the previous run.
  sqlite3_clear_bindings(stmt_);
}

cell sql_statement::column(int i) const {
  cell c;
  column_into(i, c);
  return c;
}

void sql_statement::column_into(int i, cell& c) const {
  // The cell may still hold the previous row, so every field is emptied before the new type is
  // set. clear keeps the allocated memory, which lets a loop over many rows reuse one cell.
  c.integer = 0;
  c.real = 0;
  c.text.clear();
  c.bytes.clear();
  c.place.reset();
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: c.type = cell::kind::integer; c.integer = sqlite3_column_int64(stmt_, i); break;
    case SQLITE_FLOAT: c.type = cell::kind::real; c.real = sqlite3_column_double(stmt_, i); break;
    case SQLITE_TEXT: {
      c.type = cell::kind::text;
      // The pointer has to be fetched before the length, as fetching the text may convert it and
      // change its size.
      const unsigned char* p = sqlite3_column_text(stmt_, i);
      c.text.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
      break;
    }
    case SQLITE_BLOB: {
      c.type = cell::kind::blob;
      const unsigned char* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, i));
      // SQLite returns a null pointer for a zero-length blob; the cell then stays a blob with no
      // bytes and does not turn into NULL.
      if (p) c.bytes.assign(p, p + sqlite3_column_bytes(stmt_, i));
      break;
    }
    default: c.type = cell::kind::null; break;
  }
}

// ---- token helpers ----

std::string read_name(const std::vector<token>& t, std::size_t& pos, bool object) {
  // Reads one part of a name, either a plain word or a quoted identifier, and moves pos only when
  // the part is accepted. The length limit holds for each part and not for the dotted whole.
  auto one = [&]() {
    if (pos >= t.size() || (t[pos].kind != token_kind::word && t[pos].kind != token_kind::quoted))
      throw object ? sim_error{903, ora_text(903, "invalid table name")} : sim_error{904, ora_text(904, "invalid identifier")};
    std::string n = t[pos].text;
    if (n.size() > max_identifier_bytes()) throw sim_error{972, ora_text(972, "identifier is too long")};
    ++pos;
    return n;
  };
  std::string n = one();
  // For a table or other object HR.EMP gives EMP and the owner is dropped unchecked. For a column
  // pos stays on the dot, and the caller decides what the qualifier means.
  if (pos + 1 < t.size() && t[pos].is(".") && object) {
    ++pos;
    n = one();  // "OWNER.NAME": one schema per service
  }
  return n;
}

// Moves pos only on a match, so callers can try one keyword after another from the same place.
bool accept_token(const std::vector<token>& t, std::size_t& pos, const char* what) {
  if (pos < t.size() && t[pos].is(what)) { ++pos; return true; }
  return false;
}

void expect_token(const std::vector<token>& t, std::size_t& pos, const char* what, int ora, const char* text) {
  if (!accept_token(t, pos, what)) throw sim_error{ora, ora_text(ora, text)};
}

// Expects pos on the opening parenthesis. For ( a ( b ) ) the depth runs 1, 2, 1, 0 and index 5 is
// returned, counted from that parenthesis. Because of the short circuit the depth drops only on a
// closing one.
std::size_t matching_paren(const std::vector<token>& t, std::size_t pos) {
  int depth = 0;
  for (std::size_t i = pos; i < t.size(); ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")") && --depth == 0) return i;
  }
  throw sim_error{907, ora_text(907, "missing right parenthesis")};
}

// ---- service ----

namespace {

// A service's connection serves one session, which one thread uses at a time (as a client's session does),
// so SQLite's own locks around every call, and its process-wide memory counters, are left out.
constexpr int k_open_flags = SQLITE_OPEN_NOMUTEX;

void configure_sqlite_once() {
  // The static makes this run once per process, even when several threads open services together.
  // It must come before the first sqlite3_open_v2, since SQLite takes global settings only before
  // it is initialised.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused, harmlessly, when SQLite already started
    return true;
  }();
  (void)configured;
}

}  // namespace

std::unique_ptr<service> service::open(const std::string& name) {
  configure_sqlite_once();
  std::string path = service_path(name);
  struct stat st {};
  // The name is tested first, so stat never sees a path built from a refused name. Both cases give
  // the same error, as an unknown service would.
  if (!valid_service_name(name) || ::stat(path.c_str(), &st) != 0)
    throw sim_error{12514, ora_text(12514, "TNS:listener does not currently know of service requested in connect descriptor")};
  sqlite3* db = nullptr;
  // Opened without SQLITE_OPEN_CREATE, so a file that vanishes after the check above is not made
  // anew as an empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | k_open_flags, nullptr) != SQLITE_OK) {
    // A failed open usually still returns a handle, which carries the message and must be closed;
    // it is null only when memory ran out.
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw sim_error{12514, ora_text(12514, "TNS:listener does not currently know of service requested in connect descriptor (" + msg + ")")};
  }
  return std::make_unique<engine>(db, name);
}

void service::create(const std::string& name, const std::string& user, const std::string& password) {
  if (!valid_service_name(name)) throw sim_error{12514, ora_text(12514, "invalid service name '" + name + "'")};
  std::string path = service_path(name);
  struct stat st {};
  // An existing file has to be refused before anything else happens, because the error handlers
  // below delete the path.
  if (::stat(path.c_str(), &st) == 0) throw sim_error{1501, ora_text(1501, "CREATE DATABASE failed: service " + name + " already exists (" + path + ")")};
  sqlite3* db = nullptr;
  configure_sqlite_once();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | k_open_flags, nullptr) != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw sim_error{1501, ora_text(1501, "CREATE DATABASE failed: cannot create " + path + " (" + msg + ")")};
  }
  try {
    // The tables must exist before an engine is built: its constructor reads the owner from the
    // meta table, and set_user writes to the user table. Until then db belongs to this function,
    // so the handler closes it itself.
    engine::create_schema(db);
  } catch (...) {
    sqlite3_close(db);
    std::remove(path.c_str());
    throw;
  }
  try {
    engine e(db, name);  // owns db from here on
    // If this or the next statement throws, unwinding destroys s and then e, which closes the
    // connection before the handler removes the file. Closing db again there would be a double
    // close.
    e.set_user(user, password, false);
    // The first user owns the schema (ALL_TABLES.OWNER, error texts).
    sql_statement s(db, "INSERT OR REPLACE INTO \"oci$meta\" (KEY, VALUE) VALUES ('OWNER', ?1)");
    s.bind(1, upper(user));
    s.step();
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
}

// Takes ownership of db and prepares the connection. The functions are registered before any
// translated statement is prepared, since SQLite resolves function names at that point. They hold
// the address of this object, so an engine must stay where it was built.
engine::engine(sqlite3* db, std::string service_name) : db_(db), name_(std::move(service_name)) {
  sqlite3_extended_result_codes(db_, 1);
  // A statement that meets a lock waits up to five seconds; only then does the lock error arise
  // that map_error turns into ORA-00054.
  sqlite3_busy_timeout(db_, 5000);
  // Write-ahead logging lets one session write while another still reads, as Oracle's read consistency does.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  register_oracle_functions(db_);
  sqlite3_create_function_v2(db_, "OCI_COERCE", 4, SQLITE_UTF8, this, coerce_fn, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db_, "OCI_USER", 0, SQLITE_UTF8, this, user_fn, nullptr, nullptr, nullptr);
  register_sequence_functions(db_, this);
  register_write_functions(db_);
  try {
    // Kept in owner_ from here on, for error texts and OCI_COERCE. A change to the row shows only
    // when the service is opened again.
    sql_statement s(db_, "SELECT VALUE FROM \"oci$meta\" WHERE KEY = 'OWNER'");
    if (s.step()) owner_ = s.column(0).text;
  } catch (const sim_error&) {
    // A file being created has no meta table yet; create_schema comes first.
  }
}

engine::~engine() {
  // The LOB goes first, while its connection is still open. sqlite3_close_v2 accepts statements
  // that are not finalized yet and frees the connection once the last of them is gone.
  close_lob();
  sqlite3_close_v2(db_);
}

void engine::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied before its buffer is freed. Unlike sql_statement, this function throws
    // errors that are already mapped.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw map_error(msg);
  }
}

// Turns an SQLite message into an Oracle error by looking for known phrases; the first match wins.
// The match depends on SQLite's exact wording, so a changed phrase would fall through to ORA-00600
// at the end.
sim_error engine::map_error(const std::string& m, bool updating) {
  // Errors raised by our own SQL functions arrive with their Oracle text intact. Parsing starts
  // behind the four characters of the prefix, so ORA-01400: gives 1400 and stops at the colon.
  if (m.rfind("ORA-", 0) == 0) {
    int code = 0;
    std::from_chars(m.data() + 4, m.data() + m.size(), code);
    return sim_error{code, m};
  }
  auto after = [&](const char* prefix) { return m.substr(m.find(prefix) + std::string(prefix).size()); };
  if (m.find("no such table") != std::string::npos) return {942, ora_text(942, "table or view does not exist")};
  if (m.find("no such column") != std::string::npos) return {904, ora_text(904, "\"" + upper(after("no such column: ")) + "\": invalid identifier")};
  if (m.find("no such function") != std::string::npos) return {904, ora_text(904, "\"" + upper(after("no such function: ")) + "\": invalid identifier")};
  if (m.find("wrong number of arguments") != std::string::npos) return {909, ora_text(909, "invalid number of arguments")};
  if (m.find("ambiguous column name") != std::string::npos) return {918, ora_text(918, "column ambiguously defined")};
  if (m.find("NOT NULL constraint failed: ") != std::string::npos) {
    // From T.A this builds the quoted owner, table and column, the same form that coerce_fn uses
    // in its messages.
    std::string tc = after("NOT NULL constraint failed: ");
    std::size_t dot = tc.find('.');
    std::string full = "\"" + owner_ + "\".\"" + tc.substr(0, dot) + "\".\"" + tc.substr(dot + 1) + "\"";
    if (updating) return {1407, ora_text(1407, "cannot update (" + full + ") to NULL")};
    return {1400, ora_text(1400, "cannot insert NULL into (" + full + ")")};
  }
  if (m.find("UNIQUE constraint failed: ") != std::string::npos) {
    // "T.A, T.B" or "index 'oci$ix$NAME'": find the index (named after its constraint) on those columns.
    std::string rest = after("UNIQUE constraint failed: ");
    std::string name;
    if (rest.rfind("index '", 0) == 0) {
      // Removes the seven characters of the opening part and the closing quote, eight in all. The
      // next line drops the seven of oci$ix$, so index 'oci$ix$UX' leaves UX.
      name = rest.substr(7, rest.size() - 8);
      if (name.rfind("oci$ix$", 0) == 0) name = name.substr(7);
    } else {
      std::string table, cols;
      std::size_t i = 0;
      // Collects the columns in the order SQLite lists them: T.A, T.B gives table T and the list
      // A,B. The query below joins the index columns with the same bare comma, so the two texts
      // can be compared.
      while (i < rest.size()) {
        std::size_t comma = rest.find(", ", i);
        std::string part = rest.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        std::size_t dot = part.find('.');
        table = part.substr(0, dot);
        cols += (cols.empty() ? "" : ",") + part.substr(dot + 1);
        if (comma == std::string::npos) break;
        i = comma + 2;
      }
      try {
        // The inner query sorts by position because the comparison is on text: an index on B,A
        // must not answer for one on A,B.
        sql_statement s(db_, "SELECT i.INDEX_NAME FROM \"oci$indexes\" i WHERE i.TABLE_NAME = ?1 AND i.UNIQUENESS = 'UNIQUE' AND "
                             "(SELECT group_concat(COLUMN_NAME, ',') FROM (SELECT COLUMN_NAME FROM \"oci$ind_columns\" c "
                             "WHERE c.INDEX_NAME = i.INDEX_NAME ORDER BY COLUMN_POSITION)) = ?2");
        s.bind(1, table);
        s.bind(2, cols);
        if (s.step()) name = s.column(0).text;
      } catch (const sim_error&) {
      }
      // With no index found, or when the lookup itself failed, the error still names the place, as
      // in T(A,B). The lookup must not hide the violation being reported.
      if (name.empty()) name = table + "(" + cols + ")";
    }
    return {1, ora_text(1, "unique constraint (" + owner_ + "." + name + ") violated")};
  }
  if (m.find("incomplete input") != std::string::npos) return {936, ora_text(936, "missing expression")};
  if (m.find("syntax error") != std::string::npos) {
    // An expression left out shows up as a syntax error at the token after the gap: SELECT FROM T
    // fails near FROM, and (1, ) near the closing parenthesis.
    if (m.find("near \"FROM\"") != std::string::npos || m.find("near \")\"") != std::string::npos || m.find("near \",\"") != std::string::npos)
      return {936, ora_text(936, "missing expression")};
    return {900, ora_text(900, "invalid SQL statement (" + m + ")")};
  }
  if (m.find("database is locked") != std::string::npos || m.find("busy") != std::string::npos)
    return {54, ora_text(54, "resource busy and acquire with NOWAIT specified or timeout expired")};
  // Anything not recognised keeps its SQLite text, so the cause can still be read from the
  // message.
  return {600, ora_text(600, "internal error code, arguments: [ocisim], [" + m + "]")};
}

// Returns 0 or the Oracle error number instead of throwing. session_user_ changes only on success,
// so a failed logon leaves the previous session user in place.
int engine::authenticate(const std::string& user, const std::string& password) {
  try {
    sql_statement s(db_, "SELECT PASSWORD_HASH, SALT, ACCOUNT_STATUS FROM \"oci$users\" WHERE USERNAME = ?1");
    s.bind(1, upper(user));
    if (!s.step()) return 1017;
    // The salt goes before the password, as in set_user; both must keep the same order or no
    // stored password matches any more.
    if (sha256_hex(s.column(1).text + password) != s.column(0).text) return 1017;
    // The status is looked at after the password, so a locked account is reported as such only
    // when the password was right.
    if (s.column(2).text != "OPEN") return 28000;
    session_user_ = upper(user);
    return 0;
  } catch (const sim_error&) {
    return 1017;
  }
}

void engine::set_user(const std::string& user, const std::string& password, bool locked) {
  if (user.empty()) throw sim_error{1935, ora_text(1935, "missing user or role name")};
  // A new salt is drawn on every call, so setting the same password again still stores a different
  // hash. The name is stored in upper case because authenticate looks it up that way.
  std::string salt = random_salt();
  sql_statement s(db_, "INSERT OR REPLACE INTO \"oci$users\" (USERNAME, PASSWORD_HASH, SALT, ACCOUNT_STATUS) VALUES (?1, ?2, ?3, ?4)");
  s.bind(1, upper(user));
  s.bind(2, sha256_hex(salt + password));
  s.bind(3, salt);
  s.bind(4, std::string(locked ? "LOCKED" : "OPEN"));
  s.step();
}

void engine::add_fault(const std::string& phase, const std::string& match, int ora_code, std::int64_t after_rows, const std::string& message) {
  static const char* phases[] = {"attach", "logon", "prepare", "execute", "fetch"};
  bool known = false;
  for (const char* p : phases) known = known || phase == p;
  // A fault with an unknown phase would be stored but match no lookup, so a mistyped phase is
  // refused at once.
  if (!known) throw sim_error{900, ora_text(900, "unknown fault phase '" + phase + "' (attach, logon, prepare, execute, fetch)")};
  sql_statement s(db_, "INSERT INTO \"oci$faults\" (MATCH, PHASE, AFTER_ROWS, ORA_CODE, MESSAGE) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, match);
  s.bind(2, phase);
  s.bind(3, integer_cell(after_rows));
  s.bind(4, integer_cell(ora_code));
  // NULL here makes fault build a default text that names the phase.
  s.bind(5, text_cell_if(!message.empty(), message));
  s.step();
}

void engine::set_banner(const std::string& banner) {
  sql_statement s(db_, "INSERT OR REPLACE INTO \"oci$meta\" (KEY, VALUE) VALUES ('BANNER', ?1)");
  s.bind(1, banner);
  s.step();
}

std::optional<sim_error> engine::fault(const std::string& phase, const std::string& text, std::int64_t rows_fetched) {
  try {
    // MATCH is the LIKE pattern and the given text the subject, so a % in the stored value stands
    // for any run of characters. The oldest matching fault wins and is not used up, so it strikes
    // again next time. AFTER_ROWS matters only for fetch: with 100 the fault is found once 100
    // rows have been fetched.
    sql_statement s(db_, "SELECT ORA_CODE, MESSAGE FROM \"oci$faults\" WHERE PHASE = ?1 AND ?2 LIKE MATCH "
                         "AND (?1 <> 'fetch' OR ifnull(AFTER_ROWS, 0) <= ?3) ORDER BY rowid LIMIT 1");
    s.bind(1, phase);
    s.bind(2, text);
    s.bind(3, integer_cell(rows_fetched));
    if (!s.step()) return std::nullopt;
    int code = static_cast<int>(s.column(0).integer);
    cell m = s.column(1);
    std::string message = m.type == cell::kind::null ? "injected fault (" + phase + ")" : m.text;
    // A message that already begins with ORA- is kept word for word; any other gets the prefix
    // made from the code.
    if (message.rfind("ORA-", 0) != 0) message = ora_text(code, message);
    return sim_error{code, message};
  } catch (const sim_error&) {
    // A lookup that fails counts as no fault, so this test aid cannot itself make a statement
    // fail.
    return std::nullopt;
  }
}

std::optional<std::int64_t> engine::fetch_fault_start(const std::string& text) {
  try {
    // Gives the lowest row count at which fault can report something for this text: with faults
    // after 50 and after 20 rows the result is 20, and below that a fetch need not ask.
    sql_statement s(db_, "SELECT min(ifnull(AFTER_ROWS, 0)) FROM \"oci$faults\" WHERE PHASE = 'fetch' AND ?1 LIKE MATCH");
    s.bind(1, text);
    if (!s.step()) return std::nullopt;
    const cell start = s.column(0);
    // min over no rows still returns one row, holding NULL, so the type of the cell and not step
    // tells that there is no such fault.
    if (start.type != cell::kind::integer) return std::nullopt;
    return start.integer;
  } catch (const sim_error&) {
    return std::nullopt;
  }
}

statement_kind engine::classify(const std::string& sql) const {
  std::vector<token> t;
  try {
    t = tokenize(sql);
  } catch (const sim_error&) {
    // Text that cannot be split into tokens is not an error here; parse and execute tokenize it
    // themselves and report it.
    return statement_kind::other;
  }
  std::size_t i = 0;
  while (i < t.size() && t[i].is("(")) ++i;
  if (i >= t.size()) return statement_kind::other;
  const std::string& w = t[i].text;
  // A quoted identifier may spell SELECT without being the keyword, so only plain words decide.
  if (t[i].kind != token_kind::word) return statement_kind::other;
  if (w == "SELECT" || w == "WITH") return statement_kind::query;
  if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE") return statement_kind::dml;
  if (w == "CREATE" || w == "ALTER" || w == "DROP" || w == "TRUNCATE" || w == "COMMENT" || w == "GRANT" || w == "REVOKE" || w == "RENAME")
    return statement_kind::ddl;
  return statement_kind::other;
}

void engine::parse(const std::string& sql) {
  if (auto f = fault("prepare", sql, 0)) throw *f;
  std::vector<token> t = tokenize(sql);
  if (t.empty()) throw sim_error{900, ora_text(900, "invalid SQL statement")};
  statement_kind k = classify(sql);
  if (k == statement_kind::query) {
    try {
      // Preparing the translated query finds unknown tables and columns without running it; the
      // statement is finalized at once. Other statements are judged by their first word alone, so
      // their errors appear in execute.
      sql_statement s(db_, translate(sql, t, 0, t.size()));
    } catch (const sim_error& e) {
      throw e.ora_code == -1 ? map_error(e.message) : e;
    }
    return;
  }
  static const char* known[] = {"INSERT", "UPDATE", "DELETE", "CREATE", "ALTER", "DROP", "TRUNCATE", "COMMIT", "ROLLBACK", "SAVEPOINT"};
  for (const char* w : known)
    if (t[0].is(w)) return;
  throw sim_error{900, ora_text(900, "invalid SQL statement")};
}

std::int64_t engine::execute(const std::string& sql) {
  close_lob();
  if (auto f = fault("execute", sql, 0)) throw *f;
  // The warning and the returned values belong to the previous statement and must not be taken for
  // results of this one.
  warning_.reset();
  returning_.clear();
  std::vector<token> t = tokenize(sql);
  if (t.empty()) throw sim_error{900, ora_text(900, "invalid SQL statement")};
  // As Oracle, DDL first commits what the session has open.
  if (classify(sql) == statement_kind::ddl) commit();
  // Each statement is atomic: a failure leaves nothing of it behind.
  exec("SAVEPOINT oci_statement");
  try {
    std::int64_t n = run_statement(sql, t);
    // Outside a transaction, releasing this outermost savepoint commits the statement. Within the
    // transaction of run_script it only joins the work to that transaction.
    exec("RELEASE oci_statement");
    return n;
  } catch (...) {
    char* err = nullptr;
    // Called directly and not through exec, which could throw and replace the error being handled.
    // ROLLBACK TO undoes the work but leaves the savepoint standing, so it has to be released as
    // well.
    sqlite3_exec(db_, "ROLLBACK TO oci_statement; RELEASE oci_statement", nullptr, nullptr, &err);
    sqlite3_free(err);
    // The column cache may describe tables as the undone statement had left them.
    forget_tables();
    throw;
  }
}

std::int64_t engine::run_statement(const std::string& sql, const std::vector<token>& t) {
  const token& first = t[0];
  // The first word picks the branch, and pos starts behind it. DML returns its row count,
  // everything else 0.
  std::size_t pos = 1;
  try {
    if (first.is("BEGIN") || first.is("DECLARE"))
      throw sim_error{900, ora_text(900, "invalid SQL statement (a PL/SQL block: ocisim runs no PL/SQL, so none of it ran)")};
    if (first.is("COMMENT")) { comment_on(t, pos); return 0; }
    if (first.is("CREATE")) {
      bool replace = false, unique = false;
      if (accept_token(t, pos, "OR")) { expect_token(t, pos, "REPLACE", 922, "missing or invalid option"); replace = true; }
      if (accept_token(t, pos, "UNIQUE")) unique = true;
      else accept_token(t, pos, "BITMAP");
      // GLOBAL is consumed but TABLE is only looked at, so create_table starts either behind
      // GLOBAL or on TABLE itself.
      if (accept_token(t, pos, "GLOBAL") || (pos < t.size() && t[pos].is("TABLE")) ) {
        create_table(sql, t, pos);
        return 0;
      }
      accept_token(t, pos, "FORCE") || accept_token(t, pos, "NOFORCE");
      if (accept_token(t, pos, "INDEX")) { create_index(sql, t, pos, unique); return 0; }
      if (accept_token(t, pos, "VIEW")) { create_view(sql, t, pos, replace); return 0; }
      // UNIQUE fits only an index, so CREATE UNIQUE SEQUENCE or TRIGGER falls through to
      // ORA-00901.
      if (!unique && accept_token(t, pos, "SEQUENCE")) { create_sequence(t, pos); return 0; }
      if (!unique && accept_token(t, pos, "TRIGGER")) { create_trigger(t, pos, replace); return 0; }
      if (pos < t.size() && (t[pos].is("PROCEDURE") || t[pos].is("FUNCTION") || t[pos].is("PACKAGE") || t[pos].is("TYPE")))
        throw sim_error{901, ora_text(901, "invalid CREATE command (a PL/SQL unit: ocisim runs no PL/SQL)")};
      throw sim_error{901, ora_text(901, "invalid CREATE command")};
    }
    if (first.is("ALTER")) { alter_table(sql, t, pos); return 0; }
    if (first.is("DROP")) {
      if (accept_token(t, pos, "SEQUENCE")) drop_sequence_or_trigger(t, pos, true);
      else if (accept_token(t, pos, "TRIGGER")) drop_sequence_or_trigger(t, pos, false);
      else drop(t, pos);
      return 0;
    }
    if (first.is("TRUNCATE")) {
      expect_token(t, pos, "TABLE", 903, "invalid table name");
      std::string name = read_name(t, pos);
      // Called for its check: a name that is not in the table catalogue fails with ORA-00942
      // before the DELETE is built. Running as a DELETE keeps TRUNCATE inside the savepoint, so it
      // can be undone.
      table_columns(name);
      exec("DELETE FROM " + quote_name(name));
      return 0;
    }
    if (first.is("INSERT")) return insert(sql, t);
    if (first.is("UPDATE")) return update(sql, t);
    if (first.is("DELETE")) return remove(sql, t);
    if (first.is("COMMIT") || first.is("ROLLBACK") || first.is("SAVEPOINT")) return 0;  // every statement commits at once
    if (classify(sql) == statement_kind::query) {
      // The rows are read to the end and thrown away, so errors that arise only while fetching are
      // still reported.
      auto c = query(sql);
      while (c->next()) {
      }
      return 0;
    }
  } catch (const sim_error& e) {
    // Whatever still carries a raw message gets its Oracle code here. INSERT, UPDATE and DELETE
    // errors were already mapped in run_write.
    if (e.ora_code == -1) throw map_error(e.message);
    throw;
  }
  throw sim_error{900, ora_text(900, "invalid SQL statement")};
}

void engine::run_script(const std::string& script_text) {
  close_lob();
  // Splitting comes before BEGIN, so a failure in it leaves no transaction open.
  std::vector<script_statement> statements = split_script(script_text);
  // One transaction for the whole script keeps big scripts fast; statements before a failing one are kept.
  exec("BEGIN");
  for (const script_statement& s : statements) {
    try {
      execute(s.text);
    } catch (const sim_error& e) {
      // execute has already undone the failing statement through its savepoint, so this commits
      // just the ones before it.
      exec("COMMIT");
      // Only the first line goes into the message; without a line break find returns npos and the
      // whole text is taken. A line of 70 characters is cut to 60 plus three dots.
      std::string head = s.text.substr(0, s.text.find('\n'));
      if (head.size() > 60) head = head.substr(0, 60) + "...";
      throw sim_error{e.ora_code, e.message + " (statement at line " + std::to_string(s.line) + ": " + head + ")"};
    }
  }
  exec("COMMIT");
}

// Returns a reference into the cache, so it must not be kept across a call that drops cached
// tables. Names are compared exactly, so the caller passes them in their stored case.
const std::vector<column_meta>& engine::table_columns(const std::string& table) {
  auto it = columns_cache_.find(table);
  if (it != columns_cache_.end()) return it->second;
  std::vector<column_meta> cols;
  {
    // The left join keeps columns without an identity; their sequence name is NULL and is read as
    // an empty string, which is what insert tests for. The EXISTS leaves out names that are in the
    // column catalogue but not among the tables.
    sql_statement s(db_, "SELECT c.COLUMN_NAME, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE, CHAR_USED, CHAR_LENGTH, NULLABLE, "
                         "DATA_DEFAULT, i.SEQUENCE_NAME, i.GENERATION_TYPE FROM \"oci$columns\" c LEFT JOIN \"oci$identity\" i "
                         "ON i.TABLE_NAME = c.TABLE_NAME AND i.COLUMN_NAME = c.COLUMN_NAME WHERE c.TABLE_NAME = ?1 AND EXISTS "
                         "(SELECT 1 FROM \"oci$tables\" t WHERE t.TABLE_NAME = c.TABLE_NAME) ORDER BY COLUMN_ID");
    s.bind(1, table);
    while (s.step()) {
      column_meta m;
      m.name = s.column(0).text;
      cell prec = s.column(3), scale = s.column(4);
      // Precision and scale come with a flag for being present, because the integer of a NULL cell
      // is 0 and could not be told from a declared scale of 0.
      m.type = type_from_catalogue(s.column(1).text, static_cast<int>(s.column(2).integer), prec.type != cell::kind::null,
                                   static_cast<int>(prec.integer), scale.type != cell::kind::null, static_cast<int>(scale.integer),
                                   s.column(5).text == "C", static_cast<int>(s.column(6).integer));
      m.nullable = s.column(7).text != "N";
      cell d = s.column(8);
      m.has_default = d.type != cell::kind::null;
      m.default_text = d.text;
      m.identity_sequence = s.column(9).text;
      m.identity_always = s.column(10).text == "ALWAYS";
      cols.push_back(std::move(m));
    }
  }
  // Nothing is cached for an unknown table, so it is found as soon as it has been created.
  if (cols.empty()) throw sim_error{942, ora_text(942, "table or view does not exist")};
  return columns_cache_.emplace(table, std::move(cols)).first->second;
}

const column_meta& engine::table_column(const std::string& table, const std::string& column) {
  // A linear search over the cached columns; the reference returned lives as long as the cache
  // entry.
  for (const column_meta& m : table_columns(table))
    if (m.name == column) return m;
  throw sim_error{904, ora_text(904, "\"" + column + "\": invalid identifier")};
}

}  // namespace ocisim
