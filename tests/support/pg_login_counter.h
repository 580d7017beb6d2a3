// Counts the logins a program makes to PostgreSQL servers: every connection libpq is asked to open (or to
// open again), by this program's code, libpqxx or the tests' own helpers. Stands in front of libpq's
// connection functions and calls them: include it in exactly one source file of a program.
#pragma once

#include <dlfcn.h>
#include <libpq-fe.h>

#include <atomic>

namespace pg_login_counter {

inline std::atomic<long long> logins{0};
// libpq may call one of these functions from another (PQconnectdb starts with PQconnectStart): one login.
inline thread_local int depth = 0;

// Counts one login for the outermost of the functions below on this thread while it runs.
struct login {
  login() {
    if (depth++ == 0) ++logins;
  }
  ~login() { --depth; }
  login(const login&) = delete;
  login& operator=(const login&) = delete;
};

// Logins made so far by every thread of the process.
inline long long count() { return logins.load(); }

// libpq's own function of that name (the next definition after this program's).
template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace pg_login_counter

extern "C" {

PGconn* PQconnectdb(const char* conninfo) {
  static const auto real = pg_login_counter::next<PGconn* (*)(const char*)>("PQconnectdb");
  const pg_login_counter::login counted;
  return real(conninfo);
}

PGconn* PQconnectStart(const char* conninfo) {
  static const auto real = pg_login_counter::next<PGconn* (*)(const char*)>("PQconnectStart");
  const pg_login_counter::login counted;
  return real(conninfo);
}

PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  static const auto real =
      pg_login_counter::next<PGconn* (*)(const char* const*, const char* const*, int)>("PQconnectdbParams");
  const pg_login_counter::login counted;
  return real(keywords, values, expand_dbname);
}

PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  static const auto real =
      pg_login_counter::next<PGconn* (*)(const char* const*, const char* const*, int)>("PQconnectStartParams");
  const pg_login_counter::login counted;
  return real(keywords, values, expand_dbname);
}

void PQreset(PGconn* connection) {
  static const auto real = pg_login_counter::next<void (*)(PGconn*)>("PQreset");
  const pg_login_counter::login counted;
  real(connection);
}

int PQresetStart(PGconn* connection) {
  static const auto real = pg_login_counter::next<int (*)(PGconn*)>("PQresetStart");
  const pg_login_counter::login counted;
  return real(connection);
}

}  // extern "C"
