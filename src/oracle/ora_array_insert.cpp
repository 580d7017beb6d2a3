// The batch inserter: array binds of up to 200 rows, one execution, then the large objects by returned ROWID.
#include "oracle/ora_array_insert.h"

#include "model/ole_date.h"
#include "oracle/ora_database.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_literals.h"
#include "oracle/ora_table.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr ub4 rowid_bytes = 64;
constexpr ub4 long_chars = 4000;

ora_engine& engine() { return *ora_engine::instance(); }

// UTF-16 units an element of the column needs, its terminator included.
ub4 element_chars(const t_ftd& column) {
  switch (column.vartype) {
    case VT_BSTR: return static_cast<ub4>((column.size > 0 && column.size <= ora_max_inline_size ? column.size : long_chars) + 1);
    case VT_BLOB: return static_cast<ub4>(2 * (column.size > 0 ? column.size : ora_max_inline_size) + 1);
    case VT_DATE: return 32;
    default: return 64;
  }
}

// The bound text of a value: dates in the one format the statement converts, bytes as hex digits.
std::u16string bound_text(const udb_field& field, const t_ftd& column) {
  if (column.vartype == VT_DATE) {
    const ole_date date(field.to_wstring());
    if (!date.is_valid()) return {};
    std::u16string text = date.to_wstring(false);
    static const std::u16string zero_date = u"0000-00-00 ";
    if (text.starts_with(zero_date)) text.erase(0, zero_date.size());
    const std::size_t point = text.find(u'.');
    if (point != std::u16string::npos) text.erase(point);
    if (date.kind == ole_date::kind_date) text += u" 00:00:00";
    if (date.kind == ole_date::kind_time) text = u"0001-01-01 " + text;
    return text;
  }
  std::u16string text = field.to_wstring();
  if (column.vartype == VT_BLOB && text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.erase(0, 2);
  return text;
}

}  // namespace

