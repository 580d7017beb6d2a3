// ocisim's connection calls: OCIServerAttach/Detach with the connect-text rules, OCISessionBegin/End with the
// service's users, OCILogon/OCILogoff.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "oci_handles.h"

namespace ocisim {
namespace {

// A service name becomes a file name: only the characters Oracle allows in one, so no connect text can
// reach a file outside the service folder.
bool valid_service_name(const std::string& name) {
  // The leading-dot test also shuts out "." and "..", while dots further in stay allowed, as in
  // "SALES.WORLD". An empty name fails here, so resolve relies on this check when a connect text
  // has no service part.
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-' || c == '$' || c == '#';
    if (!ok) return false;
  }
  return true;
}

// Changes ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// through as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Read again at each call, so a changed OCISIM_PORT counts from the next attach. Unset or empty
// means 1521.
int listener_port() {
  const char* text = std::getenv("OCISIM_PORT");
  if (text == nullptr || *text == '\0') return 1521;
  return std::atoi(text);
}

// Opens the service, trying the name as written and then in upper case (service names ignore case).
std::shared_ptr<service> open_service(const std::string& name) {
  try {
    return std::shared_ptr<service>(service::open(name));
  } catch (const sim_error& e) {
    // Only "service not known" earns a second try: "orcl" is tried again as "ORCL". Other errors
    // pass straight on, and so does a name already in upper case, whose retry would repeat the
    // same lookup.
    if (e.ora_code != 12514 || upper(name) == name) throw;
  }
  return std::shared_ptr<service>(service::open(upper(name)));
}

// The same missing service is reported in two ways: unresolved for a bare name, unknown_service
// for a text that also names a host.
const sim_error unresolved{12154, ora_message(12154, "TNS:could not resolve the connect identifier specified")};
const sim_error unknown_service{
    12514, ora_message(12514, "TNS:listener does not currently know of service requested in connect descriptor")};

// Resolves a connect text: "//host:port/SERVICE" (the slashes and the port optional) or a bare service name.
std::shared_ptr<service> resolve(const std::string& text) {
  if (text.empty())
    throw sim_error{12162, ora_message(12162, "TNS:net service name is incorrectly specified")};
  bool easy = text.rfind("//", 0) == 0 || text.find_first_of(":/") != std::string::npos;
  if (!easy) {
    if (!valid_service_name(text)) throw unresolved;
    try {
      return open_service(text);
    } catch (const sim_error& e) {
      if (e.ora_code == 12514) throw unresolved;  // a bare name that names no service is an unknown alias
      throw;
    }
  }
  // Traced for "//localhost:1521/ORCL": rest is "localhost:1521/ORCL", address "localhost:1521",
  // service_name "ORCL". Without a slash the whole rest is the address and service_name stays
  // empty, which ends in 12514 below.
  std::string rest = text.rfind("//", 0) == 0 ? text.substr(2) : text;
  std::size_t slash = rest.find('/');
  std::string address = rest.substr(0, slash);
  std::string service_name = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  std::size_t colon = address.find(':');
  std::string host = address.substr(0, colon);
  std::string port = colon == std::string::npos ? std::string("1521") : address.substr(colon + 1);
  // Host, port and service are checked in that order, so the first wrong part decides the error.
  // An empty host, as in "/ORCL", is refused here too.
  if (upper(host) != "LOCALHOST" && host != "127.0.0.1")
    throw sim_error{12545, ora_message(12545, "Connect failed because target host or object does not exist")};
  // The limit of five digits keeps atoi within an int. The comparison is by number, so "01521"
  // matches 1521.
  bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::atoi(port.c_str()) != listener_port())
    throw sim_error{12541, ora_message(12541, "TNS:no listener")};
  if (!valid_service_name(service_name)) throw unknown_service;
  return open_service(service_name);
}

// Holding a service is what being attached means; there is no separate flag to keep in step with
// svc.
bool attached(const server_handle* server) { return server != nullptr && server->svc != nullptr; }

