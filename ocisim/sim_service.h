// The engine behind ocisim: one Oracle "service" held in one SQLite file, executing the Oracle SQL
// subset and describing result columns as Oracle does. The OCI layer (oci_*.cpp) sits on top of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ocisim {

// An Oracle error: the ORA number and the whole text "ORA-%05d: ...".
struct sim_error {
  int ora_code;
  std::string message;  // UTF-8
};

// A result column as a real client describes it.
struct column_desc {
  std::string name;          // UTF-8, as Oracle reports it (unquoted names upper-case)
  int oracle_type = 1;       // SQLT code: 1 VARCHAR2, 2 NUMBER, 8 LONG, 12 DATE, 23 RAW, 24 LONG RAW, 96 CHAR,
                             // 100/101 BINARY_FLOAT/DOUBLE, 112 CLOB, 113 BLOB, 180/181/231 TIMESTAMP forms,
                             // 182/183 INTERVAL forms, 104 ROWID ... (describe codes)
  int size = 0;              // OCI_ATTR_DATA_SIZE in bytes
  int precision = 0;         // NUMBER: 0 with scale -127 when undeclared
  int scale = 0;
  bool nullable = true;
  int charset_form = 1;      // 1 implicit, 2 NCHAR (NCHAR, NVARCHAR2, NCLOB)
  bool char_used = false;    // OCI_ATTR_CHAR_USED: a text length declared in characters (n CHAR, national types)
  int char_size = 0;         // OCI_ATTR_CHAR_SIZE: the declared length in characters of a text column
};

// Where a large-object value lives: its table's row and column. A query leaves a CLOB or BLOB column of its
// table there rather than reading it whole, and the client reads it piece by piece (service::lob_read), as
// an Oracle client reads through a locator.
struct lob_place {
  std::string table, column;
  std::int64_t rowid = 0;
};

// One fetched value in its stored form.
struct cell {
  enum class kind { null, integer, real, text, blob };
  kind type = kind::null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;            // UTF-8: texts, exact decimals ("123.45"), date-times "YYYY-MM-DD HH:MM:SS[.fffffffff][ +hh:mm]", intervals
  std::vector<unsigned char> bytes;  // RAW, LONG RAW, BLOB
  // Set for a value left in its table: `type` says what it is (text, blob or null), text and bytes are empty.
  std::shared_ptr<const lob_place> place;
};

// An open query: describe first, then rows one by one.
class cursor {
 public:
  virtual ~cursor() = default;
  virtual const std::vector<column_desc>& columns() const = 0;
  // Advances to the next row; false at the end. Throws sim_error (an injected fetch fault among them).
  virtual bool next() = 0;
  virtual const cell& value(std::size_t column) const = 0;
};

// Kinds of statement, from the first keyword.
enum class statement_kind { query, dml, ddl, other };

class service {
 public:
  // Opens $OCISIM_DIR/<name>.db. Throws sim_error 12514 when there is no such service.
  static std::unique_ptr<service> open(const std::string& name);
  // Creates a new service file with its first user. Throws sim_error when it exists.
  static void create(const std::string& name, const std::string& user, const std::string& password);

  virtual ~service() = default;

  // 0 when the user may log on, else 1017 (wrong user or password) or 28000 (locked).
  virtual int authenticate(const std::string& user, const std::string& password) = 0;

  virtual statement_kind classify(const std::string& sql) const = 0;
  // Checks a statement without running it (parse only). Throws sim_error.
  virtual void parse(const std::string& sql) = 0;
  // How a query hands over its CLOB and BLOB columns: whole in each cell, or left in their table (cell::place)
  // for a client that reads them in pieces (only a query of one table's columns leaves them there).
  enum class lobs { whole, in_place };
  // Opens a query. Throws sim_error (942, 904, 936, 900, or an injected fault).
  virtual std::unique_ptr<cursor> query(const std::string& sql, lobs how = lobs::whole) = 0;
  // Runs a DDL or DML statement; returns the rows changed. Throws sim_error.
  virtual std::int64_t execute(const std::string& sql) = 0;
  // Runs a whole script (statements ended by ';' or a '/' line); the error names the line.
  virtual void run_script(const std::string& script_text) = 0;

  // An injected fault for this phase ("attach", "logon", "prepare", "execute", "fetch") and text, if any.
  virtual std::optional<sim_error> fault(const std::string& phase, const std::string& text, std::int64_t rows_fetched) = 0;
  // The warning the last executed statement left (a trigger created with compilation errors), taken once.
  virtual std::optional<sim_error> take_warning() { return std::nullopt; }
  // The ROWIDs the last executed INSERT ... RETURNING ROWID INTO returned, taken once.
  virtual std::vector<std::string> take_returning() { return {}; }
  // Writes a whole large-object value into the row of that ROWID, inside the session's open transaction.
  virtual void lob_write(const std::string& table, const std::string& rowid, const std::string& column, const cell& value) = 0;
  // A value left in its table (cell::place): the size of its stored form in bytes (UTF-8 for a text), a read
  // of `size` bytes of it from `offset` (fewer only at its end), and the whole value. Throw sim_error 22922
  // when the row or its value is gone.
  virtual std::uint64_t lob_size(const lob_place& place) = 0;
  virtual std::size_t lob_read(const lob_place& place, std::uint64_t offset, void* buffer, std::size_t size) = 0;
  virtual cell lob_value(const lob_place& place) = 0;
  // Commits the session's open transaction, if any.
  virtual void commit() = 0;
};

// Faults at attach time, before a service is open: looked up in the service file named by the connect text.
// Connect text rules (//host:port/SERVICE or a bare name) live in the OCI layer.

}  // namespace ocisim
