// ocisim's OCI handles and descriptors: tagged objects in a registry so that a null, freed or mistyped
// handle is answered with OCI_INVALID_HANDLE instead of being touched; error records; UTF-16 text helpers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oci_nls.h"
#include "platform/oci.h"
#include "sim_service.h"

namespace ocisim {

struct env_handle;

// Every handle and descriptor starts with this base; `kind` is the OCI handle or descriptor type.
struct oci_object {
  explicit oci_object(ub4 k, env_handle* e) : kind(k), env(e) {}
  virtual ~oci_object() = default;
  ub4 kind;
  env_handle* env;
  std::vector<unsigned char> user_memory;  // the caller's extra memory (xtramem_sz)
};

// One error record as OCIErrorGet returns it.
struct error_record {
  int code = 0;
  std::u16string message;  // "ORA-%05d: text"
  bool present = false;
};

struct env_handle : oci_object {
  env_handle() : oci_object(OCI_HTYPE_ENV, this) {}
  error_record error;
};

struct error_handle : oci_object {
  using oci_object::oci_object;
  error_record record;
};

struct server_handle : oci_object {
  using oci_object::oci_object;
  std::shared_ptr<service> svc;  // set while attached
  std::string connect_text;
};

struct session_handle : oci_object {
  using oci_object::oci_object;
  ~session_handle() override;
  std::string user;
  std::string password;
  bool active = false;
  server_handle* server = nullptr;  // the server it was begun on
  numeric_chars nls;                // NLS_LANG's territory at begin, then ALTER SESSION
};

struct svcctx_handle : oci_object {
  using oci_object::oci_object;
  server_handle* server = nullptr;
  session_handle* session = nullptr;
  bool from_logon = false;  // OCILogon made the server and session; OCILogoff frees them
};

struct bind_handle;
struct define_handle;
struct param_descriptor;

struct stmt_handle : oci_object {
  using oci_object::oci_object;
  ~stmt_handle() override;
  void close_cursor();
  std::string sql;  // UTF-8
  bool prepared = false;
  bool executed = false;
  bool is_query = false;
  bool at_end = false;
  bool failed = false;  // a fetch error ended the cursor
  std::shared_ptr<service> svc;  // kept alive while the cursor is open
  std::unique_ptr<cursor> cur;
  std::vector<column_desc> columns;
  std::int64_t row_count = 0;
  std::map<ub4, define_handle*> defines;  // by position
  std::vector<param_descriptor*> params;
  std::vector<bind_handle*> binds;  // dropped when the handle is prepared again
  // Prefetching as the client does it: each round trip of a fetch brings the rows asked for and this many
  // more, which later fetches take without a round trip.
  ub4 prefetch_rows = 1;     // OCI_ATTR_PREFETCH_ROWS; 1 is the client's default
  ub4 prefetch_memory = 0;   // OCI_ATTR_PREFETCH_MEMORY in bytes; 0 leaves memory out of the count
  std::int64_t prefetched = 0;  // rows brought by the last round trip and not yet handed out
  numeric_chars nls;                // the session's, when the statement ran
  int session_zone = 0;             // the session's time zone in minutes (ORA_SDTZ), when the query ran
};

// One placeholder's bind: by name (name set, upper-case, without ':') or by position.
struct bind_handle : oci_object {
  using oci_object::oci_object;
  stmt_handle* stmt = nullptr;
  std::string name;
  ub4 position = 0;
  void* valuep = nullptr;
  sb4 value_sz = 0;
  ub2 dty = 0;
  void* indp = nullptr;
  ub2* alenp = nullptr;
  ub2* rcodep = nullptr;
  ub4 mode = 0;
  void* ictx = nullptr;
  OCICallbackInBind icb = nullptr;
  void* octx = nullptr;
  OCICallbackOutBind ocb = nullptr;
};

struct define_handle : oci_object {
  using oci_object::oci_object;
  stmt_handle* stmt = nullptr;
  ub4 position = 0;
  void* valuep = nullptr;
  sb4 value_sz = 0;
  ub2 dty = 0;
  sb2* indp = nullptr;
  ub2* rlenp = nullptr;
  ub2* rcodep = nullptr;
};

struct param_descriptor : oci_object {
  using oci_object::oci_object;
  stmt_handle* stmt = nullptr;
  column_desc column;
  std::u16string name;
};

struct lob_locator : oci_object {
  using oci_object::oci_object;
  bool filled = false;
  bool is_clob = false;
  ub1 form = SQLCS_IMPLICIT;
  // The value as fetched: left in its table (value.place), read in pieces through the session as a client
  // reads through its locator; or a copy of a value the query computed. A CLOB's stored form is UTF-8.
  cell value;
  // A CLOB's length in UTF-16 code units once counted, and where its last read ended: the UTF-16 unit, the
  // byte of the stored form, and whether it ended between the halves of a surrogate pair (at the pair's
  // first byte). A read that goes on from there counts nothing from the start again.
  std::optional<std::uint64_t> units;
  std::uint64_t mark_unit = 0;
  std::uint64_t mark_byte = 0;
  bool mark_inside_pair = false;
  // A streamed read (polling) in progress: the next OCILobRead continues here, whatever offset it names,
  // until stream_end (in the LOB's units; no bound for a read of the whole rest).
  bool streaming = false;
  std::uint64_t stream_next = 0;
  std::uint64_t stream_end = 0;
  // Set when the locator came from SELECT ... FROM table WHERE ROWID = '...' FOR UPDATE: where OCILobWrite writes.
  bool writable = false;
  std::string table, column, rowid;
  // A streamed write (OCI_FIRST_PIECE ... OCI_LAST_PIECE) collects its pieces here.
  bool writing = false;
  ub4 write_offset = 0;
  std::vector<unsigned char> write_data;
};

// A TIMESTAMP, TIMESTAMP WITH TIME ZONE or WITH LOCAL TIME ZONE descriptor (its kind says which).
struct datetime_descriptor : oci_object {
  using oci_object::oci_object;
  bool filled = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
  int zone_minutes = 0;  // the offset of the two zoned kinds
};

// An INTERVAL YEAR TO MONTH or DAY TO SECOND descriptor; every field carries the interval's sign.
struct interval_descriptor : oci_object {
  using oci_object::oci_object;
  bool filled = false;
  sb4 years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0, nanos = 0;
};

// Registry of live objects. lookup returns null for anything not live or not of the kind asked.
void register_object(oci_object* object);
oci_object* lookup_object(const void* pointer);
// Unregisters and deletes the object and what it owns (a statement's defines and parameters,
// an environment's every child).
void destroy_object(oci_object* object);

template <class T>
T* lookup(const void* pointer, ub4 kind) {
  oci_object* object = lookup_object(pointer);
  if (object == nullptr || object->kind != kind) return nullptr;
  return static_cast<T*>(object);
}

// The session or environment handle a date-time or interval call names.
inline bool datetime_context(void* hndl) {
  oci_object* object = lookup_object(hndl);
  return object != nullptr && (object->kind == OCI_HTYPE_ENV || object->kind == OCI_HTYPE_SESSION);
}

// A live date-time descriptor of any of the three timestamp kinds.
inline datetime_descriptor* lookup_datetime(const void* pointer) {
  oci_object* object = lookup_object(pointer);
  if (object == nullptr) return nullptr;
  if (object->kind != OCI_DTYPE_TIMESTAMP && object->kind != OCI_DTYPE_TIMESTAMP_TZ &&
      object->kind != OCI_DTYPE_TIMESTAMP_LTZ) {
    return nullptr;
  }
  return static_cast<datetime_descriptor*>(object);
}

// Records an error on the handle (error or environment) and returns OCI_ERROR.
sword fail(error_record& record, int code, const std::string& message_utf8);
sword fail(error_record& record, const sim_error& error);
// Records the cut-value warning (status 1).
sword warn(error_record& record, int code, const std::string& message_utf8);
std::string ora_message(int code, const char* text);

// Overwrites a secret before its memory is released.
void wipe(std::string& secret);

// Text: UTF-16 buffers with byte lengths, as the client exchanges them.
std::string utf16_bytes_to_utf8(const void* bytes, std::size_t byte_length);
std::u16string utf8_to_utf16(const std::string& text);
// The same into `out`, whose buffer is kept: a fetch loop converts its texts without allocating.
void utf8_to_utf16(std::string_view text, std::u16string& out);
std::string utf16_to_utf8(const std::u16string& text);

// One round trip to the server: counted (ocisim_round_trips) and, when OCISIM_ROUND_TRIP_DELAY_US is set,
// charged that many microseconds.
void round_trip();
// One query run by the server (an execute of a query that is not a describe): counted (ocisim_query_runs).
void query_run();
// One row handed to the client by a fetch: counted (ocisim_rows_fetched).
void row_fetched();
// The rows a fetch round trip of this cursor brings beyond those asked for.
std::int64_t prefetch_count(const stmt_handle* stmt);

// The live, logged-on service of a service context, or null.
std::shared_ptr<service> connected_service(svcctx_handle* svc);
// Binds (oci_bind.cpp): the statement text with every input placeholder replaced by the literal of its value for
// one iteration (a RETURNING ... INTO placeholder stays); the returned ROWIDs handed to the output binds; the
// locators of a FOR UPDATE select made writable; the binds of a statement dropped. Throw sim_error.
std::string bound_statement_text(stmt_handle* stmt, ub4 iter);
void deliver_returning(stmt_handle* stmt, ub4 iter, const std::vector<std::string>& rowids);
void mark_locators(stmt_handle* stmt);
void drop_binds(stmt_handle* stmt);

// Locators (oci_lob.cpp): a fetched value put into a locator; a locator's whole value as the client sees it,
// a CLOB's UTF-16 text or a BLOB's bytes (for a write that changes part of it). Throw sim_error.
void fill_locator(lob_locator& lob, const cell& value, bool clob, ub1 form);
std::u16string lob_whole_text(lob_locator& lob, service& db);
std::vector<unsigned char> lob_whole_bytes(lob_locator& lob, service& db);

// Fetches the next row of an executed query into its defines: OCI_SUCCESS, OCI_SUCCESS_WITH_INFO (a value
// was cut), OCI_NO_DATA or OCI_ERROR.
sword fetch_row(stmt_handle* stmt, error_record& error);

}  // namespace ocisim
