// The PostgreSQL side of the converter: its settings and the connection to the server.
#include "converter/pgs_converter_impl.h"

#include "toolkit/tk_logger.h"

pgs_converter_impl::pgs_converter_impl() { tk_log(2, "pgs_converter_impl::ctor"); }

pgs_converter_impl::~pgs_converter_impl() = default;

void pgs_converter_impl::store_pgs_settings(const std::string& new_host, const std::string& new_user,
                                            const std::string& new_password, std::int32_t new_port) {
  host = new_host;
  user = new_user;
  password = new_password;
  port = new_port;
}

void pgs_converter_impl::connect_pgs_server() {
  tk_log(1, "pgs_converter_impl::connect_pgs_server");
  pgs_session.connect(host, user, password, std::string(), port);
}
