// The PostgreSQL side's value vocabulary: the column type of a field descriptor, the value kind of a
// PostgreSQL type name, the SQL literal of a value and the DEFAULT expression of a column.
#pragma once

#include <string>
#include <string_view>

#include "model/number_literal.h"
#include "model/t_ftd.h"
#include "model/udb_field.h"
#include "platform/variant.h"

// The longest VARCHAR written; longer or unsized text becomes TEXT. The index builder uses the same bound.
constexpr int pgs_max_varchar = 32672;

// The column type of a descriptor: SMALLINT, INTEGER, BIGINT, REAL, FLOAT, DECIMAL(19, 4), DECIMAL(p,s) or
// NUMERIC, DATE/TIME/TIMESTAMP/TIMESTAMPTZ, "VARCHAR(n) " (with its trailing blank) or TEXT, INTERVAL, BYTEA.
// A kind without a PostgreSQL type is an internal assertion.
std::u16string get_pgs_native_type(const t_ftd& descriptor);

// The value kind of a PostgreSQL type name, compared exactly; unknown names read as VT_BSTR.
VARTYPE get_pgs_vartype(const std::string& type_name);

// The SQL literal of a value given as its text form: NULL or '' for an empty text, DECODE('..','hex') or ''
// for binary kinds, a quoted string for VT_BSTR and VT_DATE, and a plain number as it stands. A text of
// another kind that is not a plain number is quoted too, so no value text can become SQL of its own.
std::u16string to_pgs_str(const std::u16string& text, VARTYPE kind);
// The literal of a field's value by its own kind.
std::u16string to_pgs_str(const udb_field& field);

// The DEFAULT expression of a descriptor, or an empty text when the column gets none: a text that fits the
// column's size (in the unit the column counts; a longer one gets none, never a cut one), an integer written exactly as its value prints, a complete real-number literal, a date in
// canonical form. Any other default (an expression, a function call, a kind without DEFAULT) gives none.
std::u16string make_pgs_def_val(const t_ftd& descriptor);
// The DEFAULT expression that CREATE TABLE writes for the column: make_pgs_def_val's, but none for an
// auto-increment column nor for a text or binary column without a bound (TEXT, BYTEA). Empty when none.
std::u16string pgs_column_default(const t_ftd& descriptor);

// A complete decimal literal, written into SQL as it stands.
inline bool is_pgs_plain_number(std::u16string_view text) noexcept { return is_number_literal(text); }
