// Our OCI declarations held against the public OCI documentation (the Oracle Call Interface Programmer's
// Guide and the client's oci.h / ocidfn.h), at compile time: a later edit of oci.h that drifts from the real
// client does not build. At run time, the client stand-in exports every function declared.
#include "platform/oci.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/shared_library.h"

namespace {

// The client's scalar types on a 64-bit Linux client: their widths and signs.
template <class T, std::size_t bytes, bool is_signed>
constexpr bool scalar = sizeof(T) == bytes && std::is_integral_v<T> && std::is_signed_v<T> == is_signed;
static_assert(scalar<ub1, 1, false> && scalar<sb1, 1, true>);
static_assert(scalar<ub2, 2, false> && scalar<sb2, 2, true>);
static_assert(scalar<ub4, 4, false> && scalar<sb4, 4, true>);
static_assert(scalar<sword, 4, true> && scalar<OraText, 1, false>);

// Each constant's documented value.
#define KESTROVA_DOCUMENTED(name, value) static_assert(name == (value), #name " differs from the OCI documentation");

// Return codes.
KESTROVA_DOCUMENTED(OCI_SUCCESS, 0)
KESTROVA_DOCUMENTED(OCI_SUCCESS_WITH_INFO, 1)
KESTROVA_DOCUMENTED(OCI_NEED_DATA, 99)
KESTROVA_DOCUMENTED(OCI_NO_DATA, 100)
KESTROVA_DOCUMENTED(OCI_ERROR, -1)
KESTROVA_DOCUMENTED(OCI_INVALID_HANDLE, -2)
KESTROVA_DOCUMENTED(OCI_STILL_EXECUTING, -3123)
KESTROVA_DOCUMENTED(OCI_CONTINUE, -24200)
// Modes: execution (OCIStmtExecute) and binds.
KESTROVA_DOCUMENTED(OCI_DEFAULT, 0x00)
KESTROVA_DOCUMENTED(OCI_DESCRIBE_ONLY, 0x10)
KESTROVA_DOCUMENTED(OCI_COMMIT_ON_SUCCESS, 0x20)
KESTROVA_DOCUMENTED(OCI_PARSE_ONLY, 0x100)
KESTROVA_DOCUMENTED(OCI_DATA_AT_EXEC, 0x02)
// Character set id and forms.
KESTROVA_DOCUMENTED(OCI_UTF16ID, 1000)
KESTROVA_DOCUMENTED(SQLCS_IMPLICIT, 1)
KESTROVA_DOCUMENTED(SQLCS_NCHAR, 2)
// Handle types.
KESTROVA_DOCUMENTED(OCI_HTYPE_ENV, 1)
KESTROVA_DOCUMENTED(OCI_HTYPE_ERROR, 2)
KESTROVA_DOCUMENTED(OCI_HTYPE_SVCCTX, 3)
KESTROVA_DOCUMENTED(OCI_HTYPE_STMT, 4)
KESTROVA_DOCUMENTED(OCI_HTYPE_BIND, 5)
KESTROVA_DOCUMENTED(OCI_HTYPE_DEFINE, 6)
KESTROVA_DOCUMENTED(OCI_HTYPE_DESCRIBE, 7)
KESTROVA_DOCUMENTED(OCI_HTYPE_SERVER, 8)
KESTROVA_DOCUMENTED(OCI_HTYPE_SESSION, 9)
// Descriptor types.
KESTROVA_DOCUMENTED(OCI_DTYPE_LOB, 50)
KESTROVA_DOCUMENTED(OCI_DTYPE_SNAP, 51)
KESTROVA_DOCUMENTED(OCI_DTYPE_PARAM, 53)
KESTROVA_DOCUMENTED(OCI_DTYPE_INTERVAL_YM, 62)
KESTROVA_DOCUMENTED(OCI_DTYPE_INTERVAL_DS, 63)
KESTROVA_DOCUMENTED(OCI_DTYPE_TIMESTAMP, 68)
KESTROVA_DOCUMENTED(OCI_DTYPE_TIMESTAMP_TZ, 69)
KESTROVA_DOCUMENTED(OCI_DTYPE_TIMESTAMP_LTZ, 70)
// Attributes (handle attributes and describe parameters share numbers).
KESTROVA_DOCUMENTED(OCI_ATTR_DATA_SIZE, 1)
KESTROVA_DOCUMENTED(OCI_ATTR_DATA_TYPE, 2)
KESTROVA_DOCUMENTED(OCI_ATTR_NAME, 4)
KESTROVA_DOCUMENTED(OCI_ATTR_PRECISION, 5)
KESTROVA_DOCUMENTED(OCI_ATTR_SCALE, 6)
KESTROVA_DOCUMENTED(OCI_ATTR_IS_NULL, 7)
KESTROVA_DOCUMENTED(OCI_ATTR_SERVER, 6)
KESTROVA_DOCUMENTED(OCI_ATTR_SESSION, 7)
KESTROVA_DOCUMENTED(OCI_ATTR_ROW_COUNT, 9)
KESTROVA_DOCUMENTED(OCI_ATTR_PREFETCH_ROWS, 11)
KESTROVA_DOCUMENTED(OCI_ATTR_PREFETCH_MEMORY, 13)
KESTROVA_DOCUMENTED(OCI_ATTR_PARAM_COUNT, 18)
KESTROVA_DOCUMENTED(OCI_ATTR_USERNAME, 22)
KESTROVA_DOCUMENTED(OCI_ATTR_PASSWORD, 23)
KESTROVA_DOCUMENTED(OCI_ATTR_STMT_TYPE, 24)
KESTROVA_DOCUMENTED(OCI_ATTR_CHARSET_FORM, 32)
KESTROVA_DOCUMENTED(OCI_ATTR_CHAR_USED, 285)
KESTROVA_DOCUMENTED(OCI_ATTR_CHAR_SIZE, 286)
// Statement types.
KESTROVA_DOCUMENTED(OCI_STMT_SELECT, 1)
KESTROVA_DOCUMENTED(OCI_STMT_UPDATE, 2)
KESTROVA_DOCUMENTED(OCI_STMT_DELETE, 3)
KESTROVA_DOCUMENTED(OCI_STMT_INSERT, 4)
KESTROVA_DOCUMENTED(OCI_STMT_CREATE, 5)
KESTROVA_DOCUMENTED(OCI_STMT_DROP, 6)
KESTROVA_DOCUMENTED(OCI_STMT_ALTER, 7)
// Credentials, syntax, fetch orientation, pieces.
KESTROVA_DOCUMENTED(OCI_CRED_RDBMS, 1)
KESTROVA_DOCUMENTED(OCI_CRED_EXT, 2)
KESTROVA_DOCUMENTED(OCI_NTV_SYNTAX, 1)
KESTROVA_DOCUMENTED(OCI_FETCH_NEXT, 0x02)
KESTROVA_DOCUMENTED(OCI_ONE_PIECE, 0)
KESTROVA_DOCUMENTED(OCI_FIRST_PIECE, 1)
KESTROVA_DOCUMENTED(OCI_NEXT_PIECE, 2)
KESTROVA_DOCUMENTED(OCI_LAST_PIECE, 3)
// External and internal data types (ocidfn.h).
KESTROVA_DOCUMENTED(SQLT_CHR, 1)
KESTROVA_DOCUMENTED(SQLT_NUM, 2)
KESTROVA_DOCUMENTED(SQLT_INT, 3)
KESTROVA_DOCUMENTED(SQLT_FLT, 4)
KESTROVA_DOCUMENTED(SQLT_STR, 5)
KESTROVA_DOCUMENTED(SQLT_VNU, 6)
KESTROVA_DOCUMENTED(SQLT_PDN, 7)
KESTROVA_DOCUMENTED(SQLT_LNG, 8)
KESTROVA_DOCUMENTED(SQLT_RID, 11)
KESTROVA_DOCUMENTED(SQLT_DAT, 12)
KESTROVA_DOCUMENTED(SQLT_BIN, 23)
KESTROVA_DOCUMENTED(SQLT_LBI, 24)
KESTROVA_DOCUMENTED(SQLT_AFC, 96)
KESTROVA_DOCUMENTED(SQLT_IBFLOAT, 100)
KESTROVA_DOCUMENTED(SQLT_IBDOUBLE, 101)
KESTROVA_DOCUMENTED(SQLT_RDD, 104)
KESTROVA_DOCUMENTED(SQLT_NTY, 108)
KESTROVA_DOCUMENTED(SQLT_CLOB, 112)
KESTROVA_DOCUMENTED(SQLT_BLOB, 113)
KESTROVA_DOCUMENTED(SQLT_BFILEE, 114)
KESTROVA_DOCUMENTED(SQLT_TIMESTAMP, 187)
KESTROVA_DOCUMENTED(SQLT_TIMESTAMP_TZ, 188)
KESTROVA_DOCUMENTED(SQLT_INTERVAL_YM, 189)
KESTROVA_DOCUMENTED(SQLT_INTERVAL_DS, 190)
KESTROVA_DOCUMENTED(SQLT_TIMESTAMP_LTZ, 232)
#undef KESTROVA_DOCUMENTED

// The callbacks and every function, with the documented parameter types in the documented order.
using lob_read_callback = sb4 (*)(void* ctxp, const void* bufp, ub4 len, ub1 piece);
using lob_write_callback = sb4 (*)(void* ctxp, void* bufp, ub4* lenp, ub1* piece);
using in_bind_callback = sb4 (*)(void* ictxp, OCIBind* bindp, ub4 iter, ub4 index, void** bufpp, ub4* alenp,
                                 ub1* piecep, void** indp);
using out_bind_callback = sb4 (*)(void* octxp, OCIBind* bindp, ub4 iter, ub4 index, void** bufpp, ub4** alenp,
                                  ub1* piecep, void** indp, ub2** rcodep);
static_assert(std::is_same_v<OCICallbackLobRead, lob_read_callback>);
static_assert(std::is_same_v<OCICallbackLobWrite, lob_write_callback>);
static_assert(std::is_same_v<OCICallbackInBind, in_bind_callback>);
static_assert(std::is_same_v<OCICallbackOutBind, out_bind_callback>);

#define KESTROVA_DOCUMENTED_FUNCTION(name, ...) \
  static_assert(std::is_same_v<name##_fn, sword (*)(__VA_ARGS__)>, #name " differs from the OCI documentation");

KESTROVA_DOCUMENTED_FUNCTION(OCIEnvNlsCreate, OCIEnv** envhpp, ub4 mode, void* ctxp,
                             void* (*malocfp)(void* ctxp, size_t size),
                             void* (*ralocfp)(void* ctxp, void* memptr, size_t newsize),
                             void (*mfreefp)(void* ctxp, void* memptr), size_t xtramemsz, void** usrmempp,
                             ub2 charset, ub2 ncharset)
KESTROVA_DOCUMENTED_FUNCTION(OCIHandleAlloc, const void* parenth, void** hndlpp, ub4 type, size_t xtramem_sz,
                             void** usrmempp)
KESTROVA_DOCUMENTED_FUNCTION(OCIHandleFree, void* hndlp, ub4 type)
KESTROVA_DOCUMENTED_FUNCTION(OCIDescriptorAlloc, const void* parenth, void** descpp, ub4 type, size_t xtramem_sz,
                             void** usrmempp)
KESTROVA_DOCUMENTED_FUNCTION(OCIDescriptorFree, void* descp, ub4 type)
KESTROVA_DOCUMENTED_FUNCTION(OCIServerAttach, OCIServer* srvhp, OCIError* errhp, const OraText* dblink,
                             sb4 dblink_len, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCIServerDetach, OCIServer* srvhp, OCIError* errhp, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCIAttrSet, void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size,
                             ub4 attrtype, OCIError* errhp)
KESTROVA_DOCUMENTED_FUNCTION(OCIAttrGet, const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep,
                             ub4 attrtype, OCIError* errhp)
KESTROVA_DOCUMENTED_FUNCTION(OCISessionBegin, OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt,
                             ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCISessionEnd, OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCILogon, OCIEnv* envhp, OCIError* errhp, OCISvcCtx** svchp, const OraText* username,
                             ub4 uname_len, const OraText* password, ub4 passwd_len, const OraText* dbname,
                             ub4 dbname_len)
KESTROVA_DOCUMENTED_FUNCTION(OCILogoff, OCISvcCtx* svchp, OCIError* errhp)
KESTROVA_DOCUMENTED_FUNCTION(OCIErrorGet, void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep,
                             OraText* bufp, ub4 bufsiz, ub4 type)
KESTROVA_DOCUMENTED_FUNCTION(OCIStmtPrepare, OCIStmt* stmtp, OCIError* errhp, const OraText* stmt, ub4 stmt_len,
                             ub4 language, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCIStmtExecute, OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters,
                             ub4 rowoff, const OCISnapshot* snap_in, OCISnapshot* snap_out, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCIStmtFetch, OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCIDefineByPos, OCIStmt* stmtp, OCIDefine** defnpp, OCIError* errhp, ub4 position,
                             void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCIParamGet, const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos)
KESTROVA_DOCUMENTED_FUNCTION(OCIDateTimeGetDate, void* hndl, OCIError* err, const OCIDateTime* date, sb2* yr,
                             ub1* mnth, ub1* dy)
KESTROVA_DOCUMENTED_FUNCTION(OCIDateTimeGetTime, void* hndl, OCIError* err, OCIDateTime* datetime, ub1* hr,
                             ub1* mm, ub1* ss, ub4* fsec)
KESTROVA_DOCUMENTED_FUNCTION(OCIDateTimeGetTimeZoneOffset, void* hndl, OCIError* err, const OCIDateTime* datetime,
                             sb1* hr, sb1* mm)
KESTROVA_DOCUMENTED_FUNCTION(OCIIntervalGetYearMonth, void* hndl, OCIError* err, sb4* yr, sb4* mnth,
                             const OCIInterval* interval)
KESTROVA_DOCUMENTED_FUNCTION(OCIIntervalGetDaySecond, void* hndl, OCIError* err, sb4* dy, sb4* hr, sb4* mm, sb4* ss,
                             sb4* fsec, const OCIInterval* interval)
KESTROVA_DOCUMENTED_FUNCTION(OCILobCharSetForm, OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp,
                             ub1* csfrm)
KESTROVA_DOCUMENTED_FUNCTION(OCILobGetLength, OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* lenp)
KESTROVA_DOCUMENTED_FUNCTION(OCILobRead, OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp,
                             ub4 offset, void* bufp, ub4 bufl, void* ctxp, lob_read_callback cbfp, ub2 csid,
                             ub1 csfrm)
KESTROVA_DOCUMENTED_FUNCTION(OCILobWrite, OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp,
                             ub4 offset, void* bufp, ub4 buflen, ub1 piece, void* ctxp, lob_write_callback cbfp,
                             ub2 csid, ub1 csfrm)
KESTROVA_DOCUMENTED_FUNCTION(OCIBindByName, OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp,
                             const OraText* placeholder, sb4 placeh_len, void* valuep, sb4 value_sz, ub2 dty,
                             void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCIBindDynamic, OCIBind* bindp, OCIError* errhp, void* ictxp,
                             in_bind_callback icbfp, void* octxp, out_bind_callback ocbfp)
KESTROVA_DOCUMENTED_FUNCTION(OCIBindByPos, OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, ub4 position,
                             void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep,
                             ub4 maxarr_len, ub4* curelep, ub4 mode)
KESTROVA_DOCUMENTED_FUNCTION(OCITransCommit, OCISvcCtx* svchp, OCIError* errhp, ub4 flags)
#undef KESTROVA_DOCUMENTED_FUNCTION

// The client stand-in exports every function oci.h declares (those the programs do not call as well), under
// the client's names, so that it can stand in for the real library wherever one is loaded.
TEST(oci_declarations, the_client_stand_in_exports_every_declared_function) {
  const char* path = std::getenv("KESTROVA_OCI_LIBRARY");
  ASSERT_NE(path, nullptr) << "KESTROVA_OCI_LIBRARY is not set: run through ctest";
  const shared_library client(path);
  ASSERT_TRUE(client.loaded()) << client.error();
  const char* const declared[] = {
      "OCIEnvNlsCreate", "OCIHandleAlloc", "OCIHandleFree", "OCIDescriptorAlloc", "OCIDescriptorFree",
      "OCIServerAttach", "OCIServerDetach", "OCIAttrSet", "OCIAttrGet", "OCISessionBegin", "OCISessionEnd",
      "OCILogon", "OCILogoff", "OCIErrorGet", "OCIStmtPrepare", "OCIStmtExecute", "OCIStmtFetch",
      "OCIDefineByPos", "OCIParamGet", "OCIDateTimeGetDate", "OCIDateTimeGetTime", "OCIDateTimeGetTimeZoneOffset",
      "OCIIntervalGetYearMonth", "OCIIntervalGetDaySecond", "OCILobCharSetForm", "OCILobGetLength", "OCILobRead",
      "OCILobWrite", "OCIBindByName", "OCIBindDynamic", "OCIBindByPos", "OCITransCommit",
  };
  for (const char* name : declared) EXPECT_NE(client.symbol(name), nullptr) << name;
  // A name the client does not export is not found: the look-up can fail.
  EXPECT_EQ(client.symbol("OCINoSuchFunction"), nullptr);
}

}  // namespace
