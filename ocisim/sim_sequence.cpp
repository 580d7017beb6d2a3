// Sequences (CREATE / DROP SEQUENCE, NAME.NEXTVAL) and the one trigger shape the subset runs: BEFORE INSERT, FOR
// EACH ROW, WHEN (new.C IS NULL), filling C from a sequence's next value. No other PL/SQL.
#include <charconv>

#include "sim_engine.h"
#include "sim_translate.h"
#include "sim_values.h"

namespace ocisim {

namespace {

// Sequences share one namespace with tables, views and indexes, so create_sequence asks here
// before it inserts. Triggers are not looked up, so one may bear a table's name. The single
// binding of ?1 serves all four SELECTs, and one row from any of them settles the answer.
bool name_used(engine& e, const std::string& name) {
  sql_statement s(e.db(), "SELECT 1 FROM \"oci$tables\" WHERE TABLE_NAME = ?1 UNION ALL SELECT 1 FROM \"oci$views\" WHERE VIEW_NAME = ?1 "
                          "UNION ALL SELECT 1 FROM \"oci$sequences\" WHERE SEQUENCE_NAME = ?1 "
                          "UNION ALL SELECT 1 FROM \"oci$indexes\" WHERE INDEX_NAME = ?1");
  s.bind(1, name);
  return s.step();
}

bool sequence_exists(engine& e, const std::string& name) {
  sql_statement s(e.db(), "SELECT 1 FROM \"oci$sequences\" WHERE SEQUENCE_NAME = ?1");
  s.bind(1, name);
  return s.step();
}

// A whole number of a sequence option (MAXVALUE 1.0E28 included); what does not fit 64 bits is the limit.
std::int64_t option_number(const std::vector<token>& t, std::size_t& pos) {
  bool negative = accept_token(t, pos, "-");
  if (pos >= t.size() || t[pos].kind != token_kind::number) throw sim_error{2286, ora_text(2286, "no options specified for ALTER SEQUENCE")};
  const std::string& text = t[pos++].text;
  std::int64_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end pointer counts as much as
  // the error code: "1000" is read whole and gives 1000, while "1.0E28" stops after the 1 and
  // becomes INT64_MAX, as does a digit string too large for 64 bits.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) value = INT64_MAX;
  // The sign was taken as a token of its own, so value is never below zero here and negating it
  // cannot overflow.
  return negative ? -value : value;
}

// For error messages: past the last token it gives an empty string instead of reading out of
// range. Words come upper-cased from tokenize; nothing is converted here.
std::string upper_word(const std::vector<token>& t, std::size_t pos) { return pos < t.size() ? t[pos].text : std::string(); }

// OCI_NEXTVAL('NAME'): the sequence's next value, counted at once (a sequence never goes back).
void nextval_fn(sqlite3_context* ctx, int, sqlite3_value** a) {
  auto* e = static_cast<engine*>(sqlite3_user_data(ctx));
  const unsigned char* p = sqlite3_value_text(a[0]);
  const std::string name = p ? reinterpret_cast<const char*>(p) : "";
  try {
    sql_statement s(e->db(), "SELECT LAST_NUMBER, INCREMENT_BY, MAX_VALUE FROM \"oci$sequences\" WHERE SEQUENCE_NAME = ?1");
    s.bind(1, name);
    if (!s.step()) throw sim_error{2289, ora_text(2289, "sequence does not exist")};
    const std::int64_t value = s.column(0).integer, step = s.column(1).integer, max = s.column(2).integer;
    // LAST_NUMBER holds the value to hand out next, not the last one given. With START WITH 1 and
    // MAXVALUE 3 the calls return 1, 2 and 3, leaving 4 stored; the next call finds 4 > 3 and
    // fails before the UPDATE, so the row stays at 4.
    if (value > max) throw sim_error{8004, ora_text(8004, "sequence " + name + ".NEXTVAL exceeds MAXVALUE and cannot be instantiated")};
    sql_statement u(e->db(), "UPDATE \"oci$sequences\" SET LAST_NUMBER = LAST_NUMBER + INCREMENT_BY WHERE SEQUENCE_NAME = ?1");
    u.bind(1, name);
    u.step();
    (void)step;
    sqlite3_result_int64(ctx, value);
  } catch (const sim_error& err) {
    // SQLite calls this function from C, so a sim_error must not leave it. Only the message
    // travels on, as the error of the SQL statement that called OCI_NEXTVAL; the ORA number
    // survives only inside that text.
    sqlite3_result_error(ctx, err.message.c_str(), -1);
  }
}

}  // namespace

void register_sequence_functions(sqlite3* db, engine* e) {
  // The function is not flagged SQLITE_DETERMINISTIC, because each call must yield a new number.
  // The engine is handed over as user data without a destructor, so it must outlive every use of
  // the function on this connection.
  sqlite3_create_function_v2(db, "OCI_NEXTVAL", 1, SQLITE_UTF8, e, nextval_fn, nullptr, nullptr, nullptr);
}

void engine::create_sequence(const std::vector<token>& t, std::size_t pos) {
  std::string name = read_name(t, pos);
  if (name_used(*this, name)) throw sim_error{955, ora_text(955, "name is already used by an existing object")};
  std::int64_t step = 1, start = 1, max = INT64_MAX;
  bool start_given = false;
  while (pos < t.size()) {
    if (accept_token(t, pos, "INCREMENT")) {
      expect_token(t, pos, "BY", 905, "missing keyword");
      step = option_number(t, pos);
    } else if (accept_token(t, pos, "START")) {
      expect_token(t, pos, "WITH", 905, "missing keyword");
      start = option_number(t, pos);
      start_given = true;
    } else if (accept_token(t, pos, "MAXVALUE")) {
      max = option_number(t, pos);
    } else if (accept_token(t, pos, "MINVALUE")) {
      const std::int64_t min = option_number(t, pos);
      // MINVALUE also sets the start unless START WITH came first. "MINVALUE 5" alone starts at 5;
      // with "START WITH 10" the start is 10 in either order, since a later START WITH overwrites
      // it.
      if (!start_given) start = min;
    } else if (accept_token(t, pos, "CACHE")) {
      // The cache size is parsed only to move past it; nothing is stored.
      option_number(t, pos);
    } else if (accept_token(t, pos, "NOMAXVALUE") || accept_token(t, pos, "NOMINVALUE") || accept_token(t, pos, "NOCYCLE") ||
               accept_token(t, pos, "NOCACHE") || accept_token(t, pos, "ORDER") || accept_token(t, pos, "NOORDER")) {
    } else {
      throw sim_error{933, ora_text(933, "SQL command not properly ended (" + upper_word(t, pos) + ")")};
    }
  }
  if (step != 1) throw sim_error{3001, ora_text(3001, "unimplemented feature (INCREMENT BY other than 1)")};
  // The values go in by column position, so their order must match the table's: name, increment,
  // next number, maximum.
  sql_statement s(db_, "INSERT INTO \"oci$sequences\" VALUES (?1, ?2, ?3, ?4)");
  s.bind(1, name);
  s.bind(2, integer_cell(step));
  s.bind(3, integer_cell(start));
  s.bind(4, integer_cell(max));
  s.step();
}

// CREATE [OR REPLACE] TRIGGER T BEFORE INSERT ON TAB FOR EACH ROW WHEN (new.C IS NULL)
// BEGIN select S.nextval into :new.C from dual; END;
void engine::create_trigger(const std::vector<token>& t, std::size_t pos, bool replace) {
  auto shape = [&](const char* what) {
    if (!accept_token(t, pos, what)) throw sim_error{3001, ora_text(3001, std::string("unimplemented feature (only the BEFORE INSERT sequence trigger is run; ") +
                                                                 what + " expected at '" + upper_word(t, pos) + "')")};
  };
  const std::string name = read_name(t, pos);
  shape("BEFORE");
  shape("INSERT");
  shape("ON");
  const std::string table = read_name(t, pos);
  shape("FOR");
  shape("EACH");
  shape("ROW");
  shape("WHEN");
  shape("(");
  shape("NEW");
  shape(".");
  const std::string column = read_name(t, pos, false);
  shape("IS");
  shape("NULL");
  shape(")");
  shape("BEGIN");
  shape("SELECT");
  const std::string sequence = read_name(t, pos, false);  // not OWNER.NAME: the dot leads to NEXTVAL
  shape(".");
  shape("NEXTVAL");
  shape("INTO");
  shape(":");
  shape("NEW");
  shape(".");
  const std::string target = read_name(t, pos, false);
  shape("FROM");
  shape("DUAL");
  shape(";");
  shape("END");
  accept_token(t, pos, ";");
  // Called for its error: leftover tokens are refused, and so is a body that fills another column
  // than the one WHEN tests.
  if (pos != t.size() || target != column) shape("<end>");
  table_columns(table);  // ORA-00942
  bool known = false;
  for (const column_meta& m : table_columns(table)) known = known || m.name == column;
  if (!known) throw sim_error{4076, ora_text(4076, "invalid NEW or OLD specification")};
  {
    sql_statement s(db_, "SELECT 1 FROM \"oci$triggers\" WHERE TRIGGER_NAME = ?1");
    s.bind(1, name);
    if (s.step() && !replace) throw sim_error{4081, ora_text(4081, "trigger '" + name + "' already exists")};
  }
  // As Oracle does, a body naming what does not exist still creates the trigger, invalid, and says so.
  const bool valid = sequence_exists(*this, sequence);
  sql_statement s(db_, "INSERT OR REPLACE INTO \"oci$triggers\" VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, name);
  s.bind(2, table);
  s.bind(3, column);
  s.bind(4, sequence);
  s.bind(5, std::string(valid ? "VALID" : "INVALID"));
  s.step();
  // The row is already stored, so this is left for take_warning rather than thrown.
  // create_sequence does not touch trigger rows: making the sequence afterwards leaves the status
  // INVALID until the trigger is replaced.
  if (!valid) warning_ = sim_error{24344, ora_text(24344, "success with compilation error")};
}

void engine::drop_sequence_or_trigger(const std::vector<token>& t, std::size_t pos, bool sequence) {
  const std::string name = read_name(t, pos);
  const char* find = sequence ? "SELECT 1 FROM \"oci$sequences\" WHERE SEQUENCE_NAME = ?1" : "SELECT 1 FROM \"oci$triggers\" WHERE TRIGGER_NAME = ?1";
  {
    sql_statement s(db_, find);
    s.bind(1, name);
    // Looked up first because a DELETE that matches no row succeeds silently.
    if (!s.step()) {
      if (sequence) throw sim_error{2289, ora_text(2289, "sequence does not exist")};
      throw sim_error{4080, ora_text(4080, "trigger '" + name + "' does not exist")};
    }
  }
  sql_statement d(db_, sequence ? "DELETE FROM \"oci$sequences\" WHERE SEQUENCE_NAME = ?1" : "DELETE FROM \"oci$triggers\" WHERE TRIGGER_NAME = ?1");
  d.bind(1, name);
  d.step();
}

// Wraps the SQL expression an INSERT gives for one column so that a null is filled from the
// sequence. Without a trigger on that column, expr comes back unchanged.
std::string engine::insert_trigger_fill(const std::string& table, const std::string& column, const std::string& expr) {
  sql_statement s(db_, "SELECT TRIGGER_NAME, SEQUENCE_NAME, STATUS FROM \"oci$triggers\" WHERE TABLE_NAME = ?1 AND COLUMN_NAME = ?2");
  s.bind(1, table);
  s.bind(2, column);
  std::string out = expr;
  while (s.step()) {
    // An invalid trigger stops the insert even when the column is given a value.
    if (s.column(2).text != "VALID")
      throw sim_error{4098, ora_text(4098, "trigger '" + owner() + "." + s.column(0).text + "' is invalid and failed re-validation")};
    // For expr ?1 and sequence S this gives coalesce(?1, OCI_NEXTVAL('S')). SQLite evaluates
    // coalesce arguments only until one is not null, so a supplied value uses up no sequence
    // number. A second trigger wraps the first.
    out = "coalesce(" + out + ", OCI_NEXTVAL(" + quote_text(s.column(1).text) + "))";
  }
  return out;
}

// Invalid triggers count too.
bool engine::table_has_triggers(const std::string& table) {
  sql_statement s(db_, "SELECT 1 FROM \"oci$triggers\" WHERE TABLE_NAME = ?1");
  s.bind(1, table);
  return s.step();
}

std::optional<sim_error> engine::take_warning() {
  std::optional<sim_error> w = std::move(warning_);
  // Moving out of an optional leaves it engaged, so without the reset the next call would return a
  // warning again.
  warning_.reset();
  return w;
}

}  // namespace ocisim
