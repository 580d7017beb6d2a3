// The rules by which names and connection values are written into PostgreSQL statements and
// connection strings: identifiers, database names and libpq connection-string values.
#pragma once

#include <string>
#include <string_view>

// The identifier rule of the PostgreSQL side, by the session's case-sensitive switch: when names are
// case-sensitive, double quotes are doubled, the first '.' separates schema and name, and each part is
// enclosed in double quotes (sales.Orders -> "sales"."Orders"); otherwise the name comes back unchanged,
// because table, column and index names have then passed the identifier rules and need no quoting.
// Needs the pgs_engine singleton.
std::u16string quote_pgs_name(const std::u16string& name);
// The same rule with the switch given, for callers that hold it already.
std::u16string quote_pgs_name(const std::u16string& name, bool case_sens);

// One identifier always enclosed in double quotes with its double quotes doubled, never split at a dot:
// the form of database names in CREATE DATABASE and DROP DATABASE, so that the name the server
// stores is exactly the one that is tested and connected to.
std::u16string quote_pgs_identifier(std::u16string_view name);

// A value of a libpq connection string: enclosed in single quotes, with every backslash and single
// quote preceded by a backslash, so that no value can add or change another keyword.
std::string quote_pgs_conninfo_value(std::string_view value);

// The two connection strings of one connection attempt: the main one, and the fallback without the
// dbname pair that is tried when no database was named and "postgres" cannot be reached.
struct pgs_conninfo {
  std::string main;
  std::string fallback;
};

// "user='..' password='..'[ host='..'] dbname='..'[ port=N][ connect_timeout=S]": no host pair for an empty
// host, no port pair for port 0, no timeout pair for 0 seconds, and dbname 'postgres' when the database is
// empty. The strings hold the password: never log them.
pgs_conninfo make_pgs_conninfo(const std::string& host, const std::string& user, const std::string& password,
                               const std::string& database, int port, int connect_timeout_seconds = 0);
