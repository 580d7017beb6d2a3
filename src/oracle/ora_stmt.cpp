// The statement handle wrapper.
#include "oracle/ora_stmt.h"

#include "oracle/ora_engine.h"
#include "toolkit/tk_logger.h"

ora_stmt::ora_stmt() {
  tk_log(1, "ora_stmt::ctor");
  ora_engine& engine = *ora_engine::instance();
  engine.check_err(engine.oci().OCIHandleAlloc(engine.env(), reinterpret_cast<void**>(&stmt_), OCI_HTYPE_STMT, 0,
                                               nullptr));
}

ora_stmt::~ora_stmt() {
  tk_log(1, "ora_stmt::dtor");
  if (stmt_ != nullptr && ora_engine::exists()) ora_engine::instance()->oci().OCIHandleFree(stmt_, OCI_HTYPE_STMT);
  tk_log(1, "ora_stmt::dtor - END");
}

namespace {

// Rows and memory the client may fetch ahead of the caller, so that a table arrives in round trips of many rows
// instead of one round trip per row: 10,000 rows of a narrow table make one round trip, which a distant server
// charges once instead of ten times. The memory cap keeps a table of wide rows to fewer of them.
constexpr ub4 k_prefetch_rows = 10000;
constexpr ub4 k_prefetch_memory = 4u << 20;

}  // namespace

sword ora_stmt::prepare(const std::u16string& sql) {
  ora_engine& engine = *ora_engine::instance();
  const oci_functions& f = engine.oci();
  const sword status = f.OCIStmtPrepare(stmt_, engine.err(), oci_text(sql), oci_bytes(sql), OCI_NTV_SYNTAX, OCI_DEFAULT);
  if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) return status;
  ub4 rows = k_prefetch_rows;
  ub4 memory = k_prefetch_memory;
  engine.check_err(f.OCIAttrSet(stmt_, OCI_HTYPE_STMT, &rows, sizeof rows, OCI_ATTR_PREFETCH_ROWS, engine.err()));
  engine.check_err(f.OCIAttrSet(stmt_, OCI_HTYPE_STMT, &memory, sizeof memory, OCI_ATTR_PREFETCH_MEMORY, engine.err()));
  return status;
}