ora_array_insert::ora_array_insert(ora_table& owner) : owner_(owner), records_(max_rows) {
  tk_log(2, "ora_array_insert::ctor");
  std::u16string columns, values;
  ub4 position = 0;
  for (std::size_t p = 0; p < owner.schema.size(); ++p) {
    const t_ftd& column = *owner.schema[p];
    columns += (p ? u", " : u"") + quote_ora_name(column.name);
    values += p ? u", " : u"";
    if (is_ora_large_column(column)) {
      values += column.vartype == VT_BSTR ? u"EMPTY_CLOB()" : u"EMPTY_BLOB()";
      lobs_.push_back({static_cast<int>(p), static_cast<int>(p), column.vartype, column.name});
      continue;
    }
    const std::u16string placeholder = tk_wformat(u":%d", static_cast<int>(++position));
    if (column.vartype == VT_DATE) values += u"to_date(" + placeholder + u", 'YYYY-MM-DD HH24:MI:SS')";
    else if (column.vartype == VT_BLOB) values += u"HEXTORAW(" + placeholder + u")";
    else values += placeholder;
    bind_column& bind = binds_[position];
    bind.schema_position = static_cast<int>(p);
    bind.width = element_chars(column) * sizeof(char16_t);
  }
  bind_column& rowids = binds_[++position];
  rowids.width = rowid_bytes;
  const std::u16string sql = u"INSERT INTO " + quote_ora_name(owner.name) + u" (" + columns + u") VALUES (" + values +
                             u") RETURNING ROWID INTO " + tk_wformat(u":%d", static_cast<int>(position));
  tk_wlog(2, u"ora_array_insert: %s", sql);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  e.check_err(stmt_.prepare(sql));
  for (auto& [pos, bind] : binds_) {
    bind.data.assign(static_cast<std::size_t>(max_rows) * bind.width / sizeof(char16_t), u'\0');
    bind.indicators.assign(max_rows, 0);
    bind.lengths.assign(max_rows, 0);
    if (bind.schema_position < 0) {
      e.check_err(f.OCIBindByPos(stmt_.get(), &bind.bind, e.err(), pos, nullptr, static_cast<sb4>(bind.width), SQLT_STR,
                                 nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC));
      e.check_err(f.OCIBindDynamic(bind.bind, e.err(), this, cbf_no_data, this, cbf_get_rowid));
    } else {
      e.check_err(f.OCIBindByPos(stmt_.get(), &bind.bind, e.err(), pos, bind.data.data(), static_cast<sb4>(bind.width),
                                 SQLT_STR, bind.indicators.data(), nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
    }
  }
}

ora_array_insert::~ora_array_insert() {
  tk_log(2, "ora_array_insert::dtor");
  try {
    if (buffered_ > 0) flush();
  } catch (const tk_exception& e) {
    // A destructor must not throw: the rows that failed are reported in the log.
    tk_log(3, "Rows buffered for the batch insert were not written: %s", e.message());
  }
  clear();
}

void ora_array_insert::add(const udb_record& record) {
  if (buffered_ == max_rows) flush();
  const ora_field_finder finder(record, owner_.database().b_upper_names);
  std::vector<int> positions;
  for (const t_ftd* column : owner_.schema) {
    const int index = finder.get_field_idx(column->name);
    if (index < 0) throw tk_exception("The structure of data source does not conform to the destination table.", 0);
    positions.push_back(index);
  }
  const std::size_t row = buffered_;
  for (auto& [pos, bind] : binds_) {
    if (bind.schema_position < 0) continue;
    const t_ftd& column = *owner_.schema[static_cast<std::size_t>(bind.schema_position)];
    const udb_field& field = *record[static_cast<std::size_t>(positions[static_cast<std::size_t>(bind.schema_position)])];
    const std::u16string text = field.get_type() == VT_NULL ? std::u16string() : bound_text(field, column);
    const std::size_t room = bind.width / sizeof(char16_t) - 1;
    if (text.size() > room) {
      throw tk_exception(
          tk_wformat(u"The value of column '%s' is longer than the column holds.", tk_shown_name(column.name)), 0);
    }
    char16_t* element = bind.data.data() + row * (bind.width / sizeof(char16_t));
    std::copy(text.begin(), text.end(), element);
    element[text.size()] = u'\0';
    bind.indicators[row] = text.empty() ? sb2{-1} : sb2{0};
  }
  udb_record& slot = records_[row];
  slot.clear();
  for (const udb_field* field : record) slot.add(std::make_unique<udb_field>(*field));
  ++buffered_;
}

void ora_array_insert::flush() {
  if (buffered_ == 0) return;
  tk_log(2, "ora_array_insert::flush(%d)", static_cast<int>(buffered_));
  ora_engine& e = engine();
  try {
    for (auto& [pos, bind] : binds_) {
      if (bind.schema_position < 0) bind.lengths.assign(max_rows, bind.width);
    }
    e.check_err(e.oci().OCIStmtExecute(e.svc(), stmt_.get(), e.err(), buffered_, 0, nullptr, nullptr, OCI_DEFAULT));
    lob_pass();
    // The rows and their large objects are committed together.
    e.check_err(e.oci().OCITransCommit(e.svc(), e.err(), OCI_DEFAULT));
  } catch (...) {
    buffered_ = 0;
    for (udb_record& slot : records_) slot.clear();
    throw;
  }
  owner_.record_count += static_cast<int>(buffered_);
  buffered_ = 0;
}

void ora_array_insert::lob_pass() {
  if (!lobs_.empty()) {
    const bind_column& rowids = binds_.rbegin()->second;
    for (unsigned i = 0; i < buffered_; ++i) {
      const char16_t* element = rowids.data.data() + static_cast<std::size_t>(i) * (rowids.width / sizeof(char16_t));
      const std::u16string rowid(element, rowids.lengths[i] / sizeof(char16_t));
      // The slot holds the record as given; its large objects are found by name, as append_record finds them.
      const ora_field_finder finder(records_[i], owner_.database().b_upper_names);
      std::vector<ora_lob_column> by_name = lobs_;
      for (ora_lob_column& lob : by_name) lob.record_position = finder.get_field_idx(lob.name);
      ora_lob_insert(owner_.name, by_name).insert(oci_buffer_text(rowid.data(), rowid.size()), records_[i]);
    }
  }
  for (udb_record& slot : records_) slot.clear();
}

void ora_array_insert::clear() noexcept {
  binds_.clear();
  lobs_.clear();
  records_.clear();
}

sb4 ora_array_insert::cbf_no_data(void*, OCIBind*, ub4, ub4, void** buffer, ub4* length, ub1* piece, void** indicator) {
  *buffer = nullptr;
  *length = 0;
  *indicator = nullptr;
  *piece = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

sb4 ora_array_insert::cbf_get_rowid(void* context, OCIBind*, ub4 iter, ub4, void** buffer, ub4** length, ub1* piece,
                                    void** indicator, ub2** return_code) {
  auto* self = static_cast<ora_array_insert*>(context);
  bind_column& rowids = self->binds_.rbegin()->second;
  *buffer = rowids.data.data() + static_cast<std::size_t>(iter) * (rowids.width / sizeof(char16_t));
  *length = &rowids.lengths[iter];
  *piece = OCI_ONE_PIECE;
  *indicator = nullptr;
  *return_code = nullptr;
  return OCI_CONTINUE;
}
