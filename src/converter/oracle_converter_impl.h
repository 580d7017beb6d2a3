// The Oracle (source) side of the converter: the Oracle session, the open source database and the Oracle
// connection settings.
#pragma once

#include <memory>
#include <string>

// Declared only, so that front-end code including the converter compiles without the OCI declarations;
// the code that calls them includes oracle/ora_engine.h and oracle/ora_database.h.
class ora_database;
class ora_engine;
class tk_exception;
class udb_profile;
struct run_settings;

// The Oracle error number an error carries (its code's low 16 bits), 0 when it is not an Oracle error.
int oracle_error_number(const tk_exception& error);
// Why a user query would not be sent to the source (a sentence for the user); empty when it may be.
std::u16string user_query_refusal(const std::u16string& typed);

class oracle_converter_impl {
 public:
  // The session follows `settings` (the converter's, which outlive it). lazy_logon: the client library is
  // loaded at the first logon, not now (the agent).
  explicit oracle_converter_impl(const run_settings& settings, bool lazy_logon = false, bool log_replacement = true);
  virtual ~oracle_converter_impl();

  oracle_converter_impl(const oracle_converter_impl&) = delete;
  oracle_converter_impl& operator=(const oracle_converter_impl&) = delete;

  // Stores the four settings; the log line masks the password.
  void store_oracle_settings(const std::u16string& new_host, const std::u16string& new_user,
                             const std::u16string& new_password, const std::u16string& new_port);

  // Deletes the open source database, then logs on (an empty port becomes "1521") and opens the service.
  // A failure raises ora_exception (or the client library's level-1 error); no source is left open then,
  // and `service` keeps its previous value.
  void connect_oracle_server(const std::u16string& new_service);

  // Whether the source accepts the query: it must be one SELECT (or WITH) statement and parse on the
  // server. Opens the source first when none is open. Never throws. A refused query's reason (the server's
  // message, or the program's refusal) goes to `reason` when one is given.
  bool test_query(const std::u16string& query, std::u16string* reason = nullptr);

  // "The stored password of the Oracle server <host> could not be opened: <why>": what a failed logon
  // adds to its error, and what a front end says when a loaded profile's password could not be opened. Empty
  // when there is no such problem.
  std::string password_problem_text() const;

  // Profile section "Oracle settings".
  bool load_profile(const udb_profile& profile);
  bool store_profile(udb_profile& profile) const;

  ora_database* source() const noexcept { return source_db.get(); }

 private:
  // Owns the session; built before and destroyed after source_db, which was opened through it.
  std::unique_ptr<ora_engine> session_;

 public:
  std::unique_ptr<ora_database> source_db;
  ora_engine& ora_session;
  std::u16string service;
  std::u16string user;
  std::u16string password;
  // Why the profile's protected password could not be opened here (another user's or machine's key); empty
  // when it opened or a password was given since. The password is then empty; a failed logon names it.
  std::string password_problem;
  std::u16string host;
  std::u16string port;

 private:
  bool lazy_logon_;
  bool log_replacement_;
};


