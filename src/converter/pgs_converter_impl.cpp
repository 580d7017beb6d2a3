// The PostgreSQL side of the converter: its settings and the connection to the server.
#include "converter/pgs_converter_impl.h"

#include "postgres/pgs_engine.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"

pgs_converter_impl::pgs_converter_impl(const run_settings& settings)
    : session_(std::make_unique<pgs_engine>(settings)), pgs_session(*session_) {
  tk_log(2, "pgs_converter_impl::ctor");
}

pgs_converter_impl::~pgs_converter_impl() = default;

void pgs_converter_impl::store_pgs_settings(const std::string& new_host, const std::string& new_user,
                                            const std::string& new_password, std::int32_t new_port) {
  host = new_host;
  user = new_user;
  password = new_password;
  password_problem.clear();
  port = new_port;
}

void pgs_converter_impl::connect_pgs_server() {
  tk_log(1, "pgs_converter_impl::connect_pgs_server");
  try {
    pgs_session.connect(host, user, password, std::string(), port);
  } catch (tk_exception& e) {
    if (!password_problem.empty()) {
      e.add_context(tk_format("The stored password of the PostgreSQL server %s could not be opened: %s", host,
                              password_problem));
    }
    throw;
  }
}
