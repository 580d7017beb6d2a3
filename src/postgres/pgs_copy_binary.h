// COPY's binary form for the rows a run writes into the tables it creates: the server takes binary numbers,
// dates and times without parsing them, which is about a third of what a text COPY costs it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The column types whose binary form is made here; a table with a column of any other type goes as text.
enum class pgs_binary_type { int2, int4, int8, float4, float8, numeric, date, timestamp, text, bytea };

// The binary type of a column by its catalogue type name (as information_schema's data_type names it:
// "integer", "character varying", "timestamp without time zone", ...); none for every other type.
std::optional<pgs_binary_type> pgs_binary_type_of(std::string_view type_name);
// Whether a column of that catalogue type name holds characters (and so takes an empty text as itself).
bool pgs_character_type(std::string_view type_name);

// Appends to `out` the binary COPY field (a big-endian 32-bit length and the bytes; -1 for NULL) that the
// server reads as exactly the value it reads from `field`, one field of a COPY text line as the text writer
// makes it (escaped; \N for NULL), for a column of `type`. False, with `out` unchanged, when the field is
// not in the strict form known to give the same value (an exponent in a numeric, a year outside 1 to 9999, a
// time of day alone, more than six digits of a second, a number outside its type's range, ...): such a row
// goes as text, and the server decides on it as it always did.
bool pgs_append_binary_field(std::string& out, std::string_view field, pgs_binary_type type);

// What a binary COPY stream starts with (signature, flags, header extension) and ends with (a field count of -1).
std::string_view pgs_binary_copy_header();
std::string_view pgs_binary_copy_trailer();
// Appends the field count that starts each binary row.
void pgs_append_binary_row_start(std::string& out, std::size_t fields);
