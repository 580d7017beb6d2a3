// The bug report of the internal-error dialog, sent by mail.
#pragma once

#include <chrono>
#include <string>

// The mail program comes from the environment variable KESTROVA_SENDMAIL (a path, or a name looked up in
// PATH); the recipient from KESTROVA_BUG_RECIPIENT, else the maker's support address. Neither set or
// usable: the report is logged and skipped. The result reaches only the log; nothing is thrown.
void tk_send_bug(const std::string& title, const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));

// The support address used when KESTROVA_BUG_RECIPIENT is not set.
extern const char* const tk_bug_recipient_default;
