// ocisim's LOB and date-time calls: OCILobRead in pieces, OCILobGetLength, OCILobCharSetForm,
// OCIDateTimeGetDate/GetTime (zones and intervals are in oci_datetime.cpp, the writing calls in oci_bind.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "oci_handles.h"

using namespace ocisim;

namespace {

sword unimplemented(error_record& record) { return fail(record, 3001, ora_message(3001, "unimplemented feature")); }
sword illegal(error_record& record) {
  return fail(record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
}

// The stored form of a locator's value (a CLOB's UTF-8, a BLOB's bytes), read in pieces: from its table through
// the session when the query left it there, else from the locator's copy. A CLOB holds only text, a BLOB only
// bytes; anything else reads as empty.
class stored_form {
 public:
  stored_form(const lob_locator& lob, service& db) : lob_(lob), db_(db) {
    const cell& v = lob.value;
    present_ = lob.is_clob ? v.type == cell::kind::text : v.type == cell::kind::blob;
  }

  std::uint64_t size() {
    if (!size_) {
      const cell& v = lob_.value;
      size_ = !present_ ? 0 : v.place ? db_.lob_size(*v.place) : lob_.is_clob ? v.text.size() : v.bytes.size();
    }
    return *size_;
  }

  std::size_t read(std::uint64_t at, unsigned char* out, std::size_t n) {
    const std::uint64_t total = size();
    if (at >= total) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, total - at));
    const cell& v = lob_.value;
    if (v.place) return db_.lob_read(*v.place, at, out, n);
    const unsigned char* data = lob_.is_clob ? reinterpret_cast<const unsigned char*>(v.text.data()) : v.bytes.data();
    std::memcpy(out, data + at, n);
    return n;
  }

 private:
  const lob_locator& lob_;
  service& db_;
  bool present_ = false;
  std::optional<std::uint64_t> size_;
};

// The UTF-8 sequence at `s` (n bytes readable, at least one) as utf8_to_utf16 decodes it: its UTF-16 units (1 or
// 2) into `units` and `count`, its length in bytes as the result. A byte that starts no valid sequence is one
// U+FFFD.
std::size_t decode(const unsigned char* s, std::size_t n, char16_t units[2], int& count) {
  char32_t c = s[0];
  const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  bool ok = len != 0 && len <= n;
  if (ok && len > 1) {
    c &= (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[k] & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (s[k] & 0x3F);
    }
    static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
  }
  if (!ok) {
    units[0] = u'\uFFFD';
    count = 1;
    return 1;
  }
  if (c >= 0x10000) {
    c -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<char16_t>(c);
    count = 1;
  }
  return len;
}

// A window of a CLOB's stored UTF-8, moved along as it is read.
class clob_window {
 public:
  explicit clob_window(stored_form& form) : form_(form), end_(form.size()) {}

  std::uint64_t end() const { return end_; }

  // The bytes from `at` on that the window holds (`held` of them), and how many of them may start a sequence:
  // all up to the value's end, else all but the last three, so that no sequence read there is cut.
  const unsigned char* bytes_at(std::uint64_t at, std::size_t& held, std::size_t& starts) {
    const std::uint64_t want = std::min<std::uint64_t>(at + 4, end_);
    if (at < buffer_at_ || want > buffer_at_ + held_) {
      if (buffer_.empty()) buffer_.resize(k_window);
      buffer_at_ = at;
      held_ = form_.read(at, buffer_.data(), buffer_.size());
      if (buffer_at_ + held_ < want) throw sim_error{22922, ora_message(22922, "nonexistent LOB value")};
    }
    held = static_cast<std::size_t>(buffer_at_ + held_ - at);
    starts = at + held >= end_ ? held : held - 3;
    return buffer_.data() + (at - buffer_at_);
  }

 private:
  static constexpr std::size_t k_window = 64 * 1024;
  stored_form& form_;
  std::uint64_t end_;
  std::vector<unsigned char> buffer_;
  std::uint64_t buffer_at_ = 0;
  std::size_t held_ = 0;
};

// A position in a CLOB: its UTF-16 unit, the byte of the stored form, and whether it lies between the halves of
// the surrogate pair whose sequence starts at that byte.
struct clob_position {
  std::uint64_t unit = 0;
  std::uint64_t byte = 0;
  bool inside_pair = false;
};

