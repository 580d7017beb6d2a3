// Oracle column types as declared in DDL: parsing, the catalogue spelling, and how a client describes them.
#pragma once

#include <string>
#include <vector>

#include "sim_lexer.h"
#include "sim_service.h"

namespace ocisim {

// The families that decide how a value is stored and delivered.
enum class type_family { text, fixed_text, clob, long_text, number, binary_float, binary_double, date, timestamp,
                         timestamp_tz, timestamp_ltz, interval_ym, interval_ds, raw, long_raw, blob, rowid,
                         bfile };  // a BFILE holds its BFILENAME locator; no file is ever read

struct oracle_type {
  type_family family = type_family::text;
  std::string data_type;   // catalogue spelling: "VARCHAR2", "NUMBER", "TIMESTAMP(6) WITH TIME ZONE" ...
  int length = 0;          // DATA_LENGTH in bytes
  int char_length = 0;     // declared length in characters for text types
  bool char_used = false;  // VARCHAR2(n CHAR)
  bool has_precision = false;
  int precision = 0;       // NUMBER(p,s), FLOAT(b), fraction digits of timestamps, leading digits of intervals
  bool has_scale = false;
  int scale = 0;
  bool national = false;   // NCHAR, NVARCHAR2, NCLOB
};

// Parses a type starting at tokens[pos]; advances pos. Throws sim_error 902 for an unknown type.
oracle_type parse_type(const std::vector<token>& tokens, std::size_t& pos);

// Rebuilds a type from its catalogue row (DATA_TYPE, DATA_LENGTH, precision, scale, CHAR_USED, char length).
oracle_type type_from_catalogue(const std::string& data_type, int length, bool has_precision, int precision,
                                bool has_scale, int scale, bool char_used, int char_length);

// The describe a client sees for a column of this type.
column_desc describe_type(const oracle_type& t);

}  // namespace ocisim
