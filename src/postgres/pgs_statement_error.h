// How a message says a statement the server refused: what failed and the server's reason first, then the
// statement, cut to a readable length. Every message that quotes a statement goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// The most characters of a refused value that a message shows.
inline constexpr std::size_t pgs_shown_value_chars = 60;

// A row's refusal as its report says it (one line). When the server's words name a statement parameter
// ("... CONTEXT: unnamed portal parameter $2 = '...'"), which the server shows without its value: "Column 'V'
// cannot hold the value '<value>': <reason>", the column being the parameter's in `columns` and the value its
// text in `parameters` (UTF-8; a null pointer is NULL), cut to pgs_shown_value_chars characters with "..." after
// it; control characters of both escaped. Otherwise the server's words as they are.
std::string pgs_refused_row_reason(const std::string& server_message, const std::vector<std::u16string>& columns,
                                   const std::vector<const char*>& parameters);