// Reads from `p` on, moving it: up to `room` units into `out` (null: only counted) and no further than unit
// `target`. A piece that more of the read follows never ends between the halves of a surrogate pair (unless it
// has room for one unit only). Returns the units read.
std::size_t clob_walk(clob_window& window, clob_position& p, unsigned char* out, std::size_t room,
                      std::uint64_t target, bool more_follows) {
  std::size_t done = 0;
  char16_t units[2];
  int count = 0;
  const auto put = [&](char16_t unit) {
    if (out != nullptr) std::memcpy(out + done * 2, &unit, 2);
    ++done;
    ++p.unit;
  };
  while (done < room && p.unit < target) {
    std::size_t held = 0, starts = 0;
    if (p.inside_pair) {
      const unsigned char* s = window.bytes_at(p.byte, held, starts);
      p.byte += decode(s, held, units, count);
      p.inside_pair = false;
      put(units[1]);
      continue;
    }
    if (p.byte >= window.end()) break;
    const unsigned char* s = window.bytes_at(p.byte, held, starts);
    std::size_t i = 0;
    bool stop = false;
    while (i < starts && done < room && p.unit < target) {
      if (s[i] < 0x80) {
        // A run of ASCII, one unit a byte: the bulk of most texts, in a loop of its own.
        const std::size_t most =
            static_cast<std::size_t>(std::min<std::uint64_t>({starts - i, room - done, target - p.unit}));
        std::size_t n = 0;
        if (out == nullptr) {
          while (n < most && s[i + n] < 0x80) ++n;
        } else {
          unsigned char* to = out + done * 2;
          for (; n < most && s[i + n] < 0x80; ++n) {
            const char16_t unit = s[i + n];
            std::memcpy(to + n * 2, &unit, 2);
          }
        }
        i += n;
        done += n;
        p.unit += n;
        continue;
      }
      const std::size_t len = decode(s + i, held - i, units, count);
      if (count == 2 && (done + 1 == room || p.unit + 1 == target)) {
        stop = true;
        if (done + 1 == room && room > 1 && more_follows) break;  // the pair starts the next piece
        put(units[0]);
        p.inside_pair = true;
        break;
      }
      put(units[0]);
      if (count == 2) put(units[1]);
      i += len;
    }
    p.byte += i;
    if (stop) break;
  }
  return done;
}

// Moves `p` forward to unit `target`; false when the CLOB ends before it.
bool clob_seek(clob_window& window, clob_position& p, std::uint64_t target) {
  clob_walk(window, p, nullptr, SIZE_MAX, target, false);
  return p.unit == target && (p.byte < window.end() || p.inside_pair);
}

// The CLOB's length in UTF-16 code units, counted once.
std::uint64_t clob_units(lob_locator& lob, stored_form& form) {
  if (!lob.units) {
    clob_window window(form);
    clob_position p = lob.mark_inside_pair ? clob_position{} : clob_position{lob.mark_unit, lob.mark_byte, false};
    clob_walk(window, p, nullptr, SIZE_MAX, UINT64_MAX, false);
    lob.units = p.unit;
  }
  return *lob.units;
}

}  // namespace

