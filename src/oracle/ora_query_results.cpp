// The Oracle cursor: describe, column objects, defines and the row-by-row fetch.
#include "oracle/ora_query_results.h"

#include <memory>

#include "oracle/ora_engine.h"
#include "toolkit/tk_logger.h"

namespace {

ora_engine& engine() { return *ora_engine::instance(); }

struct param_release {
  const oci_functions* f;
  void operator()(OCIParam* param) const { f->OCIDescriptorFree(param, OCI_DTYPE_PARAM); }
};

}  // namespace

ora_query_results::ora_query_results(const std::u16string& name, const std::u16string& query_text)
    : udb_recordset(name, query_text) {
  tk_log(1, "ora_query_results::ctor(2)");
}

ora_query_results::ora_query_results(unsigned count, const std::u16string& select_text) : udb_recordset(u"") {
  tk_log(1, "ora_query_results::ctor(1)");
  initialize(count, select_text);
}

ora_query_results::~ora_query_results() {
  tk_log(1, "ora_query_results::dtor");
  current_row.reset();
  tk_log(1, "Step #1");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    tk_log(1, "Step #2.%d", static_cast<int>(i));
    columns[i].reset();
  }
  tk_log(1, "ora_query_results::dtor - at the END");
  statement.reset();
}

VARTYPE ora_query_results::get_refined_num_type(int& precision, int scale) {
  tk_log(1, "get_refined_num_type(prec=%d,scale=%d)", precision, scale);
  // NUMBER without precision, FLOAT(b) (scale -127, binary precision) and precisions beyond 38 carry
  // decimal digits no integer or double holds exactly: an exact decimal without declared precision.
  if (scale == -127 || precision <= 0 || precision > 38) {
    precision = 0;
    return VT_DECIMAL;
  }
  if (scale > 0) {
    if (precision == scale) ++precision;
    return VT_DECIMAL;
  }
  // A negative scale rounds to tens, hundreds...: NUMBER(4,-2) holds up to 999900, six digits.
  const int digits = precision - scale;
  tk_log(1, "Refine type mapping for int (prec=%d)", digits);
  if (digits < 3) return VT_I1;
  if (digits < 5) return VT_I2;
  if (digits < 10) return VT_I4;
  if (digits <= 18) return VT_I8;  // NUMBER(19) already holds values beyond 2^63
  if (digits > 38) {
    precision = 0;
    return VT_DECIMAL;
  }
  precision = digits;
  return VT_DECIMAL;
}

std::unique_ptr<ora_type> ora_query_results::gen_co_by_type(OCIParam* item, ub2 described_type) {
  tk_log(1, "ora_query_results::gen_co_by_type(%d)", described_type);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  switch (described_type) {
    case SQLT_CHR: case SQLT_STR: case SQLT_AFC: case SQLT_BIN: {
      ub2 data_size = 0;
      e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &data_size, nullptr, OCI_ATTR_DATA_SIZE, e.err()));
      if (described_type == SQLT_BIN) return std::make_unique<ora_binary>(item, data_size);
      ub1 char_used = 0;
      ub2 char_size = 0;
      e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &char_used, nullptr, OCI_ATTR_CHAR_USED, e.err()));
      if (char_used != 0) {
        e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &char_size, nullptr, OCI_ATTR_CHAR_SIZE, e.err()));
      }
      return std::make_unique<ora_string>(item, data_size, char_size);
    }
    case SQLT_NUM: case SQLT_INT: case SQLT_FLT: case SQLT_VNU: case SQLT_PDN:
    case SQLT_IBFLOAT: case SQLT_IBDOUBLE: {
      sb2 precision = 0;
      sb1 scale = 0;
      e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, e.err()));
      e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, e.err()));
      return std::make_unique<ora_number>(item, described_type, precision, scale);
    }
    case SQLT_LNG: case SQLT_LBI: case SQLT_RID: case SQLT_RDD: case 105:
      return std::make_unique<ora_str_repr>(item, described_type);
    case 182: case 183: case SQLT_INTERVAL_YM: case SQLT_INTERVAL_DS:
      return std::make_unique<ora_interval>(item, described_type);
    case SQLT_DAT: case 180: case 181: case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ: case 231: case SQLT_TIMESTAMP_LTZ:
      return std::make_unique<ora_date>(item, described_type);
    case SQLT_CLOB: case SQLT_BLOB:
      return std::make_unique<ora_lob>(item, described_type);
    default:
      return std::make_unique<ora_dummy>(item);
  }
}

