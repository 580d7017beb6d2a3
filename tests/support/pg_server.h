// Helpers for tests against the private PostgreSQL server: its address from the environment,
// connection strings for the superuser, and scratch databases made and dropped per test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pqxx/connection>

// PGHOST, PGPORT, PGUSER and PGPASSWORD as scripts/pg exports them; empty when unset.
struct pg_server_address {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
};

// Fails the calling test (ADD_FAILURE) when the address is incomplete; returns what there is.
pg_server_address pg_server();
// A connection string for the superuser to the given database; values quoted by libpq's rules.
std::string pg_admin_conninfo(const std::string& dbname = "postgres");
// A new connection of the superuser to the given database.
std::unique_ptr<pqxx::connection> pg_admin_connect(const std::string& dbname = "postgres");
// Runs one statement as the superuser outside a transaction (CREATE/DROP DATABASE, roles).
void pg_admin_exec(const std::string& sql, const std::string& dbname = "postgres");
// A name no other test of this run uses: prefix, process id and a counter, lower case.
std::string pg_unique_name(const std::string& prefix);
// Whether the server has a database of exactly this name.
bool pg_database_exists(const std::string& name);
// Whether the database holds a table of exactly this name in the schema.
bool pg_has_table(const std::string& dbname, const std::string& table, const std::string& schema = "public");
// Every row of the query, run as the superuser in the given database, each a "|"-joined text with NULL for a
// null field.
std::vector<std::string> pg_rows(const std::string& dbname, const std::string& sql);

// A login role of a test's own, made with a password and any role attributes ("NOCREATEDB", "CONNECTION LIMIT
// 0"), and dropped at the end of the scope. The server keeps a role that owns a database or holds rights in
// another one: drop those first.
class pg_scoped_role {
 public:
  pg_scoped_role(const std::string& name, const std::string& password, const std::string& attributes = std::string());
  ~pg_scoped_role();
  pg_scoped_role(const pg_scoped_role&) = delete;
  pg_scoped_role& operator=(const pg_scoped_role&) = delete;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }

 private:
  std::string name_;
  std::string password_;
};

// A database name of a test's own; the database is made at construction (or, with `absent`, left for the code
// under test to make) and dropped with its connections at the end of the scope, whatever the test left.
class pg_scratch_db {
 public:
  enum class start { created, absent };
  explicit pg_scratch_db(const std::string& prefix = "kt", start how = start::created);
  ~pg_scratch_db();
  pg_scratch_db(const pg_scratch_db&) = delete;
  pg_scratch_db& operator=(const pg_scratch_db&) = delete;

  const std::string& name() const { return name_; }
  std::unique_ptr<pqxx::connection> connect() const { return pg_admin_connect(name_); }
  void create() const;
  void drop() const;
  bool exists() const { return pg_database_exists(name_); }
  // Runs statements in the database as the superuser.
  void exec(const std::string& sql) const { pg_admin_exec(sql, name_); }
  // Every row of the query, as pg_rows gives them.
  std::vector<std::string> rows(const std::string& sql) const { return pg_rows(name_, sql); }

 private:
  std::string name_;
};
