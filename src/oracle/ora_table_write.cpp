// Writing rows into an Oracle table: INSERT with the values as literals and the ROWID returned, large objects
// written through locators afterwards, the NOT NULL relaxation of a column that receives NULL, update by key.
#include <algorithm>
#include <cmath>

#include "model/udb_custom_conversion.h"
#include "oracle/ora_array_insert.h"
#include "oracle/ora_database.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_literals.h"
#include "oracle/ora_row_writers.h"
#include "oracle/ora_table.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// Beyond this magnitude, in either direction, get_fld_append_wstr writes NULL or the column's
// default instead of the number.
constexpr double real_limit = 1e126;
// Thrown by both branches of append_record when a name has no counterpart, before any INSERT has
// run.
const char* const structure_message = "The structure of data source does not conform to the destination table.";

ora_engine& engine() { return *ora_engine::instance(); }

// Gates the range check in get_fld_append_wstr: only a field of these kinds is turned into a
// double there. Text and dates go straight to to_oracle_str.
bool is_numeric_kind(VARTYPE kind) {
  switch (kind) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UI8: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// The record's name of a field as the table builder spelled its column.
std::u16string destination_name(const udb_field& field, const ora_fn_validator& validator, bool upper_names) {
  // Upper-casing comes first, because the validator must judge the spelling that will actually be
  // looked up.
  std::u16string name = upper_names ? tk_wstring(field.name).to_upper() : field.name;
  if (!validator.is_acceptable(name)) name = validator.get_safe_name(name);
  return name;
}

// Ends the session's current transaction, which also releases the row lock that
// ora_lob_insert::insert takes.
void commit() {
  ora_engine& e = engine();
  e.check_err(e.oci().OCITransCommit(e.svc(), e.err(), OCI_DEFAULT));
}

}  // namespace

// Three steps that depend on their order: build the INSERT, run it to learn the ROWID, then use
// that ROWID to fill the large objects. The INSERT is committed before the large objects are
// written, so an error in the last step leaves the row in the table with its empty placeholders.
void ora_table::append_record(const udb_record& record) {
  tk_log(1, "ora_table::append_record");
  // The two texts grow side by side and are joined at the end. The column list is closed below and
  // the value list in do_insert. For columns A and B the result has the form INSERT ... (A, B)
  // VALUES(1, 'x') RETURNING ROWID INTO :1.
  std::u16string columns = u"INSERT /*+ APPEND */ INTO " + quote_ora_name(name) + u" (";
  std::u16string values = u" VALUES(";
  std::vector<ora_lob_column> lobs;
  // Extends both lists in one call, so the nth value belongs to the nth column whichever branch
  // below does the walking.
  auto append = [&](int position, int record_position, bool first) {
    t_ftd& column = *schema[static_cast<std::size_t>(position)];
    const udb_field& field = *record[static_cast<std::size_t>(record_position)];
    if (!first) {
      columns += u", ";
      values += u", ";
    }
    // The column's own spelling: a name matched with case ignored must not be written as the record spells it.
    columns += quote_ora_name(column.name);
    values += udb_custom_conversion::is_acceptable2(field) ? udb_custom_conversion::handle2(field)
                                                          : get_fld_append_wstr(position, field, column);
    // Both positions are kept because record and schema may be ordered differently. With schema
    // (ID, DOC) and record (DOC, ID), DOC has schema position 1 and record position 0, and the
    // writers read the field by the latter.
    if (is_ora_large_column(column)) lobs.push_back({position, record_position, column.vartype, column.name});
  };
  // A record with fewer fields than the table has columns is walked field by field. Columns it
  // lacks are not named in the INSERT, so Oracle gives them their own default or NULL. A field
  // without a column is an error here.
  if (record.size() < schema.size()) {
    tk_log(1, "Size of record is less than size of schema");
    const ora_fn_validator validator(record);
    for (std::size_t i = 0; i < record.size(); ++i) {
      const std::u16string mapped = destination_name(*record[i], validator, database_.b_upper_names);
      tk_wlog(1, u"Name=%s, mapped name=%s", record[i]->name, mapped);
      const int position = schema.get_field_idx(mapped);
      if (position < 0) {
        tk_wlog(1, u"Field %s not found", record[i]->name);
        throw tk_exception(structure_message, 0);
      }
      append(position, static_cast<int>(i), i == 0);
    }
  } else {
    tk_log(1, "Size of schema is less or equal to the size of record");
    // Here the schema is walked instead: each column must find a field, while surplus fields of
    // the record are ignored.
    const ora_field_finder finder(record, database_.b_upper_names);
    for (std::size_t p = 0; p < schema.size(); ++p) {
      const int index = finder.get_field_idx(schema[p]->name);
      if (index < 0) {
        tk_wlog(1, u"Field %s not found in appending record", schema[p]->name);
        throw tk_exception(structure_message, 0);
      }
      append(static_cast<int>(p), index, p == 0);
    }
  }
  // Kept for the following records, so that one statement handle serves all the INSERTs of this
  // table.
  if (!rowid_inserter_) rowid_inserter_ = std::make_unique<ora_get_rowid>();
  const std::u16string rowid = rowid_inserter_->do_insert(columns + u")" + values);
  tk_wlog(1, u"GOT ROWID(2): %s", rowid);
  // Only the large objects the record holds, each taken from the field that matched its column by name.
  ora_lob_insert(name, lobs).insert(rowid, record);
  // Reached only when both the row and its large objects were written.
  ++record_count;
  tk_log(1, "ora_table::append_record - at the END");
}

