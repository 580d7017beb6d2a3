// The Oracle error exception.
#include "oracle/ora_exception.h"

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// Oracle's text may arrive cut at a buffer boundary, even inside a surrogate pair: a lone
// high surrogate at the end is dropped, and a failed conversion must never replace the
// Oracle error with a conversion error.
std::string message_utf8(std::u16string text) {
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (!text.empty() && tk_is_high_surrogate(text.back())) text.pop_back();
  try {
    return tk_to_utf8(text);
  } catch (...) {
    return tk_w2a(text);
  }
}

}  // namespace

ora_exception::ora_exception(int ora_number, const std::u16string& message)
    : tk_exception(0), ora_number_(ora_number) {
  tk_log(2, "ora_exception::ctor");
  set_code(k_code_base | (static_cast<unsigned>(ora_number) & 0xFFFFu));
  // A source that cannot be read ends its table, not one record.
  set_ends_table();
  if (!message.empty()) set_message(message_utf8(message));
}
