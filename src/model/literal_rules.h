// Rules that the value literals and DEFAULT expressions of both destination sides share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/variant.h"

// The text as an SQL string literal: single quotes around it, each one inside doubled.
std::u16string sql_quoted(std::u16string_view text);
// Whether the text is exactly the decimal print of a 32-bit integer ("5", "-3"; not "05", "+5", " 5").
bool is_exact_int32_text(std::u16string_view text);
// VT_BLOB, VT_BLOB_OBJECT and the byte array: the kinds whose values are bytes.
bool is_binary_kind(VARTYPE kind) noexcept;
// The hexadecimal digits of a binary value's text: those after "0x" when only hex digits follow, or a text of
// decimal digits alone (two or more) taken whole; none for any other text.
std::optional<std::u16string> binary_text_digits(std::u16string_view text);
// Whether the text fits a column of `size`: counted in UTF-8 bytes when the size counts bytes, else in
// characters (a pair of surrogates is one).
bool fits_column_size(std::u16string_view text, int size, bool size_in_bytes) noexcept;
// The text cut to at most size units (size 0 or less: no cut), never leaving half a surrogate pair behind.
std::u16string cut_to_size(std::u16string_view text, int size);
// The text without leading and trailing blanks, tabs and line breaks.
std::u16string_view trim_blanks(std::u16string_view text) noexcept;
