// ocisim's time-zone and interval calls: OCIDateTimeGetTimeZoneOffset, OCIIntervalGetYearMonth and
// OCIIntervalGetDaySecond, over the descriptors a fetch fills.
#include "oci_handles.h"

using namespace ocisim;

extern "C" {

sword OCIDateTimeGetTimeZoneOffset(void* hndl, OCIError* err, const OCIDateTime* datetime, sb1* hr, sb1* mm) {
  auto* error = lookup<error_handle>(err, OCI_HTYPE_ERROR);
  auto* dt = lookup_datetime(datetime);
  if (!datetime_context(hndl) || error == nullptr || dt == nullptr) return OCI_INVALID_HANDLE;
  error->record = error_record{};
  // A fetched NULL returns before touching the descriptor, so a value from an earlier row stays
  // filled; callers must look at the indicator first.
  if (!dt->filled) return fail(error->record, 1866, ora_message(1866, "the datetime class is invalid"));
  // A plain TIMESTAMP has no zone to give, as the client answers.
  if (dt->kind == OCI_DTYPE_TIMESTAMP) return fail(error->record, 1878, ora_message(1878, "specified field not found in datetime or interval"));
  // Both parts carry the offset's sign: -03:30 is -3 and -30.
  if (hr != nullptr) *hr = static_cast<sb1>(dt->zone_minutes / 60);
  // C++ division truncates toward zero and the remainder takes the dividend's sign, which keeps
  // both parts alike: 345 minutes gives 5 and 45.
  if (mm != nullptr) *mm = static_cast<sb1>(dt->zone_minutes % 60);
  return OCI_SUCCESS;
}

// Both parts carry the sign: a stored "-02-03" gives -2 years and -3 months. Null outputs are
// skipped, so a caller can ask for one part alone.
sword OCIIntervalGetYearMonth(void* hndl, OCIError* err, sb4* yr, sb4* mnth, const OCIInterval* interval) {
  auto* error = lookup<error_handle>(err, OCI_HTYPE_ERROR);
  // The descriptor must be of the year-to-month type; a day-to-second one is answered with
  // OCI_INVALID_HANDLE, with no error recorded.
  auto* iv = lookup<interval_descriptor>(interval, OCI_DTYPE_INTERVAL_YM);
  if (!datetime_context(hndl) || error == nullptr || iv == nullptr) return OCI_INVALID_HANDLE;
  error->record = error_record{};
  if (!iv->filled) return fail(error->record, 1867, ora_message(1867, "the interval is invalid"));
  if (yr != nullptr) *yr = iv->years;
  if (mnth != nullptr) *mnth = iv->months;
  return OCI_SUCCESS;
}

// Each field is signed: "-04 05:06:07.500000000" gives -4, -5, -6, -7 and -500000000.
sword OCIIntervalGetDaySecond(void* hndl, OCIError* err, sb4* dy, sb4* hr, sb4* mm, sb4* ss, sb4* fsec,
                              const OCIInterval* interval) {
  auto* error = lookup<error_handle>(err, OCI_HTYPE_ERROR);
  auto* iv = lookup<interval_descriptor>(interval, OCI_DTYPE_INTERVAL_DS);
  if (!datetime_context(hndl) || error == nullptr || iv == nullptr) return OCI_INVALID_HANDLE;
  error->record = error_record{};
  if (!iv->filled) return fail(error->record, 1867, ora_message(1867, "the interval is invalid"));
  if (dy != nullptr) *dy = iv->days;
  if (hr != nullptr) *hr = iv->hours;
  if (mm != nullptr) *mm = iv->minutes;
  if (ss != nullptr) *ss = iv->seconds;
  // Nanoseconds, not the digits as written: a fraction of .5 is 500000000.
  if (fsec != nullptr) *fsec = iv->nanos;
  return OCI_SUCCESS;
}

}  // extern "C"
