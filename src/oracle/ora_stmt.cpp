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

sword ora_stmt::prepare(const std::u16string& sql) {
  ora_engine& engine = *ora_engine::instance();
  return engine.oci().OCIStmtPrepare(stmt_, engine.err(), oci_text(sql), oci_bytes(sql), OCI_NTV_SYNTAX, OCI_DEFAULT);
}