// Chooses the value text in order: an out-of-range number, a large-object placeholder, the
// ordinary literal, and last NULL. The last case may alter the table, and it does so while the
// INSERT is still being built, so the column already takes NULL when the row arrives.
std::u16string ora_table::get_fld_append_wstr(int position, const udb_field& field, t_ftd& column) {
  tk_log(1, "ora_table::get_fld_append_wstr");
  if ((column.vartype == VT_R4 || column.vartype == VT_R8) && is_numeric_kind(field.get_type())) {
    const double x = field.to_double();
    // NaN needs its own test, since it compares false with both limits; the infinities are caught
    // by the comparisons.
    if (std::isnan(x) || x < -real_limit || x > real_limit) {
      tk_log(1, "Number is out of range");
      if (!column.b_not_null) return u"NULL";
      // Without a default the server is told NULL and names the column, rather than reading a gap.
      const std::u16string default_text = make_ora_def_val(&column);
      return default_text.empty() ? u"NULL" : default_text;
    }
  } else if (is_ora_large_column(column)) {
    tk_log(1, "Got LOB - put placeholder");
    // An empty large object has a locator that can be written through afterwards, which a NULL
    // column would not have.
    return column.vartype == VT_BSTR ? u"EMPTY_CLOB()" : u"EMPTY_BLOB()";
  }
  const std::u16string text = to_oracle_str(&field);
  tk_log(1, "schema[eye]->size=%d", column.size);
  // Oracle reads an empty text as NULL, so the empty spellings are treated like a NULL field and
  // fall through to the NOT NULL check.
  if (field.get_type() != VT_NULL && !text.empty() && text != u"''" && text != u"\"\"") return text;
  // A column that is_idx_field reports keeps its NOT NULL rule; the server then decides about the
  // NULL.
  if (column.b_not_null && !indexes.is_idx_field(column.name, true)) {
    tk_log(1, "Put NULL-field");
    reset_not_null_flag(position);
  }
  return u"NULL";
}

// Runs an ALTER TABLE on the destination. As DDL it commits whatever the session has pending.
void ora_table::reset_not_null_flag(int position) {
  tk_log(2, "ora_table::reset_not_null_flag(%d)", position);
  TK_ASSERT(position >= 0 && static_cast<std::size_t>(position) < schema.size());
  t_ftd& column = *schema[static_cast<std::size_t>(position)];
  // Only the NULL rule changes: restating the type from the descriptor could turn a DATE into a TIMESTAMP or a
  // VARCHAR2 into an NVARCHAR2.
  const std::u16string sql = u"ALTER TABLE " + quote_ora_name(name) + u" MODIFY (" + quote_ora_name(column.name) + u" NULL)";
  tk_wlog(3, u"Run SQL query: %s\n", sql);
  ora_engine& e = engine();
  ora_stmt stmt;
  e.check_err(stmt.prepare(sql));
  e.check_err(e.oci().OCIStmtExecute(e.svc(), stmt.get(), e.err(), 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS));
  // Cleared only after the server accepted the change, so later NULLs for this column do not run
  // the ALTER again.
  column.b_not_null = false;
}

