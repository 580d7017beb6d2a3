// How a message says a statement the server refused: what failed and the server's reason first, then the
// statement, cut to a readable length. Every message that quotes a statement goes through here.
#pragma once

#include <cstddef>
#include <string>

#include "postgres/pgs_exception.h"

// The most characters of a statement that a message quotes.
inline constexpr std::size_t pgs_quoted_statement_chars = 200;

// The statement as a message quotes it (UTF-8): whole when it has at most pgs_quoted_statement_chars characters,
// else its start, cut between characters, followed by " ... (cut: <shown> of <all> characters shown)".
std::string pgs_quoted_statement(const std::string& statement);

// `failed` (say "Cannot create table"), ": ", the server's reason on one line, ". Statement: " and the quoted
// statement; with the SQLSTATE and the lost connection of `error`. `statement` is UTF-8.
pgs_exception pgs_statement_failure(const std::string& failed, const std::string& statement,
                                    const pgs_exception& error);

// pgs_statement_failure of the error being handled. Call only inside a catch block; members of the tk_exception
// family and the stop signal are rethrown unchanged (as pgs_current_error does).
pgs_exception pgs_current_statement_failure(const std::string& failed, const std::string& statement);
[[noreturn]] void pgs_rethrow_statement_failure(const std::string& failed, const std::string& statement);
