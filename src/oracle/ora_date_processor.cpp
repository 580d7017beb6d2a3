// Oracle day-month-year texts to canonical year-month-day texts.
#include "oracle/ora_date_processor.h"

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// Reads an integer as the C library's atoi does (leading blanks, a sign, digits up to the first
// other character, 0 without digits), but saturates instead of overflowing.
long read_leading_int(const std::u16string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value < 100000000) value = value * 10 + (text[i] - u'0');
  }
  return negative ? -value : value;
}

}  // namespace

ora_date_processor::ora_date_processor() { initialize(); }

ora_date_processor::~ora_date_processor() = default;

void ora_date_processor::initialize() {
  tk_log(2, "ora_date_processor::initialize");
  months_ = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN", u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
}

int ora_date_processor::get_month(const std::u16string& month) const {
  for (std::size_t i = 0; i < months_.size(); ++i) {
    if (tk_equal_nocase(months_[i], month)) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::u16string ora_date_processor::get_canonized_str(const std::u16string& text) const {
  tk_wlog(1, u"ora_date_processor::get_canonized_str(%s)", text);
  const std::vector<std::u16string> pieces = tk_split(text, u'-');
  if (pieces.size() != 3) {
    tk_log(1, "Invalid date format");
    return {};
  }
  const long day = read_leading_int(pieces[0]);
  if (day < 1 || day > 31) return {};
  const long year = read_leading_int(pieces[2]);
  if (year < 1 || year > 9999) return {};
  const int month = get_month(pieces[1]);
  if (month == 0) return {};
  return tk_wformat(u"%d-%02d-%02d", year, month, day);
}
