// Messages of refused statements: the reason first, the statement after it and never longer than a reader reads.
#include "postgres/pgs_statement_error.h"

#include <charconv>

#include "toolkit/tk_format.h"
#include "toolkit/tk_strings.h"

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

std::string pgs_refused_row_reason(const std::string& server_message, const std::vector<std::u16string>& columns,
                                   const std::vector<const char*>& parameters) {
  const std::string words = pgs_one_line(server_message);
  static const std::string context = " CONTEXT: ";
  static const std::string parameter = "parameter $";
  const std::size_t context_at = words.find(context);
  if (context_at == std::string::npos) return words;
  const std::size_t parameter_at = words.find(parameter, context_at);
  if (parameter_at == std::string::npos) return words;
  const char* digits = words.data() + parameter_at + parameter.size();
  std::size_t number = 0;
  const auto [end, fault] = std::from_chars(digits, words.data() + words.size(), number);
  if (fault != std::errc() || end == digits || number == 0 || number > columns.size() || number > parameters.size()) {
    return words;
  }
  const char* text = parameters[number - 1];
  std::u16string value = text == nullptr ? u"NULL" : tk_from_utf8(text);
  std::size_t characters = 0;
  std::size_t cut_at = value.size();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] >= 0xDC00 && value[i] <= 0xDFFF) continue;  // the second half of a pair
    if (characters == pgs_shown_value_chars) cut_at = i;
    ++characters;
  }
  const bool cut = cut_at < value.size();
  value.resize(cut_at);
  const std::u16string shown = text == nullptr ? value : tk_wformat(cut ? u"'%s'..." : u"'%s'", tk_shown_name(value));
  return tk_format("Column '%s' cannot hold the value %s: %s", tk_shown_name(columns[number - 1]), shown,
                   words.substr(0, context_at));
}
