// The PostgreSQL side of the converter: its settings and the connection to the server.
#include "converter/pgs_converter_impl.h"

#include "postgres/pgs_connect_stop.h"
#include "postgres/pgs_engine.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"

// The reference pgs_session is bound to the engine that session_ owns. The class declares session_
// before it, and members are initialized in that order, so the engine exists by then; swapping the
// two declarations would dereference a pointer not yet set.
pgs_converter_impl::pgs_converter_impl(const run_settings& settings)
    : session_(std::make_unique<pgs_engine>(settings)), pgs_session(*session_) {
  tk_log(2, "pgs_converter_impl::ctor");
}

// Defaulted here and not in the header, since deleting the engine through unique_ptr needs its
// complete type.
pgs_converter_impl::~pgs_converter_impl() = default;

void pgs_converter_impl::store_pgs_settings(const std::string& new_host, const std::string& new_user,
                                            const std::string& new_password, std::int32_t new_port) {
  host = new_host;
  user = new_user;
  password = new_password;
  // A password given now replaces the one that could not be opened, so the old reason must not be
  // added to a later failure.
  password_problem.clear();
  port = new_port;
}

pgs_logon pgs_converter_impl::logon_settings() const {
  // Filled by position: the order must follow the fields of pgs_logon.
  return pgs_logon{host, user, password, port, password_problem_text()};
}

void pgs_converter_impl::connect_pgs_server() { connect_pgs_server(logon_settings()); }

void pgs_converter_impl::connect_pgs_server(const pgs_logon& settings, const std::function<bool()>& stopped) {
  tk_log(1, "pgs_converter_impl::connect_pgs_server");
  try {
    // Calling an empty std::function throws, so a missing `stopped` becomes one that answers
    // false. The object lives until the try block is left, which spans the connect.
    const pgs_connect_stop stop(stopped ? stopped : [] { return false; });
    pgs_session.connect(settings.host, settings.user, settings.password, std::string(), settings.port);
  } catch (tk_exception& e) {
    // The exception is caught by reference and rethrown with a bare throw, so callers get the same
    // object, its own type kept, with the password's problem added.
    if (!settings.password_problem_text.empty()) e.add_context(settings.password_problem_text);
    throw;
  }
}

std::string pgs_converter_impl::password_problem_text() const {
  if (password_problem.empty()) return std::string();
  if (host.empty()) {
    return "The stored password of the local PostgreSQL server could not be opened: " + password_problem;
  }
  return tk_format("The stored password of the PostgreSQL server %s could not be opened: %s", host, password_problem);
}
