// Text and code-page conversions, trimming, cutting and splitting, names as they are shown, and the two thin string
// classes.
// Wide text is UTF-16 (char16_t); narrow text is ANSI (the locale's code set) or UTF-8 as each name says.
#pragma once

#include <memory>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Conversions of a whole text up to its first NUL. ANSI and UTF-8 failures throw tk_exception_ex
// of level 0 with the messages "Cannot convert to UNICODE string: ", "Cannot convert to ANSI string: "
// and "Cannot convert to UTF8 string: ". Invalid sequences become U+FFFD (or '?' in ANSI), as the
// Windows functions do without flags.
std::u16string tk_to_unicode(const std::string& ansi);
std::u16string tk_from_utf8(const std::string& utf8);
std::string tk_to_ansi(const std::u16string& wide, int code_page = -1);  // -1: the ANSI code set
std::string tk_to_utf8(const std::u16string& wide);

// The same conversions that never throw: for messages, logs and other texts where a replaced
// character is better than no text.
std::u16string tk_a2w(const std::string& ansi) noexcept;
std::string tk_w2a(const std::u16string& wide) noexcept;
// A text met in the locale's code set (a command-line value, a path) in the UTF-8 that every message and log
// line holds; never throws.
std::string tk_ansi_to_utf8(const std::string& ansi) noexcept;

// Buffer conversions into a caller's holder; false on failure or a null text.
bool tk_to_unicode_buf(const char* text, std::unique_ptr<char16_t[]>& holder);
bool tk_to_ansi_buf(const char16_t* text, std::unique_ptr<char[]>& holder);

// Two uppercase hex digits per byte and a NUL into out (2 * length + 1 bytes); null out is an internal error.
void tk_bytes_to_hex(int length, const unsigned char* data, char* out);

std::string tk_trim_left(const std::string& text);
std::string tk_trim_right(const std::string& text);
std::string tk_trim(const std::string& text);
std::u16string tk_trim_left(const std::u16string& text);
std::u16string tk_trim_right(const std::u16string& text);
std::u16string tk_trim(const std::u16string& text);

// Cutting UTF-16 text: the length of the first `units` units of text (all of it when shorter), one fewer when the
// last unit kept is the first half of a surrogate pair that the cut leaves behind -- half a character would turn
// into U+FFFD on its way to UTF-8. tk_cut is the text cut there.
bool tk_is_high_surrogate(char16_t unit) noexcept;
std::size_t tk_cut_length(std::u16string_view text, std::size_t units) noexcept;
std::u16string tk_cut(std::u16string_view text, std::size_t units);

// A name as a message, a log line, a console line or a widget shows it: each control character (C0 U+0000-U+001F,
// DEL, C1 U+0080-U+009F) and the line and paragraph separators U+2028 and U+2029 written as an escape (\n, \r, \t,
// else \xHH or \uHHHH in capital hex digits), every other character as it is. A name from a source may hold any
// character, and one that held a line break would write lines of its own into the log and onto the console. Only
// for showing: a name that identifies something (SQL, map keys, comparisons) stays as it is, and a text built from
// a shown name is not shown through here again.
std::u16string tk_shown_name(std::u16string_view name);

// The pieces between separators; empty pieces stay; an empty text gives none.
std::vector<std::u16string> tk_split(const std::u16string& text, char16_t separator);

// Locale-aware case-insensitive comparison (ICU case folding), narrow (ANSI) and wide:
// negative, 0 or positive. And the letter tests of the name rules, per UTF-16 unit.
int tk_compare_nocase(const std::string& a, const std::string& b);
int tk_compare_nocase(const std::u16string& a, const std::u16string& b);
bool tk_equal_nocase(const std::u16string& a, const std::u16string& b);
bool tk_is_alpha(char16_t c);
bool tk_is_alnum(char16_t c);

// A wide string with the C locale's case mapping (A-Z only) and replacement.
class tk_wstring : public std::u16string {
 public:
  tk_wstring() = default;
  tk_wstring(const std::u16string& s) : std::u16string(s) {}
  tk_wstring(const char16_t* s) : std::u16string(s ? s : u"") {}

  std::u16string to_lower();
  std::u16string to_upper();
  std::u16string replace_all(const std::u16string& what, const std::u16string& with);
};

// A narrow string with a case-insensitive comparison.
class tk_string : public std::string {
 public:
  tk_string(const std::string& s) : std::string(s) {}
  tk_string(const char* s) : std::string(s ? s : "") {}

  int compare_nocase(const std::string& other) const;
};
