// ocisim's LOB and date-time calls: OCILobRead in pieces, OCILobGetLength, OCILobCharSetForm,
// OCIDateTimeGetDate/GetTime (zones and intervals are in oci_datetime.cpp, the writing calls in oci_bind.cpp).
#include <cstring>

#include "oci_handles.h"

using namespace ocisim;

namespace {

sword unimplemented(error_handle* err) { return fail(err->record, 3001, ora_message(3001, "unimplemented feature")); }

}  // namespace

extern "C" {

sword OCILobRead(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp, ub4 offset, void* bufp, ub4 bufl,
                 void* ctxp, OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm) {
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  auto* lob = lookup<lob_locator>(locp, OCI_DTYPE_LOB);
  if (svc == nullptr || err == nullptr || lob == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)ctxp;
  if (!lob->filled) return fail(err->record, 22275, ora_message(22275, "invalid LOB locator specified"));
  if (cbfp != nullptr) return unimplemented(err);
  if (amtp == nullptr || bufp == nullptr || (offset == 0 && !lob->streaming))
    return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
  if (lob->is_clob && csid != 0 && csid != OCI_UTF16ID) return unimplemented(err);
  if (lob->is_clob && csfrm != lob->form) return fail(err->record, 24806, ora_message(24806, "LOB form mismatch"));
  // Amounts count the LOB's own units: UTF-16 code units for a CLOB, bytes for a BLOB. An amount of 0, or one
  // larger than the buffer holds, starts a streamed read: one buffer at a time, OCI_NEED_DATA while more remains.
  // As in the client, the calls that follow continue the stream from where the last piece ended; the offset and
  // amount they pass are not looked at until the stream is over.
  std::size_t unit = lob->is_clob ? 2 : 1;
  std::size_t length = lob->is_clob ? lob->text.size() : lob->bytes.size();
  if (!lob->streaming) round_trip();  // the pieces of a streamed read travel in the round trip that started it
  if (!lob->streaming) {
    std::size_t start = offset - 1;
    if (start >= length) {
      *amtp = 0;
      return OCI_SUCCESS;
    }
    if (bufl < unit) return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
    std::size_t end = *amtp == 0 ? length : std::min<std::size_t>(length, start + *amtp);
    lob->stream_next = start;
    lob->stream_end = end;
    lob->streaming = *amtp == 0 || *amtp > bufl / unit;
  } else if (bufl < unit) {
    return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
  }
  std::size_t start = lob->stream_next;
  std::size_t wanted = std::min<std::size_t>(lob->stream_end - start, bufl / unit);
  if (lob->is_clob && wanted > 1 && start + wanted < lob->stream_end) {
    char16_t last = lob->text[start + wanted - 1];
    if (last >= 0xD800 && last <= 0xDBFF) --wanted;  // a piece never ends inside a surrogate pair
  }
  if (lob->is_clob)
    std::memcpy(bufp, lob->text.data() + start, wanted * 2);
  else
    std::memcpy(bufp, lob->bytes.data() + start, wanted);
  *amtp = static_cast<ub4>(wanted);
  lob->stream_next = start + wanted;
  if (lob->streaming && lob->stream_next < lob->stream_end) return OCI_NEED_DATA;
  lob->streaming = false;
  return OCI_SUCCESS;
}

sword OCILobGetLength(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* lenp) {
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  auto* lob = lookup<lob_locator>(locp, OCI_DTYPE_LOB);
  if (svc == nullptr || err == nullptr || lob == nullptr || lenp == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  if (!lob->filled) return fail(err->record, 22275, ora_message(22275, "invalid LOB locator specified"));
  round_trip();
  // A CLOB's characters are UTF-16 code units here, as the amounts of its reads.
  *lenp = static_cast<ub4>(lob->is_clob ? lob->text.size() : lob->bytes.size());
  return OCI_SUCCESS;
}

sword OCILobCharSetForm(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp, ub1* csfrm) {
  auto* env = lookup<env_handle>(envhp, OCI_HTYPE_ENV);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  auto* lob = lookup<lob_locator>(locp, OCI_DTYPE_LOB);
  if (env == nullptr || err == nullptr || lob == nullptr || csfrm == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  *csfrm = lob->filled && lob->is_clob ? lob->form : ub1{0};
  return OCI_SUCCESS;
}

sword OCIDateTimeGetDate(void* hndl, OCIError* err, const OCIDateTime* date, sb2* yr, ub1* mnth, ub1* dy) {
  auto* error = lookup<error_handle>(err, OCI_HTYPE_ERROR);
  auto* dt = lookup_datetime(date);
  if (!datetime_context(hndl) || error == nullptr || dt == nullptr) return OCI_INVALID_HANDLE;
  error->record = error_record{};
  if (!dt->filled) return fail(error->record, 1866, ora_message(1866, "the datetime class is invalid"));
  if (yr != nullptr) *yr = static_cast<sb2>(dt->year);
  if (mnth != nullptr) *mnth = static_cast<ub1>(dt->month);
  if (dy != nullptr) *dy = static_cast<ub1>(dt->day);
  return OCI_SUCCESS;
}

sword OCIDateTimeGetTime(void* hndl, OCIError* err, OCIDateTime* datetime, ub1* hr, ub1* mm, ub1* ss, ub4* fsec) {
  auto* error = lookup<error_handle>(err, OCI_HTYPE_ERROR);
  auto* dt = lookup_datetime(datetime);
  if (!datetime_context(hndl) || error == nullptr || dt == nullptr) return OCI_INVALID_HANDLE;
  error->record = error_record{};
  if (!dt->filled) return fail(error->record, 1866, ora_message(1866, "the datetime class is invalid"));
  if (hr != nullptr) *hr = static_cast<ub1>(dt->hour);
  if (mm != nullptr) *mm = static_cast<ub1>(dt->minute);
  if (ss != nullptr) *ss = static_cast<ub1>(dt->second);
  if (fsec != nullptr) *fsec = dt->nanos;
  return OCI_SUCCESS;
}

}  // extern "C"