void ora_query_results::initialize(unsigned count, const std::u16string& select_text) {
  tk_wlog(2, u"ora_query_results::initialize(%d, %s)", count, select_text);
  TK_ASSERT(!initialized);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  OCISvcCtx* service = e.svc();
  column_count = count;
  statement = std::make_unique<ora_stmt>();
  e.check_err(statement->prepare(select_text));
  // Described only, not run: executing it to describe it would run a heavy query once more on the server.
  e.check_err(f.OCIStmtExecute(service, statement->get(), e.err(), 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY));
  ub4 items = 0;
  e.check_err(f.OCIAttrGet(statement->get(), OCI_HTYPE_STMT, &items, nullptr, OCI_ATTR_PARAM_COUNT, e.err()));
  // A catalogue may list more columns than the select list returns (invisible columns); asking
  // for an item past the end would fail the whole table.
  if (column_count == 0 || column_count > items) column_count = items;
  for (ub4 position = 1; position <= column_count; ++position) {
    tk_log(1, "Processing column #%d", position);
    OCIParam* item = nullptr;
    e.check_err(
        f.OCIParamGet(statement->get(), OCI_HTYPE_STMT, e.err(), reinterpret_cast<void**>(&item), position));
    // The client allocates each parameter descriptor for the caller, who frees it; the column objects
    // copy what they need from it.
    std::unique_ptr<OCIParam, param_release> held(item, param_release{&f});
    ub2 described_type = 0;
    e.check_err(f.OCIAttrGet(item, OCI_DTYPE_PARAM, &described_type, nullptr, OCI_ATTR_DATA_TYPE, e.err()));
    columns.push_back(gen_co_by_type(item, described_type));
    add_field(columns.back()->get_ftd());
  }
  // Every column is defined, one of a type we do not read too: a fetch with a column left undefined fails.
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i]->define(statement->get(), static_cast<ub4>(i + 1));
  // The execute brings the first row (and the prefetched ones) in its own round trip, instead of a fetch
  // making another one.
  const sword status = f.OCIStmtExecute(service, statement->get(), e.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT);
  e.check_err(status);
  if (status == OCI_NO_DATA) {
    at_end = true;
  } else {
    first_row_waiting = true;
  }
  initialized = true;
}

bool ora_query_results::fetch_row() {
  if (first_row_waiting) {
    first_row_waiting = false;  // the execute fetched it
    return true;
  }
  ora_engine& e = engine();
  const sword status = e.oci().OCIStmtFetch(statement->get(), e.err(), 1, OCI_FETCH_NEXT, OCI_DEFAULT);
  e.check_err(status);
  if (status == OCI_NO_DATA) {
    at_end = true;
    return false;
  }
  return true;
}

bool ora_query_results::is_eof() {
  tk_log(1, "ora_query_results::is_eof");
  TK_ASSERT(initialized);
  if (at_end) return true;  // never fetch past the end: a real client answers ORA-01002
  fetched = true;
  return !fetch_row();
}

udb_record* ora_query_results::get_item() {
  tk_log(1, "ora_query_results::get_item");
  TK_ASSERT(initialized);
  if (at_end) return nullptr;
  if (!fetched) {
    tk_log(1, "fetch wasn't called yet");
    if (!fetch_row()) {
      tk_log(2, "status == OCI_NO_DATA!");
      return nullptr;
    }
  }
  fetched = false;
  try {
    // The record of the last row takes this row's values: no fields are made or copied per row.
    if (current_row == nullptr || !current_row->refill(columns)) {
      current_row.reset();
      current_row = std::make_unique<ora_record>(columns);
    }
  } catch (...) {
    current_row.reset();  // no half-filled row stays behind
    throw;
  }
  return current_row.get();
}

void ora_query_results::append_record(const udb_record&) {
  tk_log(1, "ora_query_results::append_record");
  TK_ASSERT(false);
}