// OCISIM_LOGON_DELAY_MS makes every logon take that long, as a distant server's does, so that what a program
// shows while it waits can be seen and tested; read at each logon, anything but a count of milliseconds is 0.
void logon_delay() {
  const char* text = std::getenv("OCISIM_LOGON_DELAY_MS");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  // strtol leaves end at the first character it did not read, so "250" waits 250 ms, while "250ms"
  // stops at the "m" and does not wait.
  if (*end != '\0' || ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Gives the service only while the server is attached and the session is active on that same
// server; a context pointed at another server gets null. The returned pointer shares ownership, so
// the service outlives a detach for as long as the caller holds it.
std::shared_ptr<service> connected_service(svcctx_handle* svc) {
  auto* server = lookup<server_handle>(svc->server, OCI_HTYPE_SERVER);
  auto* session = lookup<session_handle>(svc->session, OCI_HTYPE_SESSION);
  if (!attached(server) || session == nullptr || !session->active || session->server != server) return nullptr;
  return server->svc;
}

}  // namespace ocisim

using namespace ocisim;

namespace {

// Resolves the text and ties the service to the server handle. A sim_error becomes a status and a
// filled record here, so that it does not leave through the C entry points.
sword attach(server_handle* server, error_handle* err, const std::string& text) {
  if (attached(server)) return fail(err->record, 24309, ora_message(24309, "already connected to a server"));
  try {
    std::shared_ptr<service> svc = resolve(text);
    if (auto fault = svc->fault("attach", text, 0)) return fail(err->record, *fault);
    // Set only after resolving and the fault check have passed, so a failed attach leaves the
    // handle detached and ready for another try. begin uses connect_text again for its own fault
    // check.
    server->svc = std::move(svc);
    server->connect_text = text;
    return OCI_SUCCESS;
  } catch (const sim_error& e) {
    return fail(err->record, e);
  }
}

// Checks that need no service come before the delay, so a missing attach or an empty password is
// refused at once. Session and context change only after every check has passed.
sword begin(svcctx_handle* svc, error_handle* err, session_handle* session, ub4 credt) {
  auto* server = lookup<server_handle>(svc->server, OCI_HTYPE_SERVER);
  if (!attached(server))
    return fail(err->record, 24327, ora_message(24327, "need explicit attach before authenticating a user"));
  // Only a session active on this very server is refused; one active on another server goes on and
  // is bound to this one.
  if (session->active && session->server == server)
    return fail(err->record, 24313, ora_message(24313, "user already authenticated"));
  if (credt != OCI_CRED_RDBMS || session->user.empty())
    return fail(err->record, 1017, ora_message(1017, "invalid username/password; logon denied"));
  if (session->password.empty())
    return fail(err->record, 1005, ora_message(1005, "null password given; logon denied"));
  // Waits before the password is checked, so refused logons take as long as accepted ones.
  logon_delay();
  try {
    int refused = server->svc->authenticate(session->user, session->password);
    if (refused == 28000) return fail(err->record, 28000, ora_message(28000, "the account is locked"));
    if (refused != 0) return fail(err->record, 1017, ora_message(1017, "invalid username/password; logon denied"));
    // Reached only with accepted credentials: a wrong password reports 1017 even when a logon
    // fault is set.
    if (auto fault = server->svc->fault("logon", server->connect_text, 0)) return fail(err->record, *fault);
  } catch (const sim_error& e) {
    return fail(err->record, e);
  }
  session->active = true;
  // connected_service compares this pointer with the context's server, so it must be the server
  // that authenticated the user.
  session->server = server;
  session->nls = territory_numeric_chars();
  svc->session = session;
  return OCI_SUCCESS;
}

// Gives up this handle's share of the service. Sessions are not touched; connected_service returns
// null for them because attached is now false.
void detach(server_handle* server) {
  server->svc.reset();
  server->connect_text.clear();
}

}  // namespace

extern "C" {

sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len, ub4 mode) {
  auto* server = lookup<server_handle>(srvhp, OCI_HTYPE_SERVER);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (server == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)mode;
  // The length counts bytes of UTF-16, not characters. Zero or a negative length gives an empty
  // text, which resolve refuses with 12162.
  std::string text = dblink_len > 0 ? utf16_bytes_to_utf8(dblink, static_cast<std::size_t>(dblink_len)) : "";
  return attach(server, err, text);
}

sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4 mode) {
  auto* server = lookup<server_handle>(srvhp, OCI_HTYPE_SERVER);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (server == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)mode;
  if (!attached(server)) return fail(err->record, 24324, ora_message(24324, "service handle not initialized"));
  detach(server);
  return OCI_SUCCESS;
}

sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4 mode) {
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  auto* session = lookup<session_handle>(usrhp, OCI_HTYPE_SESSION);
  if (svc == nullptr || err == nullptr || session == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)mode;
  return begin(svc, err, session, credt);
}

sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode) {
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (svc == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)mode;
  // With no session given, the service context's own session ends.
  auto* session = lookup<session_handle>(usrhp != nullptr ? static_cast<void*>(usrhp) : svc->session,
                                         OCI_HTYPE_SESSION);
  if (session == nullptr) return OCI_INVALID_HANDLE;
  // The server stays attached, so another OCISessionBegin can follow without a new attach.
  session->active = false;
  session->server = nullptr;
  return OCI_SUCCESS;
}

sword OCILogon(OCIEnv* envhp, OCIError* errhp, OCISvcCtx** svchp, const OraText* username, ub4 uname_len,
               const OraText* password, ub4 passwd_len, const OraText* dbname, ub4 dbname_len) {
  auto* env = lookup<env_handle>(envhp, OCI_HTYPE_ENV);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (env == nullptr || err == nullptr || svchp == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  auto* server = new server_handle(OCI_HTYPE_SERVER, env);
  auto* session = new session_handle(OCI_HTYPE_SESSION, env);
  auto* svc = new svcctx_handle(OCI_HTYPE_SVCCTX, env);
  // Registered before attach and begin run, because begin finds the server through lookup.
  register_object(server);
  register_object(session);
  register_object(svc);
  svc->server = server;
  // Tells OCILogoff that the three handles were made here and are its to destroy.
  svc->from_logon = true;
  session->user = utf16_bytes_to_utf8(username, uname_len);
  session->password = utf16_bytes_to_utf8(password, passwd_len);
  sword status = attach(server, err, utf16_bytes_to_utf8(dbname, dbname_len));
  if (status == OCI_SUCCESS) status = begin(svc, err, session, OCI_CRED_RDBMS);
  // On failure all three handles go and *svchp is left unwritten; the reason stays in the caller's
  // error handle.
  if (status != OCI_SUCCESS) {
    destroy_object(svc);
    destroy_object(session);
    destroy_object(server);
    return status;
  }
  *svchp = reinterpret_cast<OCISvcCtx*>(svc);
  return OCI_SUCCESS;
}

sword OCILogoff(OCISvcCtx* svchp, OCIError* errhp) {
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (svc == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  // Both are fetched before anything is destroyed, since svc holds the only pointers to them that
  // this call has.
  auto* session = lookup<session_handle>(svc->session, OCI_HTYPE_SESSION);
  auto* server = lookup<server_handle>(svc->server, OCI_HTYPE_SERVER);
  if (session != nullptr) session->active = false;
  if (server != nullptr) detach(server);
  // Handles the caller allocated separately are only logged off and detached; they remain the
  // caller's to free.
  if (svc->from_logon) {
    if (session != nullptr) destroy_object(session);
    if (server != nullptr) destroy_object(server);
    destroy_object(svc);
  }
  return OCI_SUCCESS;
}

}  // extern "C"
