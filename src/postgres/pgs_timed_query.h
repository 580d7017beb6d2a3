// One statement on a libpq connection that must answer within a time limit: the proof that a session still
// lives, which may not hang on a server or network that has stopped answering.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;  // libpq's PGconn

// Runs `sql` with the text parameters on `conn` and returns the fields of its first row (NULL as empty text;
// no field when it gave no row). Nothing when the connection is gone (an administrator's pg_terminate_backend,
// a server restart: what the server said while the connection was idle is read first), the statement failed,
// or no whole answer came within `limit`. After a limit passed, the statement is still on its way: use the
// connection for nothing more, close it. Blocks the calling thread for at most about `limit`; the caller keeps
// every other thread off the connection meanwhile.
std::optional<std::vector<std::string>> pgs_timed_query(pg_conn* conn, const char* sql,
                                                        const std::vector<std::string>& params,
                                                        std::chrono::milliseconds limit);
