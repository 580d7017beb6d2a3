// Test helper: an Oracle service of the ocisim stand-in, made by the ocisim command in a temporary folder
// that OCISIM_DIR points at for the helper's life.
#pragma once

#include <memory>
#include <string>
#include <vector>

class temp_dir;
class scoped_env;

// Usage: ocisim_service svc("ORCL", "SCOTT", "tiger", "CREATE TABLE t (a NUMBER);");
// then connect through the loaded client with svc.connect_text(), svc.user(), svc.password().
// The command is the one OCISIM_COMMAND names (ctest sets it). Failures throw std::runtime_error
// carrying the command line and its output.
class ocisim_service {
 public:
  explicit ocisim_service(const std::string& name = "ORCL", const std::string& user = "SCOTT",
                          const std::string& password = "tiger", const std::string& sql = std::string());
  ~ocisim_service();
  ocisim_service(const ocisim_service&) = delete;
  ocisim_service& operator=(const ocisim_service&) = delete;

  // Runs an Oracle SQL script (statements ended by ';' or a '/' line) in the service.
  void run(const std::string& sql) const;
  // Runs `ocisim <args...>` for this service's folder, e.g. {"user", name(), "--user", "U", "--password", "P"}.
  void command(const std::vector<std::string>& args) const;
  // Adds a user (optionally locked) and a fault (`ocisim fault`).
  void add_user(const std::string& user, const std::string& password, bool locked = false) const;
  void add_fault(const std::string& phase, const std::string& match, int ora_code, const std::string& message = "",
                 long long after_rows = -1) const;

  const std::string& name() const { return name_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& dir() const;
  // "//localhost:<OCISIM_PORT or 1521>/<name>".
  std::string connect_text() const;

 private:
  std::string name_;
  std::string user_;
  std::string password_;
  std::unique_ptr<temp_dir> dir_;
  std::unique_ptr<scoped_env> env_;
};

// The bundled sample schema (samples/orders.sql under KESTROVA_SOURCE_DIR) and a service ORDERS of user KESTROVA,
// password "sample-pw", made from it. Throws std::runtime_error when the script cannot be read.
std::string sample_script_path();
std::unique_ptr<ocisim_service> make_sample_service();

// The round trips that the loaded ocisim client has made in this process so far (its exported
// ocisim_round_trips). Throws std::runtime_error when the library KESTROVA_OCI_LIBRARY names is not loaded
// or is not ocisim.
unsigned long long ocisim_round_trips();
// The queries the loaded ocisim client has had its server run in this process so far (ocisim_query_runs: every
// execute of a query but a describe). Throws as ocisim_round_trips.
unsigned long long ocisim_query_runs();
// The rows the loaded ocisim client's fetches have handed to this process so far (ocisim_rows_fetched). Throws as
// ocisim_round_trips.
unsigned long long ocisim_rows_fetched();