// Splits the record's fields into key fields for WHERE and the others for SET. With key ID, a
// record ID=7, NAME='x' gives SET NAME='x' WHERE ID=7. Values come from to_oracle_str directly, so
// the placeholders and the NOT NULL relaxation of append_record play no part.
void ora_table::update(const udb_record& record) {
  tk_log(1, "ora_table::update");
  const ora_fn_validator validator(record);
  // Negative means that no key was chosen, and without one no row can be singled out.
  if (n_u_index < 0) return;
  TK_ASSERT(static_cast<std::size_t>(n_u_index) < indexes.size());
  const std::vector<std::u16string>& keys = indexes[static_cast<std::size_t>(n_u_index)].field_names;
  std::u16string set, where;
  for (const udb_field* field : record) {
    const std::u16string mapped = destination_name(*field, validator, database_.b_upper_names);
    tk_wlog(1, u"Got mappend fn: %s", mapped);
    const int position = schema.get_field_idx(mapped);
    if (position < 0) {
      tk_wlog(1, u"Field '%s' is not found in schema", mapped);
      continue;
    }
    // The schema's spelling is used from here on, because the key search below compares names
    // exactly.
    const std::u16string& column = schema[static_cast<std::size_t>(position)]->name;
    const std::u16string item = quote_ora_name(column) + u"=" + to_oracle_str(field);
    if (std::find(keys.begin(), keys.end(), column) == keys.end()) {
      tk_wlog(1, u"Field %s is NOT a part of UKey", column);
      set += (set.empty() ? u"" : u", ") + item;
    } else {
      tk_wlog(1, u"Field %s is a part of UKey", column);
      where += (where.empty() ? u"" : u" AND ") + item;
    }
  }
  const std::u16string sql = u"UPDATE " + quote_ora_name(name) + u" SET " + set + u" WHERE " + where;
  tk_wlog(2, u"UPDATE QUERY: %s", sql);
  // Without this check the statement would have no condition after WHERE.
  if (where.empty()) {
    tk_log(1, "Missing primary/unique key");
    return;
  }
  if (set.empty()) {
    // Only key fields: nothing to change, and "SET  WHERE" is no statement.
    tk_log(1, "Nothing to update");
    return;
  }
  try {
    database_.query(sql);
    commit();
  } catch (const tk_exception& e) {
    // An update the server refuses is passed over, as the synchronize mode expects.
    tk_log(2, "Update refused: %s", e.message());
  }
}

// Takes ownership; an inserter installed earlier is destroyed, and null removes it.
void ora_table::set_array_insert(std::unique_ptr<ora_array_insert> inserter) { array_insert_ = std::move(inserter); }

// ---- ora_get_rowid ----

ora_get_rowid::ora_get_rowid() { tk_log(1, "ora_get_rowid::ctor"); }

ora_get_rowid::~ora_get_rowid() { tk_log(1, "ora_get_rowid::dtor"); }

// Completes the text from append_record, runs it for one row and returns the new ROWID. The ROWID
// arrives through the two callbacks during execution. The handle is prepared anew on each call, so
// the bind and its callbacks are set again as well.
std::u16string ora_get_rowid::do_insert(const std::u16string& text) {
  tk_log(1, "ora_get_rowid::do_insert");
  const std::u16string sql = text + u") RETURNING ROWID INTO :1";
  tk_wlog(3, u"Run SQL query: %s\n", sql);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  e.check_err(stmt_.prepare(sql));
  static const std::u16string placeholder = u":1";
  e.check_err(f.OCIBindByName(stmt_.get(), &bind_, e.err(), oci_text(placeholder), static_cast<sb4>(oci_bytes(placeholder)),
                              buffer_, static_cast<sb4>(buffer_bytes), SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr,
                              OCI_DATA_AT_EXEC));
  // Both callbacks get this object as context, and OCI writes into its buffer_ and length_ while
  // the statement executes.
  e.check_err(f.OCIBindDynamic(bind_, e.err(), this, cbf_no_data, this, cbf_get_data));
  // The length is the buffer's room going in and the ROWID's bytes coming out: reset for every row.
  length_ = buffer_bytes;
  e.check_err(f.OCIStmtExecute(e.svc(), stmt_.get(), e.err(), 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS));
  // A completely filled buffer may hold a cut-off ROWID, which must not be used to select a row.
  if (length_ >= buffer_bytes) throw tk_mail_assertion(tk_checks::ora_rowid_overflows_buffer);
  // The length is in bytes and each UTF-16 unit takes two: 38 bytes make 19 units, and if the last
  // is a terminating zero, 18 remain.
  std::u16string rowid(buffer_, length_ / 2);
  while (!rowid.empty() && rowid.back() == u'\0') rowid.pop_back();
  tk_wlog(2, u"GOT ROWID(1): %s, len=%d", rowid, static_cast<int>(length_));
  return rowid;
}

