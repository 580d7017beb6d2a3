// The PostgreSQL (destination) side of the converter: the PostgreSQL session and its connection settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Declared only, so that front-end code including the converter compiles without libpqxx's headers; the
// code that calls the session includes postgres/pgs_engine.h.
class pgs_engine;
class udb_profile;
struct run_settings;

// What a connection to the PostgreSQL server is made with.
struct pgs_logon {
  std::string host;
  std::string user;
  std::string password;
  std::int32_t port = 0;
  // pgs_converter_impl::password_problem_text() when the settings were taken: said with a failed connection.
  std::string password_problem_text;
};

class pgs_converter_impl {
 public:
  // The session follows `settings` (the converter's, which outlive it).
  explicit pgs_converter_impl(const run_settings& settings);
  ~pgs_converter_impl();

  pgs_converter_impl(const pgs_converter_impl&) = delete;
  pgs_converter_impl& operator=(const pgs_converter_impl&) = delete;

  // Stores the four settings; nothing is logged.
  void store_pgs_settings(const std::string& new_host, const std::string& new_user, const std::string& new_password,
                          std::int32_t new_port);

  // The connection settings as they stand, copied, for a connection made on another thread while these
  // may change.
  pgs_logon logon_settings() const;

  // Connects the session to the server (database "postgres"). A failure raises pgs_exception.
  void connect_pgs_server();
  // The same with copied settings; the converter's own fields are not read, so another thread may change them
  // meanwhile. The session itself is still used by one thread at a time. A `stopped` that answers true (asked
  // from another thread) ends the attempt at once, as a failure that says it was cancelled.
  void connect_pgs_server(const pgs_logon& settings, const std::function<bool()>& stopped = {});

  // "The stored password of the PostgreSQL server <host> could not be opened: <why>": what a failed
  // connection adds to its error, and what a front end says when a loaded profile's password could not be
  // opened. Empty when there is no such problem.
  std::string password_problem_text() const;

  // Profile section "pgs settings".
  bool load_profile(const udb_profile& profile);
  bool store_profile(udb_profile& profile) const;

  std::int32_t port = 0;  // 0: the connection's default

 private:
  std::unique_ptr<pgs_engine> session_;

 public:
  pgs_engine& pgs_session;
  std::u16string schema;  // kept for the profile only
  std::string host;
  std::string user;
  std::string password;
  // Why the profile's protected password could not be opened here (another user's or machine's key); empty
  // when it opened or a password was given since. The password is then empty; a failed connection names it.
  std::string password_problem;
};
