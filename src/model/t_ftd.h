// The field descriptor: one column's size, name, value kind, flags, default and type-specific extra.
#pragma once

#include <cstdint>
#include <string>

#include "model/ole_variant.h"

// A plain record that the readers create on the heap and hand to a record set (udb_recordset::add_field),
// which owns it; schemas hold it by pointer.
//
// `reserved` by kind: VT_DATE 2 date, 3 time, 4 timestamp with time zone, anything else timestamp (the Oracle
// reader sets 1); VT_DECIMAL precision * 256 + scale; VT_BSTR 10 marks a LONG column, 11 an interval column;
// otherwise 0.
struct t_ftd {
  static constexpr int date_column = 2;
  static constexpr int time_column = 3;
  static constexpr int timestamp_column = 1;
  static constexpr int timestamptz_column = 4;
  static constexpr int long_column = 10;
  static constexpr int interval_column = 11;

  int size = 0;  // characters for text, bytes for binary; 0: no stated size
  // A text column whose size counts bytes of the source's character set, not characters (Oracle's BYTE
  // semantics); a default must fit in that many bytes.
  bool size_in_bytes = false;
  std::u16string name;
  VARTYPE vartype = 0;             // VARTYPE of the column's values; VT_BLOB (65) for binary columns
  std::u16string native_type_name;  // the column's own type name where the reader records one ("LONG")
  bool b_auto_increment = false;
  bool b_not_null = false;
  ole_variant default_value;  // VT_EMPTY when the column has none
  // The source's own text of the column's default, as its catalogue holds it (blanks around it trimmed); empty
  // when it states none. Kept beside default_value, which is empty where the text is no value, so that a default
  // that does not reach the destination can be named.
  std::u16string source_default;
  int reserved = 0;
  std::string pgs_type_name;  // only the PostgreSQL record set fills and reads it

  t_ftd() = default;
  // "ctor2": the argument order differs from the member order on purpose (it is the readers' order).
  t_ftd(int size, const std::u16string& name, VARTYPE vartype, bool b_not_null, bool b_auto_increment,
        const ole_variant& default_value, int reserved, const std::u16string& native_type_name);

  // The packing of `reserved` for VT_DECIMAL columns.
  static int decimal_reserved(int precision, int scale) noexcept { return precision * 256 + scale; }
  int decimal_precision() const noexcept { return (reserved >> 8) & 0xFF; }
  int decimal_scale() const noexcept { return reserved & 0xFF; }
};
