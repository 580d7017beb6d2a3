// The Oracle side of the converter: its settings, the logon that opens the source database and the test
// of a user query.
#include "converter/oracle_converter_impl.h"

#include <exception>

#include "oracle/ora_database.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_user_query.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

const char16_t* const k_password_mask = u"********";

}  // namespace

oracle_converter_impl::oracle_converter_impl(const run_settings& settings, bool lazy_logon, bool log_replacement)
    : session_(std::make_unique<ora_engine>(settings, !lazy_logon)),
      ora_session(*session_),
      lazy_logon_(lazy_logon), log_replacement_(log_replacement) {
  tk_log(2, "oracle_converter_impl::ctor");
}

oracle_converter_impl::~oracle_converter_impl() {
  tk_log(2, "oracle_converter_impl::dtor");
  source_db.reset();  // before the session it was opened through
}

void oracle_converter_impl::store_oracle_settings(const std::u16string& new_host, const std::u16string& new_user,
                                                  const std::u16string& new_password,
                                                  const std::u16string& new_port) {
  tk_wlog(2, u"oracle_converter_impl::store_oracle_settings(%s,%s,%s,%s)", new_host, new_user, k_password_mask,
          new_port);
  host = new_host;
  user = new_user;
  password = new_password;
  password_problem.clear();
  port = new_port;
}

void oracle_converter_impl::connect_oracle_server(const std::u16string& new_service) {
  tk_wlog(2, u"oracle_converter_impl::connect_oracle_server(%s)", new_service);
  if (source_db != nullptr) {
    if (log_replacement_) tk_log(2, "Delete previous initialization of ora_base...");
    source_db.reset();
    if (log_replacement_) tk_log(2, "done");
  }
  if (port.empty()) port = u"1521";
  if (lazy_logon_) ora_session.initialize();
  try {
    source_db = ora_session.open_db(host, user, password, port, new_service);
  } catch (tk_exception& e) {
    if (!password_problem.empty()) e.add_context(password_problem_text());
    throw;
  }
  service = new_service;
}

std::string oracle_converter_impl::password_problem_text() const {
  if (password_problem.empty()) return std::string();
  if (host.empty()) {
    return "The stored password of the local Oracle server could not be opened: " + password_problem;
  }
  return tk_format("The stored password of the Oracle server %s could not be opened: %s", tk_to_utf8(host),
                   password_problem);
}

int oracle_error_number(const tk_exception& error) {
  if (dynamic_cast<const ora_exception*>(&error) == nullptr) return 0;
  return static_cast<int>(error.code() & 0xFFFF);
}

std::u16string user_query_refusal(const std::u16string& typed) { return ora_check_user_query(typed).refusal; }

bool oracle_converter_impl::test_query(const std::u16string& query, std::u16string* reason) {
  // Only a single SELECT is ever handed to the server: a server runs DDL even when asked only to parse it.
  const ora_user_query checked = ora_check_user_query(query);
  if (!checked.accepted()) {
    tk_wlog(2, u"%s", checked.refusal);
    if (reason != nullptr) *reason = checked.refusal;
    return false;
  }
  try {
    if (source_db == nullptr) {
      if (lazy_logon_) ora_session.initialize();
      // The same connect text as connect_oracle_server, so the query is tested where it will run.
      source_db = ora_session.open_db(host, user, password, port.empty() ? std::u16string(u"1521") : port, service);
    }
    return source_db->test_query(checked.text);
  } catch (const std::exception& e) {
    if (reason != nullptr) *reason = tk_from_utf8(e.what());
    return false;
  }
}
