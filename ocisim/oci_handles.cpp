// ocisim's handles, descriptors and error records: OCIEnvNlsCreate, OCIHandleAlloc/Free,
// OCIDescriptorAlloc/Free and OCIErrorGet, and the UTF-16 text helpers the other OCI files use.
#include "oci_handles.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ocisim {
namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<const void*, oci_object*>& registry() {
  static auto* objects = new std::unordered_map<const void*, oci_object*>();  // lives past static destruction
  return *objects;
}

// Changes at every object that leaves the registry: a lookup remembered at the same generation is still live.
std::atomic<std::uint64_t> registry_generation{0};

// The last objects each thread looked up: a client's row loop calls with the same few handles again and
// again, and a real client pays nothing to reach its handles.
struct remembered_lookup {
  const void* pointer = nullptr;
  oci_object* object = nullptr;
  std::uint64_t generation = 0;
};
thread_local remembered_lookup remembered[16];

void unregister(oci_object* object) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  registry().erase(object);
  registry_generation.fetch_add(1, std::memory_order_release);
}

// Whether NLS_LANG, when set, has the client's form language_territory.charset (each part optional). The
// client also refuses names it does not know; only the form is checked here.
bool nls_lang_readable() {
  const char* value = std::getenv("NLS_LANG");
  if (value == nullptr) return true;
  int part = 0;  // 0 language, 1 territory, 2 character set
  for (const char* c = value; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (*c == '_' && part == 0) {
      part = 1;
    } else if (*c == '.' && part < 2) {
      part = 2;
    } else if (std::isalpha(u) || (part == 2 && std::isdigit(u)) || (part < 2 && (*c == ' ' || *c == '-'))) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void give_user_memory(oci_object* object, size_t xtramem_sz, void** usrmempp) {
  if (xtramem_sz > 0) object->user_memory.assign(xtramem_sz, 0);
  if (usrmempp != nullptr) *usrmempp = xtramem_sz > 0 ? object->user_memory.data() : nullptr;
}

}  // namespace

void register_object(oci_object* object) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  registry()[object] = object;
}

oci_object* lookup_object(const void* pointer) {
  if (pointer == nullptr) return nullptr;
  remembered_lookup& slot = remembered[(reinterpret_cast<std::uintptr_t>(pointer) >> 4) & 15];
  if (slot.pointer == pointer && slot.generation == registry_generation.load(std::memory_order_acquire)) {
    return slot.object;
  }
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto found = registry().find(pointer);
  if (found == registry().end()) return nullptr;
  // Only a live object is remembered: one registered later at this address must still be found.
  slot = remembered_lookup{pointer, found->second, registry_generation.load(std::memory_order_relaxed)};
  return found->second;
}

