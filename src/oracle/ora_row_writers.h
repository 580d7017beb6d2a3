// The pieces of writing one row into Oracle: the INSERT that returns the new row's ROWID, the large-object
// writer that fills the row's CLOB and BLOB columns through locators, and the matching of a record's fields
// to the destination's column names.
#pragma once

#include <string>
#include <vector>

#include "model/udb_record.h"
#include "oracle/ora_stmt.h"
#include "oracle/ora_validator.h"
#include "platform/oci.h"

// One per table, used by one insert at a time.
class ora_get_rowid {
 public:
  ora_get_rowid();
  ~ora_get_rowid();
  ora_get_rowid(const ora_get_rowid&) = delete;
  ora_get_rowid& operator=(const ora_get_rowid&) = delete;

  // Runs the INSERT (given without its closing parenthesis) with commit on success and returns the ROWID.
  std::u16string do_insert(const std::u16string& text);

 private:
  static sb4 cbf_no_data(void* context, OCIBind* bind, ub4 iter, ub4 index, void** buffer, ub4* length, ub1* piece,
                         void** indicator);
  static sb4 cbf_get_data(void* context, OCIBind* bind, ub4 iter, ub4 index, void** buffer, ub4** length,
                          ub1* piece, void** indicator, ub2** return_code);

  static constexpr ub4 buffer_bytes = 512;
  ub4 length_ = buffer_bytes;
  ora_stmt stmt_;
  OCIBind* bind_ = nullptr;
  char16_t buffer_[buffer_bytes / sizeof(char16_t)] = {};
};

// A large-object column of a written row: where it stands in the table and in the record.
struct ora_lob_column {
  int schema_position = 0;
  int record_position = 0;
  VARTYPE vartype = 0;  // VT_BSTR: CLOB; otherwise BLOB
  std::u16string name;
};

// Writes the large objects of one inserted row: selects the row's locators FOR UPDATE by its ROWID, writes each
// value in one piece (CLOB text as UTF-16) and commits.
class ora_lob_insert {
 public:
  // Every large-object column of the schema, at the same position in the record.
  ora_lob_insert(const std::u16string& table, const std::vector<t_ftd*>& schema);
  ora_lob_insert(const std::u16string& table, const std::vector<ora_lob_column>& columns);
  ~ora_lob_insert();
  ora_lob_insert(const ora_lob_insert&) = delete;
  ora_lob_insert& operator=(const ora_lob_insert&) = delete;

  // A row that is not there raises a level-0 tk_exception; Oracle errors raise ora_exception (the row itself
  // stays, it was committed).
  void insert(const std::u16string& rowid, const udb_record& record);

  const std::vector<ora_lob_column>& columns() const noexcept { return columns_; }

 private:
  void allocate();
  void write_blob(std::size_t i, const udb_record& record);
  void write_clob(std::size_t i, const udb_record& record);

  std::u16string table_;
  std::vector<OCIDefine*> defines_;
  std::vector<ora_lob_column> columns_;
  std::vector<OCILobLocator*> locators_;
};

// The record's field names as the table builder spelled the columns: upper-cased when asked, made safe, and a
// name that a later field repeats (case ignored) numbered, as the builder numbered it.
class ora_field_finder {
 public:
  ora_field_finder(const udb_record& record, bool upper_names);

  // The record position of the exactly equal name, -1 when none.
  int get_field_idx(const std::u16string& name) const;

 private:
  bool upper_names_;
  ora_fn_validator validator_;
  std::vector<std::u16string> names_;
};
