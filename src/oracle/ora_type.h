// The column objects of an Oracle cursor: one per select-list item, each owning its fetch buffer and
// turning the fetched value into an ole_variant of the right kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/ole_variant.h"
#include "model/t_ftd.h"
#include "platform/oci.h"

// The base: name, nullability, size, the external type it reads with and the indicator each fetch
// writes (-1 NULL; above 0 or -2: the value did not fit the buffer). Buffers are made once, in the
// constructor, and reused for every row.
class ora_type {
 public:
  // Reads the item's name and nullability from its describe parameter; `type` is the type kept.
  ora_type(OCIParam* item, ub1 type);
  virtual ~ora_type();
  ora_type(const ora_type&) = delete;
  ora_type& operator=(const ora_type&) = delete;

  virtual VARTYPE get_vartype() const;
  virtual std::unique_ptr<t_ftd> get_ftd() const;
  // The fetched value (not called for a NULL).
  virtual void to_variant(ole_variant& value) = 0;
  // Binds the buffer and the indicator to the select-list position (from 1).
  virtual void define(OCIStmt* stmt, ub4 position) = 0;

  bool is_null() const noexcept { return indicator == -1; }
  // Raises ORA-01406 naming the column when the last fetch cut its value: a value is never passed
  // on shortened.
  void check_whole() const;

  OCIDefine* define_handle = nullptr;
  std::u16string name;
  bool nullable = true;
  unsigned size = 0;
  // The size counts characters, not bytes: the column declares its length so (n CHAR, national types).
  bool char_semantics = false;
  ub1 type = 0;
  sb2 indicator = 0;

 protected:
  void define_buffer(OCIStmt* stmt, ub4 position, void* buffer, sb4 buffer_size, ub2 external_type, ub2* rlen);
};

// Texts: VARCHAR2, VARCHAR, CHAR and their national forms, read as UTF-16.
class ora_string : public ora_type {
 public:
  // data_size: the server's bytes; char_size: the declared characters of a character-semantics column, else 0.
  ora_string(OCIParam* item, ub2 data_size, ub2 char_size);
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;

 private:
  std::vector<char16_t> buffer_;
  ub2 length_ = 0;  // bytes returned by the fetch
};

// NUMBER and FLOAT (and BINARY_FLOAT/BINARY_DOUBLE), read as Oracle's text and converted by kind; a
// column of an integer kind (declared digits that fit 64 bits) is read as a binary integer, with no text between.
class ora_number : public ora_type {
 public:
  ora_number(OCIParam* item, ub2 described_type, int precision, int scale);
  VARTYPE get_vartype() const override { return vartype; }
  std::unique_ptr<t_ftd> get_ftd() const override;
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;

  int precision = 0;
  int scale = 0;
  VARTYPE vartype = VT_R8;

 private:
  bool is_integer_kind() const noexcept;
  // The fetched text of an exact decimal into the value; false when it is not plain ASCII.
  bool decimal_to_variant(ole_variant& value) const;

  char16_t buffer_[255] = {};  // 510 bytes
  std::int64_t integer_ = 0;
};

// Values read as text: LONG, LONG RAW (hex, becomes bytes) and ROWID.
class ora_str_repr : public ora_type {
 public:
  ora_str_repr(OCIParam* item, ub2 described_type);
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;

 private:
  std::vector<char16_t> buffer_;
};

// DATE and the TIMESTAMP kinds, through a timestamp descriptor of the column's own kind. A value without zone
// from year 1 on is a VT_DATE; one with a zone (WITH [LOCAL] TIME ZONE: the same instant, with its offset) or
// before year 1 (a BC date) is its PostgreSQL input text, which the date value cannot hold.
class ora_date : public ora_type {
 public:
  ora_date(OCIParam* item, ub2 described_type);
  ~ora_date() override;
  VARTYPE get_vartype() const override { return VT_DATE; }
  std::unique_ptr<t_ftd> get_ftd() const override;
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;

 private:
  bool zoned_ = false;
  ub4 descriptor_type_ = OCI_DTYPE_TIMESTAMP;
  ub2 define_type_ = SQLT_TIMESTAMP;
  OCIDateTime* descriptor_ = nullptr;
};

// PostgreSQL's interval input text of an INTERVAL DAY TO SECOND value as the client hands over its fields (each
// carrying the value's sign): nanoseconds rounded half away from zero to the microsecond, and a rounding that
// reaches 24 hours carried into a day, as Oracle holds it ("1 days 00:00:00.000000", never "0 days 24:00:00").
std::string ora_day_to_second_text(sb4 days, sb4 hours, sb4 minutes, sb4 seconds, sb4 nanos);

// INTERVAL YEAR TO MONTH and DAY TO SECOND, through an interval descriptor; the value is PostgreSQL's interval
// input text, exact to the microsecond.
class ora_interval : public ora_type {
 public:
  ora_interval(OCIParam* item, ub2 described_type);
  ~ora_interval() override;
  VARTYPE get_vartype() const override { return VT_BSTR; }
  std::unique_ptr<t_ftd> get_ftd() const override;
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;

 private:
  bool year_to_month_ = false;
  OCIInterval* descriptor_ = nullptr;
};

// RAW: the fetched bytes with their returned length.
class ora_binary : public ora_type {
 public:
  ora_binary(OCIParam* item, ub2 data_size);
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;

 private:
  std::vector<unsigned char> buffer_;
  ub2 length_ = 0;
};

// CLOB, NCLOB and BLOB, read whole through the locator in pieces.
class ora_lob : public ora_type {
 public:
  ora_lob(OCIParam* item, ub2 described_type);
  ~ora_lob() override;
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;
  // Up to `amount` units (UTF-16 units of a CLOB, bytes of a BLOB) from the offset (from 1) into the buffer,
  // which holds them all; the amount read, 0 past the end. One round trip each.
  ub4 read_lob(ub4 offset, void* buffer, ub4 amount, ub4 buffer_length);

 private:
  // Reads the whole value into `value`, which `allocate` makes a text or byte array of n units.
  template <class Unit>
  void read_whole(ole_variant& value, Unit* (*allocate)(ole_variant&, std::size_t));

  OCILobLocator* locator_ = nullptr;
  ub1 form_ = SQLCS_IMPLICIT;  // the character set form of the LOB being read
  std::vector<unsigned char> piece_;  // the first piece of each value, made at the first read
};

// Any other type: fetched as text and discarded; every row holds the text "<unsupported type>".
class ora_dummy : public ora_type {
 public:
  explicit ora_dummy(OCIParam* item);
  void to_variant(ole_variant& value) override;
  void define(OCIStmt* stmt, ub4 position) override;

 private:
  char16_t discarded_[2] = {};
  sb2 discarded_indicator_ = 0;
};
