// Oracle's q-quoting and ANSI date-time literals, read from the texts the source holds.
#include "oracle/ora_literal_readers.h"

#include "platform/civil_days.h"

namespace {

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The keyword (upper case) at the start of the text in any case, followed by optional blanks and a quote: the
// position of that quote, or npos.
std::size_t quote_after_keyword(std::u16string_view text, std::u16string_view keyword) {
  if (text.size() <= keyword.size()) return std::u16string_view::npos;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != keyword[i]) return std::u16string_view::npos;
  }
  std::size_t at = keyword.size();
  while (at < text.size() && is_space(text[at])) ++at;
  return at < text.size() && text[at] == u'\'' ? at : std::u16string_view::npos;
}

// Reads 1 to max_digits digits at pos into value; false when there are none or more.
bool read_number(std::u16string_view text, std::size_t& pos, std::size_t max_digits, long& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && is_digit(text[pos]) && pos - start <= max_digits) {
    value = value * 10 + (text[pos++] - u'0');
  }
  return pos > start && pos - start <= max_digits;
}

bool read_char(std::u16string_view text, std::size_t& pos, char16_t c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

void append_padded(std::u16string& out, long value, std::size_t width) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  if (digits.size() < width) out.append(width - digits.size(), u'0');
  out += digits;
}

}  // namespace

bool ora_is_word_char(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'$' || c == u'#' || c > 0x7F;
}

std::size_t ora_q_quote_at(std::u16string_view q, std::size_t pos) noexcept {
  if (pos > 0 && pos <= q.size() && ora_is_word_char(q[pos - 1])) return std::u16string_view::npos;
  std::size_t at = pos;
  if (at < q.size() && (q[at] == u'n' || q[at] == u'N')) ++at;
  if (at < q.size() && (q[at] == u'q' || q[at] == u'Q') && at + 1 < q.size() && q[at + 1] == u'\'') return at + 1;
  return std::u16string_view::npos;
}

std::size_t ora_q_quote_end(std::u16string_view q, std::size_t quote) noexcept {
  if (quote + 1 >= q.size() || is_space(q[quote + 1])) return std::u16string_view::npos;
  const char16_t open = q[quote + 1];
  const char16_t close = open == u'[' ? u']' : open == u'{' ? u'}' : open == u'<' ? u'>' : open == u'(' ? u')' : open;
  for (std::size_t i = quote + 2; i + 1 < q.size(); ++i) {
    if (q[i] == close && q[i + 1] == u'\'') return i + 2;
  }
  return std::u16string_view::npos;
}

std::optional<std::u16string> ora_q_quoted_text(std::u16string_view literal) {
  const std::size_t quote = ora_q_quote_at(literal, 0);
  if (quote == std::u16string_view::npos) return std::nullopt;
  if (ora_q_quote_end(literal, quote) != literal.size()) return std::nullopt;
  // Between the opening quote and its delimiter, and the closing delimiter and its quote.
  return std::u16string(literal.substr(quote + 2, literal.size() - quote - 4));
}

std::optional<std::u16string> ora_date_time_literal(std::u16string_view literal) {
  const std::size_t date_quote = quote_after_keyword(literal, u"DATE");
  const std::size_t timestamp_quote = quote_after_keyword(literal, u"TIMESTAMP");
  const bool timestamp = timestamp_quote != std::u16string_view::npos;
  if (!timestamp && date_quote == std::u16string_view::npos) return std::nullopt;
  if (literal.back() != u'\'') return std::nullopt;
  const std::size_t open = timestamp ? timestamp_quote : date_quote;
  if (literal.size() < open + 2) return std::nullopt;
  const std::u16string_view value = literal.substr(open + 1, literal.size() - open - 2);

  std::size_t pos = 0;
  long year = 0, month = 0, day = 0;
  if (!read_number(value, pos, 4, year) || !read_char(value, pos, u'-') || !read_number(value, pos, 2, month) ||
      !read_char(value, pos, u'-') || !read_number(value, pos, 2, day)) {
    return std::nullopt;
  }
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > static_cast<long>(days_in_month(year, static_cast<unsigned>(month)))) {
    return std::nullopt;
  }
  std::u16string out;
  append_padded(out, year, 4);
  out += u'-';
  append_padded(out, month, 2);
  out += u'-';
  append_padded(out, day, 2);
  if (!timestamp) return pos == value.size() ? std::optional<std::u16string>(out) : std::nullopt;

  long hour = 0, minute = 0, second = 0;
  if (!read_char(value, pos, u' ')) return std::nullopt;
  while (pos < value.size() && value[pos] == u' ') ++pos;
  if (!read_number(value, pos, 2, hour) || !read_char(value, pos, u':') || !read_number(value, pos, 2, minute) ||
      !read_char(value, pos, u':') || !read_number(value, pos, 2, second)) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  out += u' ';
  append_padded(out, hour, 2);
  out += u':';
  append_padded(out, minute, 2);
  out += u':';
  append_padded(out, second, 2);
  if (pos < value.size() && value[pos] == u'.') {
    const std::size_t first = ++pos;
    while (pos < value.size() && is_digit(value[pos])) ++pos;
    if (pos == first || pos - first > 9) return std::nullopt;
    out += u'.';
    out += value.substr(first, pos - first);
  }
  // Anything after the time (a time zone among them) is left to the caller as no literal of this kind.
  return pos == value.size() ? std::optional<std::u16string>(out) : std::nullopt;
}
