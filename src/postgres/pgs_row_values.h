// How one value of a record reaches PostgreSQL: the parameter text of INSERT and UPDATE, and the field of a
// COPY text line. Both denote exactly what the value's SQL literal (to_pgs_str) would denote.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ole_variant.h"
#include "model/udb_field.h"

// The text form of a value for a column of the given kind, as the server reads it from a text parameter;
// no value (std::nullopt) for NULL: a NULL or empty value (VT_NULL, VT_EMPTY) in every kind, and an empty
// text in any kind but VT_BSTR, where it is ''. A text holding a NUL character raises a level-0 tk_exception
// (PostgreSQL text cannot hold one); binary kinds give the bytea hexadecimal input form "\x..." (a byte array whole, with no size
// limit, an empty one as an empty bytea; a text only when it is "0x" and hexadecimal digits, or decimal
// digits; any other text gives an empty bytea, as its literal '' would); a binary float the shortest text
// that reads back as the same float; a time of day without its zero date; every other value its text form in UTF-8.
std::optional<std::string> pgs_param_text(const ole_variant& value, VARTYPE kind);
// The same for a record's field; the error of a NUL names the field's column.
std::optional<std::string> pgs_param_text(const udb_field& field, VARTYPE kind);

// One field of a COPY text line: backslash, the control characters and DEL escaped, so that COPY reads
// back exactly the given bytes; no value gives the null marker \N. An empty text stays an empty field.
std::string pgs_copy_field(const std::optional<std::string>& text);

// Appends the COPY text field of the value for a column of the given kind to `line`: the same bytes as
// pgs_copy_field(pgs_param_text(value, kind)), but a text or byte array goes straight from the value into
// the line, with no whole copy of it in between (large values stay within a few times their size).
void pgs_append_copy_value(std::string& line, const ole_variant& value, VARTYPE kind);
// The same for a record's field; the error of a NUL names the field's column.
void pgs_append_copy_value(std::string& line, const udb_field& field, VARTYPE kind);

// The same bytes as pgs_append_copy_value for a record's field, appended to `buffer` in pieces: `send` is called
// whenever the buffer holds `piece` bytes or more and must empty it. A large text or byte array is never whole
// in memory a second time. A NUL is refused before anything is appended.
void pgs_stream_copy_value(std::string& buffer, const udb_field& field, VARTYPE kind, std::size_t piece,
                           const std::function<void()>& send);
// Throws the level-0 tk_exception naming the field's column when its text holds a NUL.
void pgs_refuse_nul(const udb_field& field);
// The bytes of the value's COPY text for texts and byte arrays (a text's escaped UTF-8), none for the others.
std::size_t pgs_copy_size_estimate(const ole_variant& value);
// At least pgs_copy_size_estimate(value), found without reading a text: 4 bytes a UTF-16 unit (an escaped
// control character), a byte array's exact size.
std::size_t pgs_copy_size_bound(const ole_variant& value);

// The text a COPY text field denotes (the inverse of pgs_copy_field); the null marker gives no value.
std::optional<std::string> pgs_copy_field_text(std::string_view field);
// Appends the bytes a COPY text field (not the null marker) stands for, read as COPY reads them: octal escapes
// of one to three digits, \xHH of one or two. False, with part of it appended, for a form pgs_copy_field never
// makes and whose bytes could differ when the server reads them another way: a raw tab, line end or NUL, a lone
// or unknown backslash sequence, an escaped NUL or byte above 0x7f (text COPY reads such a byte only after
// converting the line from the client's encoding).
bool pgs_append_copy_field_text(std::string& out, std::string_view field);

// The value of a hexadecimal digit, -1 for any other byte.
int pgs_hex_digit_value(char c);

// A COPY text line (without its line end): the fields escaped and joined by tabs.
std::string pgs_copy_line(const std::vector<std::optional<std::string>>& fields);

// The bytea hexadecimal input form "\x" followed by two lower-case digits per byte.
std::string pgs_bytea_hex(const unsigned char* data, std::size_t size);