// OCI asks here for the input value of :1. The placeholder is output only, so it is given a null
// buffer of length zero as a single piece.
sb4 ora_get_rowid::cbf_no_data(void*, OCIBind*, ub4, ub4, void** buffer, ub4* length, ub1* piece, void** indicator) {
  tk_log(1, "ora_get_rowid::cbf_no_data");
  *buffer = nullptr;
  *length = 0;
  *indicator = nullptr;
  *piece = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

// OCI asks here where to put the returned ROWID. It receives the address of length_ itself, so the
// actual length is written back for do_insert. Every iteration would get the same buffer, which
// suits only an INSERT of one row.
sb4 ora_get_rowid::cbf_get_data(void* context, OCIBind*, ub4 iter, ub4, void** buffer, ub4** length, ub1* piece,
                                void** indicator, ub2** return_code) {
  tk_log(1, "ora_get_rowid::cbf_get_data (iter=%d)", static_cast<int>(iter));
  auto* self = static_cast<ora_get_rowid*>(context);
  *buffer = self->buffer_;
  *length = &self->length_;
  *piece = OCI_ONE_PIECE;
  *indicator = nullptr;
  *return_code = nullptr;
  return OCI_CONTINUE;
}

// ---- ora_lob_insert ----

ora_lob_insert::ora_lob_insert(const std::u16string& table, const std::vector<t_ftd*>& schema) : table_(table) {
  tk_log(1, "ora_lob_insert::ctor");
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const t_ftd& column = *schema[i];
    tk_wlog(1, u"Processing '%s': vt=%d, size=%d", column.name, static_cast<int>(column.vartype), column.size);
    if (!is_ora_large_column(column)) continue;
    tk_wlog(1, u"GOT LOB FIELD '%s'", column.name);
    // Record and schema positions are taken as equal, so this constructor needs records whose
    // fields stand in schema order.
    columns_.push_back({static_cast<int>(i), static_cast<int>(i), column.vartype, column.name});
  }
  allocate();
}

ora_lob_insert::ora_lob_insert(const std::u16string& table, const std::vector<ora_lob_column>& columns)
    : table_(table), columns_(columns) {
  tk_log(1, "ora_lob_insert::ctor");
  allocate();
}

// Keeps defines_ and locators_ parallel to columns_: index i means the same column in all three.
// Their sizes do not change afterwards, so the element addresses handed to OCI in insert stay
// valid.
void ora_lob_insert::allocate() {
  ora_engine& e = engine();
  defines_.assign(columns_.size(), nullptr);
  locators_.reserve(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    OCILobLocator* locator = nullptr;
    e.check_err(e.oci().OCIDescriptorAlloc(e.env(), reinterpret_cast<void**>(&locator), OCI_DTYPE_LOB, 0, nullptr));
    locators_.push_back(locator);
  }
  tk_log(1, "ora_lob_insert::ctor - at the END");
}

ora_lob_insert::~ora_lob_insert() {
  tk_log(1, "ora_lob_insert::~ora_lob_insert");
  // The locators came from the engine's environment and can be freed only through an engine that
  // still exists.
  if (ora_engine::exists()) {
    for (OCILobLocator* locator : locators_) ora_engine::instance()->oci().OCIDescriptorFree(locator, OCI_DTYPE_LOB);
  }
  tk_log(1, "~ora_lob_insert - Step #1");
}

// Fetches the locators of the row just inserted, writes each object through its locator, and
// commits.
void ora_lob_insert::insert(const std::u16string& rowid, const udb_record& record) {
  tk_wlog(1, u"ora_lob_insert::insert(%s)", rowid);
  tk_log(1, "ld.size()=%d", static_cast<int>(columns_.size()));
  if (columns_.empty()) {
    tk_log(2, "Record has no LOBs - skip it");
    return;
  }
  std::u16string sql = u"SELECT ";
  for (std::size_t i = 0; i < columns_.size(); ++i) sql += (i ? u", " : u"") + quote_ora_name(columns_[i].name);
  // Oracle lets a large object be written only while its row is locked, hence FOR UPDATE.
  sql += u" FROM " + quote_ora_name(table_) + u" WHERE ROWID=" + ora_engine::sql_literal(rowid) + u" FOR UPDATE";
  tk_wlog(3, u"Run SQL query: %s\n", sql);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  ora_stmt stmt;
  e.check_err(stmt.prepare(sql));
  sb2 indicator = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // Define positions start at 1, so column index 0 is position 1. What is fetched is the
    // locator, not the content.
    e.check_err(f.OCIDefineByPos(stmt.get(), &defines_[i], e.err(), static_cast<ub4>(i + 1), &locators_[i], -1,
                                 columns_[i].vartype == VT_BSTR ? SQLT_CLOB : SQLT_BLOB, &indicator, nullptr, nullptr,
                                 OCI_DEFAULT));
  }
  // One iteration fetches the row during execution, so the locators are usable on return.
  // OCI_DEFAULT does not commit: a commit here would release the lock before the writes.
  const sword status = f.OCIStmtExecute(e.svc(), stmt.get(), e.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT);
  e.check_err(status);
  if (status == OCI_NO_DATA) {
    throw tk_exception(tk_wformat(u"The row of table '%s' whose large objects were to be written was not found.",
                                  tk_shown_name(table_)),
                       0);
  }
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // The same test chose the CLOB or BLOB type in the define, and the two must agree.
    if (columns_[i].vartype == VT_BSTR) write_clob(i, record);
    else write_blob(i, record);
  }
  // The row itself was committed by its INSERT; its large objects are committed here.
  commit();
  tk_log(1, "ora_insert::insert - at the END");
}