void wipe(std::string& secret) {
  // A password does not linger in freed memory.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

session_handle::~session_handle() { wipe(password); }

stmt_handle::~stmt_handle() { close_cursor(); }

void stmt_handle::close_cursor() {
  cur.reset();
  svc.reset();
  executed = false;
  is_query = false;
  at_end = false;
  failed = false;
  row_count = 0;
  columns.clear();
  for (param_descriptor* p : params) {
    unregister(p);
    delete p;
  }
  params.clear();
}

void destroy_object(oci_object* object) {
  if (object->kind == OCI_HTYPE_ENV) {
    // Freeing the environment frees every handle and descriptor made from it; statements first, so that
    // their defines and parameters go with them.
    std::vector<oci_object*> children;
    {
      std::lock_guard<std::mutex> lock(registry_mutex());
      for (auto& [pointer, child] : registry())
        if (child != object && child->env == object && child->kind != OCI_HTYPE_DEFINE && child->kind != OCI_HTYPE_BIND &&
            child->kind != OCI_DTYPE_PARAM)
          children.push_back(child);
    }
    std::stable_partition(children.begin(), children.end(),
                          [](oci_object* c) { return c->kind == OCI_HTYPE_STMT; });
    for (oci_object* child : children) destroy_object(child);
  } else if (object->kind == OCI_HTYPE_STMT) {
    auto* stmt = static_cast<stmt_handle*>(object);
    for (auto& [position, define] : stmt->defines) {
      unregister(define);
      delete define;
    }
    stmt->defines.clear();
    drop_binds(stmt);
    stmt->close_cursor();
  } else if (object->kind == OCI_HTYPE_DEFINE) {
    auto* define = static_cast<define_handle*>(object);
    define->stmt->defines.erase(define->position);
  } else if (object->kind == OCI_DTYPE_PARAM) {
    auto* param = static_cast<param_descriptor*>(object);
    auto& list = param->stmt->params;
    list.erase(std::remove(list.begin(), list.end(), param), list.end());
  } else if (object->kind == OCI_HTYPE_SERVER) {
    static_cast<server_handle*>(object)->svc.reset();
  }
  unregister(object);
  delete object;
}

std::string ora_message(int code, const char* text) {
  char head[16];
  std::snprintf(head, sizeof head, "ORA-%05d: ", code);
  return std::string(head) + text;
}

sword fail(error_record& record, int code, const std::string& message_utf8) {
  record.code = code;
  // The client's message text ends with a line feed.
  record.message = utf8_to_utf16(message_utf8 + "\n");
  record.present = true;
  return OCI_ERROR;
}

sword fail(error_record& record, const sim_error& error) { return fail(record, error.ora_code, error.message); }

sword warn(error_record& record, int code, const std::string& message_utf8) {
  fail(record, code, message_utf8);
  return OCI_SUCCESS_WITH_INFO;
}

std::u16string utf8_to_utf16(const std::string& text) {
  std::u16string out;
  utf8_to_utf16(text, out);
  return out;
}

void utf8_to_utf16(std::string_view text, std::u16string& out) {
  // No sequence gives more UTF-16 units than it has bytes: written in place, then cut to what was written.
  out.resize(text.size());
  char16_t* const first = out.data();
  char16_t* p = first;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {  // a run of ASCII, one unit a byte
      *p++ = s[i++];
      continue;
    }
    char32_t c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    if (ok && len > 1) {
      c &= (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) { ok = false; break; }
        c = (c << 6) | (s[i + k] & 0x3F);
      }
      static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    }
    if (!ok) {
      *p++ = u'\uFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      *p++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *p++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *p++ = static_cast<char16_t>(c);
    }
    i += len;
  }
  out.resize(static_cast<std::size_t>(p - first));
}

std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string utf16_bytes_to_utf8(const void* bytes, std::size_t byte_length) {
  if (bytes == nullptr) return std::string();
  std::u16string units(byte_length / 2, u'\0');
  std::memcpy(units.data(), bytes, units.size() * 2);  // the caller's buffer need not be aligned
  return utf16_to_utf8(units);
}

}  // namespace ocisim

using namespace ocisim;

