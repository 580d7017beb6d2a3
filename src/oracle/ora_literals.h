// The Oracle side's value vocabulary when Oracle is written: the column type of a field descriptor, the
// DEFAULT expression of a column, the SQL literal of a value, and GUID-shaped texts written as raw bytes.
#pragma once

#include <string>

#include "model/t_ftd.h"
#include "model/udb_field.h"

// The longest NVARCHAR2 and RAW the writer declares; text and binary columns without a size or above it are
// large objects (CLOB, BLOB).
constexpr int ora_max_inline_size = 2000;

// The column type of a descriptor; with without_size the bare type names. A kind without an Oracle type (the
// byte array among them) and a missing descriptor are internal assertions.
std::u16string get_ora_native_type(const t_ftd* descriptor, bool without_size);

// The DEFAULT expression of a column, or an empty text when it gets none. Only a complete literal of the
// column's kind is written, so no default text can become SQL of its own.
std::u16string make_ora_def_val(const t_ftd* descriptor);

// The literal of a value given as text: '' for an empty text (NULL to Oracle), to_date(...) for dates, '<hex>'
// for binary values, a quoted string for text, a plain number as it stands (any other text is quoted).
std::u16string to_oracle_str(const std::u16string& text, VARTYPE kind);
// The literal of a field's value by its own kind; a text holding a GUID after the word guid becomes
// HEXTORAW of the GUID's bytes in memory order.
std::u16string to_oracle_str(const udb_field* field);

// Finds a GUID written after the word "guid" (or "GUID") in a text of at least 45 characters.
class ole_guid_extractor {
 public:
  explicit ole_guid_extractor(const std::string& text);

  // The 32 hexadecimal digits in text order, or an empty text when no GUID was found.
  std::u16string extract() const;

  int brace_position = -1;
  std::u16string text;
  bool found = false;
};
