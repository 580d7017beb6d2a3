// Code-page conversions in place of the Windows code-page functions: an exact UTF-8 <-> UTF-16 codec
// of our own, and the "ANSI" code set (the locale's) through iconv, with plain replacement, never best-fit.
#pragma once

#include <string>
#include <string_view>

// UTF-8 -> UTF-16. Each maximal invalid subpart of the input becomes one U+FFFD. Never fails.
std::u16string utf8_to_utf16(std::string_view utf8);
// The offset of the first byte that is not part of well-formed UTF-8, or npos when the whole text is UTF-8.
std::size_t utf8_invalid_at(std::string_view utf8);
// UTF-16 -> UTF-8. A lone surrogate becomes U+FFFD (EF BF BD). Never fails.
std::string utf16_to_utf8(std::u16string_view utf16);

// The name of the ANSI code set: the one pinned by codepage_pin_ansi, else the code set of the
// environment's locale (LC_ALL / LC_CTYPE / LANG), found once without touching the process locale.
std::string codepage_ansi();
// Pins the ANSI code set (tests, start-up); an empty name returns to the environment's locale.
void codepage_pin_ansi(std::string codeset);

// True for code sets handled by the UTF-8 codec: UTF-8 itself and plain ASCII (a "C"/POSIX locale),
// since no real ANSI code page is ASCII only and '?' for every non-ASCII name would lose text.
bool codepage_is_utf8(std::string_view codeset);

// The code set of a Windows-style code page number: -1, 0 (CP_ACP) and 3 (CP_THREAD_ACP) are the
// ANSI code set, 65001 is UTF-8, any other n is "CP<n>".
std::string codepage_codeset(int code_page);

// Narrow text in the given code set -> UTF-16. A byte sequence that the code set cannot decode becomes
// U+FFFD, one byte at a time. Returns 0, or the errno of a code set that cannot be used (out is then empty).
int codepage_decode(std::string_view codeset, std::string_view text, std::u16string& out);
// UTF-16 -> narrow text in the given code set. A character that the code set cannot hold, and a lone
// surrogate, become '?'. Returns 0, or the errno of a code set that cannot be used (out is then empty).
int codepage_encode(std::string_view codeset, std::u16string_view text, std::string& out);