extern "C" {

sword OCIEnvNlsCreate(OCIEnv** envhpp, ub4 mode, void* ctxp, void* (*malocfp)(void*, size_t),
                      void* (*ralocfp)(void*, void*, size_t), void (*mfreefp)(void*, void*), size_t xtramem_sz,
                      void** usrmempp, ub2 charset, ub2 ncharset) {
  (void)mode;
  (void)ctxp;
  (void)malocfp;
  (void)ralocfp;
  (void)mfreefp;
  if (envhpp == nullptr) return OCI_INVALID_HANDLE;
  *envhpp = nullptr;
  // Only the UTF-16 environment is emulated: every text the programs exchange is UTF-16.
  if (charset != OCI_UTF16ID || ncharset != OCI_UTF16ID) return OCI_ERROR;
  auto* env = new env_handle();
  give_user_memory(env, xtramem_sz, usrmempp);
  register_object(env);
  *envhpp = reinterpret_cast<OCIEnv*>(env);
  // As the client does, an unreadable NLS_LANG fails the environment; the handle is still given so that
  // OCIErrorGet can read the reason from it, and the caller frees it.
  if (!nls_lang_readable())
    return fail(env->error, 12705,
                ora_message(12705, "Cannot access NLS data files or invalid environment specified"));
  return OCI_SUCCESS;
}

sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, size_t xtramem_sz, void** usrmempp) {
  auto* env = lookup<env_handle>(parenth, OCI_HTYPE_ENV);
  if (env == nullptr || hndlpp == nullptr) return OCI_INVALID_HANDLE;
  oci_object* object = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: object = new error_handle(type, env); break;
    case OCI_HTYPE_SVCCTX: object = new svcctx_handle(type, env); break;
    case OCI_HTYPE_STMT: object = new stmt_handle(type, env); break;
    case OCI_HTYPE_SERVER: object = new server_handle(type, env); break;
    case OCI_HTYPE_SESSION: object = new session_handle(type, env); break;
    default: return OCI_INVALID_HANDLE;  // define and bind handles come from OCIDefineByPos/OCIBindByName
  }
  give_user_memory(object, xtramem_sz, usrmempp);
  register_object(object);
  *hndlpp = object;
  return OCI_SUCCESS;
}

sword OCIHandleFree(void* hndlp, ub4 type) {
  oci_object* object = lookup_object(hndlp);
  if (object == nullptr || object->kind != type || type >= OCI_DTYPE_LOB) return OCI_INVALID_HANDLE;
  destroy_object(object);
  return OCI_SUCCESS;
}

sword OCIDescriptorAlloc(const void* parenth, void** descpp, ub4 type, size_t xtramem_sz, void** usrmempp) {
  auto* env = lookup<env_handle>(parenth, OCI_HTYPE_ENV);
  if (env == nullptr || descpp == nullptr) return OCI_INVALID_HANDLE;
  oci_object* object = nullptr;
  switch (type) {
    case OCI_DTYPE_LOB: object = new lob_locator(type, env); break;
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ: object = new datetime_descriptor(type, env); break;
    case OCI_DTYPE_INTERVAL_YM:
    case OCI_DTYPE_INTERVAL_DS: object = new interval_descriptor(type, env); break;
    default: return OCI_INVALID_HANDLE;
  }
  give_user_memory(object, xtramem_sz, usrmempp);
  register_object(object);
  *descpp = object;
  return OCI_SUCCESS;
}

sword OCIDescriptorFree(void* descp, ub4 type) {
  oci_object* object = lookup_object(descp);
  if (object == nullptr || object->kind != type || type < OCI_DTYPE_LOB) return OCI_INVALID_HANDLE;
  destroy_object(object);
  return OCI_SUCCESS;
}

sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp, ub4 bufsiz, ub4 type) {
  (void)sqlstate;
  error_record* record = nullptr;
  if (type == OCI_HTYPE_ERROR) {
    if (auto* err = lookup<error_handle>(hndlp, OCI_HTYPE_ERROR)) record = &err->record;
  } else if (type == OCI_HTYPE_ENV) {
    if (auto* env = lookup<env_handle>(hndlp, OCI_HTYPE_ENV)) record = &env->error;
  }
  if (record == nullptr) return OCI_INVALID_HANDLE;
  if (recordno != 1 || !record->present) return OCI_NO_DATA;
  if (errcodep != nullptr) *errcodep = record->code;
  if (bufp != nullptr && bufsiz >= 2) {
    // Cut to the buffer with room for the terminator, never between the two halves of a surrogate pair.
    std::size_t units = std::min<std::size_t>(record->message.size(), bufsiz / 2 - 1);
    if (units > 0 && units < record->message.size()) {
      char16_t last = record->message[units - 1];
      if (last >= 0xD800 && last <= 0xDBFF) --units;
    }
    std::memcpy(bufp, record->message.data(), units * 2);
    std::memset(bufp + units * 2, 0, 2);
  }
  return OCI_SUCCESS;
}

}  // extern "C"
