// ole_variant: the value of every field, default and literal of the system, an OLE Automation VARIANT with exact
// companions for 64-bit integers and date-times, converted to and from text by variant type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"
#include "toolkit/tk_exception.h"

// Raised when a text cannot become the requested kind: level 1, "The operating type is not supported yet".
class ole_type_exception : public tk_exception {
 public:
  ole_type_exception();
};

// A value of one VARTYPE. Copies are deep; a value is used by one thread at a time.
// For VT_I8, VT_UI8 and VT_DATE the companion (64-bit integer, or SYSTEMTIME with the microseconds below its
// milliseconds) is the value of record.
// Binary values are one-dimension byte arrays (VT_ARRAY | VT_UI1); VT_BLOB only marks binary columns.
// A source NULL is VT_NULL (null_value()); VT_EMPTY is "no value" (no default, an empty text read as a
// number); both are NULL to every writer, while an empty VT_BSTR is an empty text. Integers too wide for their kind and decimals of many digits keep their exact digits
// as VT_DECIMAL (see from_string).
class ole_variant {
 public:
  static constexpr VARTYPE byte_array = VT_ARRAY | VT_UI1;

  ole_variant();  // VT_EMPTY
  static ole_variant null_value();  // VT_NULL
  ole_variant(const ole_variant& other);
  ole_variant(ole_variant&& other) noexcept;
  explicit ole_variant(const CY& value);
  explicit ole_variant(const SYSTEMTIME& value, int sub_ms = 0);  // VT_DATE; sub_ms: microseconds 0..999
  explicit ole_variant(const DECIMAL& value);
  ole_variant(const std::string& text);     // VT_BSTR, through the ANSI code set
  ole_variant(const char* text);            // VT_BSTR, as above (keeps a literal from becoming a bool)
  ole_variant(const std::u16string& text);  // VT_BSTR, unchanged, full length
  ole_variant(const char16_t* text);        // VT_BSTR, up to the first NUL; null gives an empty string
  ole_variant(char value);                  // VT_I1
  ole_variant(signed char value);           // VT_I1
  ole_variant(unsigned char value);         // VT_UI1
  ole_variant(short value);                 // VT_I2
  ole_variant(unsigned short value);        // VT_UI2
  ole_variant(int value);                   // VT_I4
  ole_variant(unsigned int value);          // VT_UI4
  ole_variant(float value);                 // VT_R4
  ole_variant(double value);                // VT_R8
  ole_variant(long value);                  // VT_I8
  ole_variant(long long value);             // VT_I8
  ole_variant(unsigned long value);         // VT_UI8
  ole_variant(unsigned long long value);    // VT_UI8
  ole_variant(bool value);                  // VT_BOOL, -1 for true
  ole_variant(std::size_t length, const unsigned char* bytes);  // byte array; (0, nullptr) is an empty array
  virtual ~ole_variant();

  ole_variant& operator=(const ole_variant& other);
  ole_variant& operator=(ole_variant&& other) noexcept;
  ole_variant& operator=(const std::string& text);                // attach_string
  ole_variant& operator=(const std::u16string& text);             // attach_wstring
  ole_variant& operator=(const std::vector<unsigned char>& bytes);  // attach_binary

  // Replace the value with a string or a byte array.
  void attach_string(const std::string& text);
  void attach_wstring(std::u16string_view text);
  void attach_binary(const std::vector<unsigned char>& bytes);
  void attach_binary(std::size_t length, const unsigned char* bytes);  // null with a length > 0: internal error

  // Makes the value a one-dimension byte array of n elements (an existing one is resized, keeping its lower bound)
  // and returns its bytes to be written in place (valid while the value is unchanged).
  unsigned char* allocate_safe_array(std::size_t n);
  // Makes the value a text of `length` NUL characters and returns them to be written in place (valid while the
  // value is unchanged): a large text is built once, where it will stay.
  char16_t* allocate_wstring(std::size_t length);
  // The characters of a VT_BSTR, NULs included, without a copy (valid while the value is unchanged); empty for
  // any other kind.
  std::u16string_view text_view() const noexcept;
  // The element count of a one-dimension byte array.
  std::size_t get_safe_array_size() const;
  // The byte count and, through data, the bytes of a byte array (valid while the value is unchanged);
  // 0 and null for VT_EMPTY and VT_NULL; any other kind is an internal error.
  std::size_t get_bytes(const unsigned char*& data) const;

  // The value as a double; VT_DATE, VT_BSTR, byte arrays and other non-numbers are an internal error.
  double to_double() const;
  // The text form by kind (narrow: ANSI code set; wide: UTF-16). Numbers always use '.'.
  virtual std::string to_string() const;
  virtual std::u16string to_wstring() const;

  // A new value of the requested kind from text. An empty text gives VT_EMPTY (an empty string for VT_BSTR).
  // A text that cannot become the kind throws ole_type_exception.
  static ole_variant from_string(const std::string& text, VARTYPE kind);
  static ole_variant from_wstring(const std::u16string& text, VARTYPE kind);

  VARTYPE vartype() const noexcept { return var_.vt; }
  bool is_empty() const noexcept { return var_.vt == VT_EMPTY; }
  // No value at all: VT_NULL or VT_EMPTY.
  bool is_null() const noexcept { return var_.vt == VT_NULL || var_.vt == VT_EMPTY; }
  // A VT_BSTR whose full length holds a NUL character (the text forms stop at the first one).
  bool has_nul() const noexcept;
  const VARIANT& variant() const noexcept { return var_; }
  std::int64_t int64_value() const noexcept { return i8_; }
  std::uint64_t uint64_value() const noexcept { return ui8_; }
  const SYSTEMTIME& system_time() const noexcept { return st_; }
  // The microseconds of a VT_DATE below system_time().wMilliseconds, 0..999.
  int microseconds() const noexcept { return us_; }

 private:
  void release();  // frees what the value owns; leaves VT_EMPTY and zero companions
  void set_string(std::u16string_view text);

  std::int64_t i8_ = 0;
  std::uint64_t ui8_ = 0;
  SYSTEMTIME st_{};
  std::uint16_t us_ = 0;  // the serial date cannot hold microseconds: they travel next to st_
  VARIANT var_;
};

// True for the kinds that SQL literal builders enclose in single quotes: VT_BSTR and VT_DATE.
bool ole_is_quoted_type(VARTYPE kind);
