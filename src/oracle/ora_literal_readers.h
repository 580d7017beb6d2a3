// Readers of Oracle literals as the source's own texts hold them (user queries, column defaults): q-quoted
// strings and the ANSI date and timestamp literals.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A character that continues an Oracle name (letters, digits, _ $ # and anything outside ASCII).
bool ora_is_word_char(char16_t c) noexcept;

// Where Oracle's alternative quoting starts at pos (q'<d>...<d>' or nq'<d>...<d>', in any case): the position of
// its opening quote, or npos when none starts there. The q must begin a word: in "abq'x'" the q belongs to the
// name before the quote.
std::size_t ora_q_quote_at(std::u16string_view text, std::size_t pos) noexcept;
// The end (just behind the closing quote) of the q-quoted text whose opening quote stands at quote, or npos when
// it is not closed or its delimiter is a blank (which the server refuses). The delimiter closes with its pair for
// [ { < ( and with itself otherwise; only that delimiter followed by a quote ends the text, so a quote inside it
// ends nothing.
std::size_t ora_q_quote_end(std::u16string_view text, std::size_t quote) noexcept;
// The text of a literal that is one q-quoted string from end to end, as it stands (a quote inside is not
// doubled); nullopt for any other text.
std::optional<std::u16string> ora_q_quoted_text(std::u16string_view literal);

// The value of an ANSI date-time literal that makes up the whole text: DATE 'YYYY-MM-DD' as "YYYY-MM-DD", and
// TIMESTAMP 'YYYY-MM-DD HH24:MI:SS[.FF]' as "YYYY-MM-DD HH:MM:SS[.FF]" (fields zero-padded, the fraction's up to nine
// digits as written); keywords in any case. nullopt for any other text, a date that the calendar lacks, and a
// timestamp with a time zone.
std::optional<std::u16string> ora_date_time_literal(std::u16string_view literal);