namespace ocisim {

void fill_locator(lob_locator& lob, const cell& value, bool clob, ub1 form) {
  lob.filled = true;
  lob.streaming = false;  // a new value ends any read of the old one
  lob.is_clob = clob;
  lob.form = form;
  lob.value = value;
  lob.units.reset();
  lob.mark_unit = lob.mark_byte = 0;
  lob.mark_inside_pair = false;
}

std::u16string lob_whole_text(lob_locator& lob, service& db) {
  if (lob.value.type != cell::kind::text) return std::u16string();
  return utf8_to_utf16(lob.value.place ? db.lob_value(*lob.value.place).text : lob.value.text);
}

std::vector<unsigned char> lob_whole_bytes(lob_locator& lob, service& db) {
  if (lob.value.type != cell::kind::blob) return {};
  return lob.value.place ? db.lob_value(*lob.value.place).bytes : lob.value.bytes;
}

}  // namespace ocisim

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
  if (cbfp != nullptr) return unimplemented(err->record);
  if (amtp == nullptr || bufp == nullptr || (offset == 0 && !lob->streaming)) return illegal(err->record);
  if (lob->is_clob && csid != 0 && csid != OCI_UTF16ID) return unimplemented(err->record);
  if (lob->is_clob && csfrm != lob->form) return fail(err->record, 24806, ora_message(24806, "LOB form mismatch"));
  std::shared_ptr<service> db = connected_service(svc);
  if (db == nullptr) return fail(err->record, 3114, ora_message(3114, "not connected to ORACLE"));
  // Amounts count the LOB's own units: UTF-16 code units for a CLOB, bytes for a BLOB. An amount of 0, or one
  // larger than the buffer holds, starts a streamed read: one buffer at a time, OCI_NEED_DATA while more remains.
  // As in the client, the calls that follow continue the stream from where the last piece ended; the offset and
  // amount they pass are not looked at until the stream is over. Each piece is read from the stored value as it
  // is asked for: no whole copy of the value is made.
  const std::uint64_t unit = lob->is_clob ? 2 : 1;
  if (!lob->streaming) round_trip();  // the pieces of a streamed read travel in the round trip that started it
  try {
    stored_form form(*lob, *db);
    std::optional<clob_window> window;
    clob_position at;
    if (!lob->streaming) {
      const std::uint64_t start = offset - 1;
      if (lob->is_clob) {
        window.emplace(form);
        if (lob->mark_unit <= start) at = clob_position{lob->mark_unit, lob->mark_byte, lob->mark_inside_pair};
        if (!clob_seek(*window, at, start)) {
          *amtp = 0;
          return OCI_SUCCESS;
        }
      } else if (start >= form.size()) {
        *amtp = 0;
        return OCI_SUCCESS;
      }
      if (bufl < unit) return illegal(err->record);
      lob->stream_next = start;
      lob->stream_end = *amtp == 0 ? UINT64_MAX : start + *amtp;
      lob->streaming = *amtp == 0 || *amtp > bufl / unit;
    } else if (bufl < unit) {
      return illegal(err->record);
    }
    const std::uint64_t start = lob->stream_next;
    const std::uint64_t room = std::min<std::uint64_t>(lob->stream_end - start, bufl / unit);
    bool more = false;
    if (lob->is_clob) {
      if (!window) {
        window.emplace(form);
        at = clob_position{lob->mark_unit, lob->mark_byte, lob->mark_inside_pair};
        if (at.unit != start) {  // the mark is where the last piece of this stream ended
          at = clob_position{};
          clob_seek(*window, at, start);
        }
      }
      const bool follows = start + room < lob->stream_end;
      const std::size_t got = clob_walk(*window, at, static_cast<unsigned char*>(bufp), static_cast<std::size_t>(room),
                                        UINT64_MAX, follows);
      lob->mark_unit = at.unit;
      lob->mark_byte = at.byte;
      lob->mark_inside_pair = at.inside_pair;
      *amtp = static_cast<ub4>(got);
      lob->stream_next = start + got;
      more = lob->stream_next < lob->stream_end && (at.byte < window->end() || at.inside_pair);
    } else {
      const std::uint64_t size = form.size();
      const std::size_t wanted = start >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(room, size - start));
      std::size_t got = 0;
      while (got < wanted) {
        const std::size_t n = form.read(start + got, static_cast<unsigned char*>(bufp) + got, wanted - got);
        if (n == 0) break;
        got += n;
      }
      *amtp = static_cast<ub4>(got);
      lob->stream_next = start + got;
      more = lob->stream_next < std::min<std::uint64_t>(lob->stream_end, form.size());
    }
    if (lob->streaming && more) return OCI_NEED_DATA;
    lob->streaming = false;
    return OCI_SUCCESS;
  } catch (const sim_error& e) {
    lob->streaming = false;
    return fail(err->record, e);
  }
}

sword OCILobGetLength(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* lenp) {
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  auto* lob = lookup<lob_locator>(locp, OCI_DTYPE_LOB);
  if (svc == nullptr || err == nullptr || lob == nullptr || lenp == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  if (!lob->filled) return fail(err->record, 22275, ora_message(22275, "invalid LOB locator specified"));
  std::shared_ptr<service> db = connected_service(svc);
  if (db == nullptr) return fail(err->record, 3114, ora_message(3114, "not connected to ORACLE"));
  round_trip();
  // A CLOB's characters are UTF-16 code units here, as the amounts of its reads.
  try {
    stored_form form(*lob, *db);
    *lenp = static_cast<ub4>(lob->is_clob ? clob_units(*lob, form) : form.size());
  } catch (const sim_error& e) {
    return fail(err->record, e);
  }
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