void ora_lob_insert::write_blob(std::size_t i, const udb_record& record) {
  tk_log(1, "ora_lob_insert::write_blob");
  const udb_field& field = *record[static_cast<std::size_t>(columns_[i].record_position)];
  const VARTYPE kind = field.get_type();
  // An empty or NULL field passes and ends as a zero-size value below; text or a number is refused
  // rather than stored as bytes.
  if (kind != VT_EMPTY && kind != VT_NULL && kind != ole_variant::byte_array) {
    throw tk_exception(tk_wformat(u"Column '%s' of table '%s' takes binary data only.", tk_shown_name(columns_[i].name),
                                  tk_shown_name(table_)),
                       0);
  }
  const unsigned char* data = nullptr;
  const std::size_t size = field.get_bytes(data);
  // Nothing is written, so the column keeps the EMPTY_BLOB() placeholder from the INSERT.
  if (size == 0) {
    tk_log(1, "Got empty BLOB - skip it");
    return;
  }
  tk_log(1, "BLOB size=%d", static_cast<int>(size));
  ora_engine& e = engine();
  ub4 amount = static_cast<ub4>(size);
  // Offsets in a large object start at 1, so this writes from the first byte, in one piece.
  e.check_err(e.oci().OCILobWrite(e.svc(), e.err(), locators_[i], &amount, 1, const_cast<unsigned char*>(data),
                                  static_cast<ub4>(size), OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT));
  tk_log(1, "ora_lob_insert::write_blob - at the end");
}

void ora_lob_insert::write_clob(std::size_t i, const udb_record& record) {
  tk_log(1, "ora_lob_insert::write_clob");
  const udb_field& field = *record[static_cast<std::size_t>(columns_[i].record_position)];
  // UTF-16, as the environment's character set is: the amount counts UTF-16 units, the buffer length bytes.
  std::u16string text = field.get_type() == VT_NULL ? std::u16string() : field.to_wstring();
  if (text.empty()) {
    tk_log(1, "Got empty CLOB - skip it");
    return;
  }
  tk_log(1, "CLOB size=%d", static_cast<int>(text.size()));
  ora_engine& e = engine();
  ub4 amount = static_cast<ub4>(text.size());
  // For the text abc the amount is 3 and the buffer length 6.
  e.check_err(e.oci().OCILobWrite(e.svc(), e.err(), locators_[i], &amount, 1, text.data(), oci_bytes(text), OCI_ONE_PIECE,
                                  nullptr, nullptr, 0, SQLCS_IMPLICIT));
  tk_log(1, "Step #2");
}

// ---- ora_field_finder ----

ora_field_finder::ora_field_finder(const udb_record& record, bool upper_names)
    : upper_names_(upper_names), validator_(record) {
  tk_log(1, "ora_field_finder::ctor");
  tk_log(1, "ora_field_finder::intialize");
  // Fields are taken in record order, and each final name is registered before the next is judged,
  // so an earlier field can influence how a later one is renamed.
  for (const udb_field* field : record) {
    std::u16string name = upper_names_ ? tk_wstring(field->name).to_upper() : field->name;
    if (!validator_.is_acceptable(name)) name = validator_.get_safe_name(name);
    // As the table builder: a renamed field becomes an existing name, and every final name a restricted one.
    if (name != field->name) validator_.add_existing_name(name);
    validator_.restricted_names.push_back(name);
    // Exactly one name is added per field, which makes an index in names_ also the field's
    // position in the record.
    names_.push_back(std::move(name));
  }
}

// Compares exactly, case included, and returns the first match, or -1, which append_record turns
// into an error.
int ora_field_finder::get_field_idx(const std::u16string& name) const {
  tk_log(1, "ora_field_finder::get_field_idx");
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}
