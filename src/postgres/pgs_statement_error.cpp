// Messages of refused statements: the reason first, the statement after it and never longer than a reader reads.
#include "postgres/pgs_statement_error.h"

namespace {

// Whether the byte starts a UTF-8 character (is no continuation byte).
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string pgs_quoted_statement(const std::string& statement) {
  std::size_t characters = 0;
  std::size_t cut_at = statement.size();
  for (std::size_t i = 0; i < statement.size(); ++i) {
    if (!starts_character(statement[i])) continue;
    if (characters == pgs_quoted_statement_chars) cut_at = i;
    ++characters;
  }
  if (characters <= pgs_quoted_statement_chars) return statement;
  return statement.substr(0, cut_at) + " ... (cut: " + std::to_string(pgs_quoted_statement_chars) + " of " +
         std::to_string(characters) + " characters shown)";
}

pgs_exception pgs_statement_failure(const std::string& failed, const std::string& statement,
                                    const pgs_exception& error) {
  std::string reason = pgs_one_line(error.message());
  if (reason.empty() || reason.back() != '.') reason += '.';
  return pgs_exception(failed + ": " + reason + " Statement: " + pgs_quoted_statement(statement), error.sqlstate(),
                       error.connection_lost());
}

pgs_exception pgs_current_statement_failure(const std::string& failed, const std::string& statement) {
  return pgs_statement_failure(failed, statement, pgs_current_error());
}

void pgs_rethrow_statement_failure(const std::string& failed, const std::string& statement) {
  throw pgs_current_statement_failure(failed, statement);
}
