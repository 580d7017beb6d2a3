// ole_variant: construction, copying and the text conversions by variant type over our OLE Automation layer.
#include "model/ole_variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/ole_date.h"
#include "platform/variant_text.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// Gates the shortcuts in widen and narrow. An empty text counts as ASCII, and so does one holding
// NUL characters.
bool is_ascii(std::string_view text) {
  for (char c : text) {
    // Where plain char is signed, a byte such as 0xE9 is negative and would pass a bare comparison
    // with 0x80, hence the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_ascii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// ASCII needs no code-set conversion; it is the same in every ANSI code set the system runs under.
std::u16string widen(const std::string& text) {
  // Copying byte by byte is right only below 0x80, where a char and its UTF-16 unit have the same
  // number. The length comes from the string, so embedded NULs survive here, while narrow stops at
  // the first one.
  if (is_ascii(text)) return std::u16string(text.begin(), text.end());
  return tk_to_unicode(text);
}

// The counterpart of widen, but not an exact inverse: an ASCII text "ab", NUL, "cd" comes out as
// "ab". Callers that need the part after a NUL must use text_view, and has_nul tells whether there
// is one.
std::string narrow(const std::u16string& text) {
  if (is_ascii(text)) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
      if (c == 0) break;  // as the code-set conversion, up to the first NUL
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
  return tk_to_ansi(text);
}

// Writes one digit, a point, `precision` digits and an exponent, so 1.5 with precision 6 gives
// "1.500000e+00". to_chars ignores the locale, so the separator is a point whatever the process
// has set.
std::string scientific(double value, int precision) {
  if (std::isnan(value)) return "nan";  // a NaN's sign means nothing, and "-nan" is not read back as a number
  char buf[64];
  // The longest output, with precision 16 and a three-digit exponent as in
  // "-1.7976931348623157e+308", is 24 characters, so the result code needs no test with this
  // buffer. A much larger precision would need a larger one.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  return std::string(buf, res.ptr);
}

// Turns "1,5" into "1.5". Every comma is replaced, so the text must not use commas to group
// thousands. Callers pass numeric text only.
std::string with_points(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return text;
}

// The exact digits of an integer too wide for its kind, as a scale-0 decimal.
ole_variant exact_integer(bool negative, const std::string& digits) {
  std::u16string text = negative ? u"-" : u"";
  text.append(digits.begin(), digits.end());
  DECIMAL d{};
  if (FAILED(VarDecFromStr(text.c_str(), LCID_ENGLISH_US, 0, &d))) throw ole_type_exception();
  return ole_variant(d);
}

// Returns 0 to 15, or -1 for any other character; from_string relies on the negative result to
// tell a bad digit from a zero.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ole_type_exception::ole_type_exception() : tk_exception("The operating type is not supported yet", 1) {}

// ---------------------------------------------------------------- construction

ole_variant::ole_variant() { VariantInit(&var_); }

// Sets only the type tag, since VT_NULL owns nothing and needs no payload.
ole_variant ole_variant::null_value() {
  ole_variant value;
  value.var_.vt = VT_NULL;
  return value;
}

// Searches the stored BSTR length and not up to a terminator, which is the only way to see a NUL
// inside the text.
bool ole_variant::has_nul() const noexcept {
  if (var_.vt != VT_BSTR || var_.bstrVal == nullptr) return false;
  const std::u16string_view text(var_.bstrVal, SysStringLen(var_.bstrVal));
  return text.find(u'\0') != std::u16string_view::npos;
}

// On a failed copy the new value is VT_ERROR with zero companions, and nothing is thrown; a caller
// that must know has to test vartype().
ole_variant::ole_variant(const ole_variant& other) {
  VariantInit(&var_);
  tk_log(1, "ole_variant::copy ctor");
  if (FAILED(VariantCopy(&var_, &other.var_))) {
    var_.vt = VT_ERROR;
    return;
  }
  // VariantCopy sees only var_. Without these branches a copied date or 64-bit integer would print
  // as zero, because to_string and to_double read the companions and not the VARIANT's own field.
  if (other.var_.vt == VT_DATE) {
    tk_log(1, "Special processing for VT_DATE");
    st_ = other.st_;
    us_ = other.us_;
  } else if (other.var_.vt == VT_I8 || other.var_.vt == VT_UI8) {
    tk_log(1, "Special processing for VT_(U)I8 type");
    i8_ = other.i8_;
    ui8_ = other.ui8_;
  }
}

// Takes the VARIANT bit by bit without a deep copy. The source must then be reset to VT_EMPTY, or
// both destructors would free the same string or array.
ole_variant::ole_variant(ole_variant&& other) noexcept
    : i8_(other.i8_), ui8_(other.ui8_), st_(other.st_), us_(other.us_), var_(other.var_) {
  VariantInit(&other.var_);  // the string or array now belongs to this value
  other.i8_ = 0;
  other.ui8_ = 0;
  other.st_ = SYSTEMTIME{};
  other.us_ = 0;
}

ole_variant::ole_variant(const CY& value) {
  tk_log(1, "Construct ole_variant from CY");
  VariantInit(&var_);
  var_.vt = VT_CY;
  var_.cyVal = value;
}

ole_variant::ole_variant(const SYSTEMTIME& value, int sub_ms) {
  tk_log(1, "Construct ole_variant from SYSTEMTIME");
  TK_ASSERT(sub_ms >= 0 && sub_ms <= 999);
  VariantInit(&var_);
  var_.vt = VT_DATE;
  st_ = value;
  us_ = static_cast<std::uint16_t>(sub_ms);
  // On failure the value remains VT_DATE and to_string still prints it in full, since it formats
  // st_ and us_ and never reads the serial date.
  if (!SystemTimeToVariantTime(&st_, &var_.date)) {
    // The companion stays the value of record; only the serial date is missing.
    tk_log(2, "Failed to convert SYSTEMTIME->VARIANT");
    var_.date = 0;
  }
}

ole_variant::ole_variant(const DECIMAL& value) {
  tk_log(1, "Construct ole_variant from DECIMAL");
  VariantInit(&var_);
  var_.vt = VT_DECIMAL;
  var_.decVal = value;
}

ole_variant::ole_variant(const std::string& text) {
  tk_log(1, "ole_variant::ctor from string(%s)", text);
  // VariantInit has to come before attach_string: set_string calls release, which inspects and
  // clears var_, and var_ has no initializer of its own.
  VariantInit(&var_);
  attach_string(text);
}

// Null becomes an empty VT_BSTR, not a null value; use null_value() for that.
ole_variant::ole_variant(const char* text) : ole_variant(std::string(text ? text : "")) {}

ole_variant::ole_variant(const std::u16string& text) {
  tk_log(1, "ole_variant::ctor from wstring(%s)", text);
  VariantInit(&var_);
  attach_wstring(text);
}

ole_variant::ole_variant(const char16_t* text) {
  tk_log(1, "Construct ole_variant from BSTR");
  VariantInit(&var_);
  set_string(text ? std::u16string_view(text) : std::u16string_view());
}

// Fixes the kind to VT_I1 whether the platform's plain char is signed or not.
ole_variant::ole_variant(char value) : ole_variant(static_cast<signed char>(value)) {}

ole_variant::ole_variant(signed char value) {
  tk_log(1, "ole_variant::ctor from char(%d)", static_cast<int>(value));
  VariantInit(&var_);
  var_.vt = VT_I1;
  var_.cVal = value;
}

ole_variant::ole_variant(unsigned char value) {
  tk_log(1, "ole_variant::ctor from byte(%d)", static_cast<int>(value));
  VariantInit(&var_);
  var_.vt = VT_UI1;
  var_.bVal = value;
}

ole_variant::ole_variant(short value) {
  tk_log(1, "ole_variant::ctor from short(%d)", value);
  VariantInit(&var_);
  var_.vt = VT_I2;
  var_.iVal = value;
}

ole_variant::ole_variant(unsigned short value) {
  tk_log(1, "ole_variant::ctor from ushort(%d)", value);
  VariantInit(&var_);
  var_.vt = VT_UI2;
  var_.uiVal = value;
}

ole_variant::ole_variant(int value) {
  tk_log(1, "ole_variant::ctor from int(%d)", value);
  VariantInit(&var_);
  var_.vt = VT_I4;
  var_.lVal = value;
}

ole_variant::ole_variant(unsigned int value) {
  tk_log(1, "ole_variant::ctor from uint(%u)", value);
  VariantInit(&var_);
  var_.vt = VT_UI4;
  var_.ulVal = value;
}

ole_variant::ole_variant(float value) {
  tk_log(1, "ole_variant::ctor from float(%f)", value);
  VariantInit(&var_);
  var_.vt = VT_R4;
  var_.fltVal = value;
}

ole_variant::ole_variant(double value) {
  tk_log(1, "ole_variant::ctor from double(%e)", value);
  VariantInit(&var_);
  var_.vt = VT_R8;
  var_.dblVal = value;
}

// Goes through long long so that the kind is VT_I8 on platforms with a 32-bit long as well as on
// those with a 64-bit one.
ole_variant::ole_variant(long value) : ole_variant(static_cast<long long>(value)) {}

// Stores the number twice: in the VARIANT for calls that take one, and in i8_, which to_string,
// to_double and int64_value() read. Code that sets one must set the other.
ole_variant::ole_variant(long long value) {
  tk_log(1, "ole_variant::ctor(hyper, %I64d)", value);
  VariantInit(&var_);
  var_.vt = VT_I8;
  var_.llVal = value;
  i8_ = value;
}

ole_variant::ole_variant(unsigned long value) : ole_variant(static_cast<unsigned long long>(value)) {}

// As for the signed constructor, ullVal and ui8_ must hold the same number; the readers in this
// class use ui8_.
ole_variant::ole_variant(unsigned long long value) {
  tk_log(1, "ole_variant::ctor(uhyper, %I64u)", value);
  VariantInit(&var_);
  var_.vt = VT_UI8;
  var_.ullVal = value;
  ui8_ = value;
}

ole_variant::ole_variant(bool value) {
  tk_log(1, "ole_variant::ctor from bool (%d)", value ? 1 : 0);
  VariantInit(&var_);
  var_.vt = VT_BOOL;
  // The exact constant matters, because to_string prints "1" only for a value equal to
  // VARIANT_TRUE.
  var_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

ole_variant::ole_variant(std::size_t length, const unsigned char* bytes) {
  // allocate_safe_array, reached through attach_binary, looks at the current type to decide
  // whether an array can be reused, so var_ must be initialized first.
  VariantInit(&var_);
  attach_binary(length, bytes);
}

ole_variant::~ole_variant() { release(); }

// ---------------------------------------------------------------- assignment

ole_variant& ole_variant::operator=(const ole_variant& other) {
  // Without this test the release below would free the string or array that is about to be copied.
  if (this == &other) return *this;
  const VARTYPE vt = other.var_.vt;
  if (vt == VT_DATE) {
    release();
    var_.vt = VT_DATE;
    var_.date = other.var_.date;
    st_ = other.st_;
    us_ = other.us_;
    tk_log(1, "%04d-%02d-%02d %02d:%02d:%02d", st_.wYear, st_.wMonth, st_.wDay, st_.wHour, st_.wMinute, st_.wSecond);
  } else if (vt == VT_I8 || vt == VT_UI8) {
    // A 64-bit integer owns no memory, so a plain copy of the VARIANT is enough, with both
    // companions alongside it.
    release();
    var_ = other.var_;
    i8_ = other.i8_;
    ui8_ = other.ui8_;
  } else if (vt == byte_array) {
    // A source tagged as an array but with a null pointer leaves this value VT_EMPTY, the state
    // release has set; a failed array copy leaves VT_ERROR.
    release();
    if (other.var_.parray != nullptr) {
      SAFEARRAY* copy = nullptr;
      if (FAILED(SafeArrayCopy(other.var_.parray, &copy))) {
        var_.vt = VT_ERROR;
      } else {
        var_.vt = byte_array;
        var_.parray = copy;
      }
    }
  } else {
    // Copy first, so that a failed copy leaves the old value whole.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, &other.var_))) {
      release();
      var_.vt = VT_ERROR;
      return *this;
    }
    release();
    var_ = copy;
  }
  return *this;
}

// Frees the old value, takes over the other's contents and leaves the other VT_EMPTY with zero
// companions, ready to be destroyed or assigned again.
ole_variant& ole_variant::operator=(ole_variant&& other) noexcept {
  if (this == &other) return *this;
  release();
  var_ = other.var_;
  i8_ = other.i8_;
  ui8_ = other.ui8_;
  st_ = other.st_;
  us_ = other.us_;
  VariantInit(&other.var_);
  other.i8_ = 0;
  other.ui8_ = 0;
  other.st_ = SYSTEMTIME{};
  other.us_ = 0;
  return *this;
}

ole_variant& ole_variant::operator=(const std::string& text) {
  attach_string(text);
  return *this;
}

ole_variant& ole_variant::operator=(const std::u16string& text) {
  attach_wstring(text);
  return *this;
}

ole_variant& ole_variant::operator=(const std::vector<unsigned char>& bytes) {
  attach_binary(bytes);
  return *this;
}

// Every path that replaces the value goes through here, apart from an array resized in place.
// Calling it twice is harmless, because the first call leaves VT_EMPTY.
void ole_variant::release() {
  if (var_.vt == byte_array && var_.parray != nullptr) {
    SafeArrayDestroy(var_.parray);
    // The pointer is cleared so that VariantClear finds no array to destroy a second time.
    var_.parray = nullptr;
  }
  VariantClear(&var_);
  i8_ = 0;
  ui8_ = 0;
  st_ = SYSTEMTIME{};
  us_ = 0;
}

// Allocates the new string before releasing the old value, so `text` may be a view into this very
// value, such as the result of text_view(). Releasing first would leave that view dangling.
void ole_variant::set_string(std::u16string_view text) {
  // The length is narrowed to ULONG below. At this limit the text takes 2 * 0x3FFFFFFF =
  // 0x7FFFFFFE bytes, still within a signed 32-bit count.
  TK_ASSERT(text.size() <= 0x3FFFFFFFu);
  BSTR b = SysAllocStringLen(text.data(), static_cast<ULONG>(text.size()));
  TK_ASSERT(b != nullptr);
  release();
  var_.vt = VT_BSTR;
  var_.bstrVal = b;
}

void ole_variant::attach_string(const std::string& text) {
  tk_log(1, "ole_variant::attach_string('%s')", text);
  set_string(widen(text));
}

void ole_variant::attach_wstring(std::u16string_view text) { set_string(text); }

char16_t* ole_variant::allocate_wstring(std::size_t length) {
  TK_ASSERT(length <= 0x3FFFFFFFu);
  BSTR b = SysAllocStringLen(nullptr, static_cast<ULONG>(length));
  TK_ASSERT(b != nullptr);
  release();
  var_.vt = VT_BSTR;
  var_.bstrVal = b;
  return b;
}

std::u16string_view ole_variant::text_view() const noexcept {
  if (var_.vt != VT_BSTR || var_.bstrVal == nullptr) return {};
  return std::u16string_view(var_.bstrVal, SysStringLen(var_.bstrVal));
}

// An empty vector may return a null data(), which the overload accepts together with length 0.
void ole_variant::attach_binary(const std::vector<unsigned char>& bytes) {
  tk_log(1, "ole_variant::attach_binary(1)");
  attach_binary(bytes.size(), bytes.data());
}

// `bytes` must not point into this value's own array when the length changes, because the array is
// resized or replaced before the copy.
void ole_variant::attach_binary(std::size_t length, const unsigned char* bytes) {
  tk_log(1, "ole_variant::attach_binary(2)");
  // An empty value has no bytes to point at: (0, null) is an empty array, not a broken invariant.
  TK_ASSERT(bytes != nullptr || length == 0);
  allocate_safe_array(length);
  // Stops before memcpy, which must not be given a null pointer even for zero bytes.
  if (length == 0) return;
  void* data = nullptr;
  TK_ASSERT(SUCCEEDED(SafeArrayAccessData(var_.parray, &data)));
  std::memcpy(data, bytes, length);
  SafeArrayUnaccessData(var_.parray);
}

// The bytes are not cleared on every path: an array that already has n elements is returned with
// its old contents, so the caller has to write all n. Any pointer obtained earlier must be dropped
// after this call.
unsigned char* ole_variant::allocate_safe_array(std::size_t n) {
  tk_log(1, "ole_variant::allocate_safe_array (size=%d)", n);
  TK_ASSERT(n <= 0xFFFFFFFFu);
  if (var_.vt == byte_array && var_.parray != nullptr && SafeArrayGetDim(var_.parray) == 1) {
    tk_log(1, "Redimension array");
    if (get_safe_array_size() == n) return var_.parray->data.data();
    std::int32_t lower = 0;
    SafeArrayGetLBound(var_.parray, 1, &lower);
    // Keeps the existing lower bound: an array starting at 5 and resized to 3 elements then runs
    // from 5 to 7. The data pointer is read after the resize, since the storage may have moved.
    SAFEARRAYBOUND bound{static_cast<ULONG>(n), lower};
    TK_ASSERT(SUCCEEDED(SafeArrayRedim(var_.parray, &bound)));
    return var_.parray->data.data();
  }
  release();
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
  TK_ASSERT(array != nullptr);
  var_.vt = byte_array;
  var_.parray = array;
  return array->data.data();
}

// Bounds are inclusive, so 0 to 9 means 10 elements. The value must hold an array; callers check
// the type and the pointer first.
std::size_t ole_variant::get_safe_array_size() const {
  tk_log(1, "get_safe_array_size");
  TK_ASSERT(var_.vt == byte_array && var_.parray != nullptr);
  std::int32_t lower = 0, upper = 0;
  SafeArrayGetLBound(var_.parray, 1, &lower);
  SafeArrayGetUBound(var_.parray, 1, &upper);
  tk_log(1, "lower=%d, upper=%d", lower, upper);
  // An empty array has its upper bound one below the lower, for instance 0 and -1.
  if (upper < lower) return 0;
  // The subtraction is done in 64 bits, because the distance between two 32-bit bounds can exceed
  // a 32-bit integer.
  return static_cast<std::size_t>(static_cast<std::int64_t>(upper) - lower + 1);
}

// `data` is set to null before anything else, so it has a defined value on each return path. The
// pointer refers to storage owned by this value and must not be freed.
std::size_t ole_variant::get_bytes(const unsigned char*& data) const {
  data = nullptr;
  if (var_.vt == VT_EMPTY || var_.vt == VT_NULL) return 0;
  TK_ASSERT(var_.vt == byte_array);
  if (var_.parray == nullptr) return 0;
  std::size_t size = get_safe_array_size();
  data = var_.parray->data.data();
  return size;
}

// ---------------------------------------------------------------- numbers and text

double ole_variant::to_double() const {
  tk_log(1, "ole_variant::to_double(%08X)", static_cast<unsigned>(var_.vt));
  switch (var_.vt) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I1: return var_.cVal;
    case VT_I2: return var_.iVal;
    case VT_I4: return var_.lVal;
    case VT_UI1: return var_.bVal;
    case VT_UI2: return var_.uiVal;
    case VT_UI4: return var_.ulVal;
    case VT_R4: return var_.fltVal;
    case VT_R8: return var_.dblVal;
    // True comes out as -1, the number behind VARIANT_TRUE, while to_string gives "1" for the same
    // value.
    case VT_BOOL: return var_.boolVal;
    // Beyond 2^53 a double cannot hold every integer: 9007199254740993 becomes 9007199254740992.
    // Use int64_value() or to_string where each digit counts.
    case VT_I8: return static_cast<double>(i8_);
    case VT_UI8: return static_cast<double>(ui8_);
    case VT_CY: {
      double res = 0;
      HRESULT hr = VarR8FromCy(var_.cyVal, &res);
      tk_log(1, "from CURRECY: res=%lg, hr=%08X", res, static_cast<unsigned>(hr));
      return res;
    }
    case VT_DECIMAL: {
      double res = 0;
      HRESULT hr = VarR8FromDec(&var_.decVal, &res);
      tk_log(1, "from DECIMAL: res=%lg, hr=%08X", res, static_cast<unsigned>(hr));
      return res;
    }
    default:
      throw tk_mail_assertion(__FILE_NAME__, __LINE__);
  }
}

std::string ole_variant::to_string() const {
  tk_log(1, "ole_variant::to_string (vt=%08X)", static_cast<unsigned>(var_.vt));
  switch (var_.vt) {
    case VT_I1: return std::to_string(var_.cVal);
    case VT_I2: return std::to_string(var_.iVal);
    case VT_I4: return std::to_string(var_.lVal);
    case VT_INT: return std::to_string(var_.intVal);
    case VT_UI1: return std::to_string(var_.bVal);
    case VT_UI2: return std::to_string(var_.uiVal);
    case VT_UI4:
    case VT_UINT: return std::to_string(var_.ulVal);
    case VT_I8: return std::to_string(i8_);
    case VT_UI8: return std::to_string(ui8_);
    case VT_R4: return scientific(static_cast<double>(var_.fltVal), 6);
    // Sixteen digits after the point make 17 significant ones, enough to read back the same
    // double; 0.1 prints as "1.0000000000000001e-01".
    case VT_R8: return scientific(var_.dblVal, 16);
    case VT_BOOL: return var_.boolVal == VARIANT_TRUE ? "1" : "0";
    case VT_CY: {
      tk_log(1, "Converting VT_CY");
      VARIANT text;
      VariantInit(&text);
      // VariantChangeType formats by the user's locale, which may write a decimal comma;
      // with_points brings the result back to the point that all numbers here use.
      if (FAILED(VariantChangeType(&text, &var_, 0, VT_BSTR))) return {};
      std::string out = with_points(narrow(std::u16string(text.bstrVal, SysStringLen(text.bstrVal))));
      VariantClear(&text);
      return out;
    }
    case VT_DECIMAL: {
      tk_log(1, "Converting VT_DECIMAL");
      // Plain ASCII digits with a point, as VarBstrFromDec writes them: no UTF-16 text between.
      return VarDecText(var_.decVal);
    }
    case VT_DATE:
      tk_log(1, "Converting VT_DATE");
      // Built from the companions, so the microseconds, which the serial date cannot carry, are
      // printed too.
      return ole_date(st_, us_).to_string(true);
    case VT_BSTR:
      if (var_.bstrVal == nullptr) return {};
      return narrow(std::u16string(var_.bstrVal, SysStringLen(var_.bstrVal)));
    case byte_array: {
      tk_log(1, "Converting VT_ARRAY");
      if (var_.parray == nullptr || SafeArrayGetDim(var_.parray) != 1) return {};
      const std::size_t size = get_safe_array_size();
      if (size == 0) return {};
      // Every byte is printed: a large binary value cut here would reach the destination cut.
      const unsigned char* data = var_.parray->data.data();
      // Two characters of prefix and two per byte: 3 bytes give 8 characters, such as "0x0AFF10".
      std::string out(2 + 2 * size, '\0');
      out[0] = '0';
      out[1] = 'x';
      constexpr std::size_t chunk = 1u << 20;
      std::string hex(2 * chunk + 1, '\0');
      // tk_bytes_to_hex takes its count as an int, so the work is split into blocks of 2^20 bytes.
      // The block starting at byte `done` lands at 2 + 2 * done, so the second one begins at
      // character 2097154.
      for (std::size_t done = 0; done < size; done += chunk) {
        const std::size_t n = std::min(chunk, size - done);
        tk_bytes_to_hex(static_cast<int>(n), data + done, hex.data());
        std::memcpy(out.data() + 2 + 2 * done, hex.data(), 2 * n);
      }
      return out;
    }
    // VT_EMPTY, VT_NULL and VT_ERROR end here with an empty text, the same as an empty VT_BSTR
    // gives; is_null() tells the first two from it.
    default:
      return {};
  }
}

// A VT_BSTR is returned directly, because a trip through to_string would lose characters that the
// ANSI code set lacks. Other kinds go through the virtual to_string, so an override of that one
// takes effect here too.
std::u16string ole_variant::to_wstring() const {
  if (var_.vt == VT_BSTR) {
    if (var_.bstrVal == nullptr) return {};
    return std::u16string(var_.bstrVal);  // up to the first NUL
  }
  return widen(to_string());
}

// ---------------------------------------------------------------- values from text

ole_variant ole_variant::from_string(const std::string& text, VARTYPE kind) {
  tk_log(1, "ole_variant::from_string('%s', 0x%08X)", text, static_cast<unsigned>(kind));
  if (text.empty()) return kind == VT_BSTR ? ole_variant(std::u16string()) : ole_variant();

  switch (kind) {
    case VT_I1: return ole_variant(static_cast<signed char>(var_atoi(text)));
    // The casts in these narrow kinds keep the low bits and do not reject a number out of range:
    // 300 read as VT_UI1 gives 44.
    case VT_UI1: return ole_variant(static_cast<unsigned char>(var_atoi(text)));
    case VT_I2: return ole_variant(static_cast<short>(var_atoi(text)));
    case VT_UI2: return ole_variant(static_cast<unsigned short>(var_atoi(text)));
    case VT_I4: return ole_variant(static_cast<int>(var_atoi(text)));
    case VT_UI4: {
      // As scanf "%u": a negative number wraps, a number past 2^64 - 1 saturates, none gives 0.
      bool negative = false;
      std::string digits;
      if (!var_leading_integer(text, negative, digits)) return ole_variant(0u);
      std::uint64_t mag = 0;
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
      // from_chars leaves mag untouched when the number is too large, so the saturated value has
      // to be set by hand. The cast below then keeps the low 32 bits: "-1" gives 4294967295 and
      // "4294967296" gives 0.
      if (res.ec == std::errc::result_out_of_range) mag = UINT64_MAX;
      return ole_variant(static_cast<unsigned int>(negative ? 0 - mag : mag));
    }
    case VT_I8:
    case VT_UI8: {
      bool negative = false;
      std::string digits;
      if (!var_leading_integer(text, negative, digits)) {
        return kind == VT_I8 ? ole_variant(0LL) : ole_variant(0ULL);
      }
      std::uint64_t mag = 0;
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
      const bool fits64 = res.ec == std::errc();
      if (kind == VT_I8 && fits64) {
        if (!negative && mag <= static_cast<std::uint64_t>(INT64_MAX)) return ole_variant(static_cast<long long>(mag));
        // The negative range reaches one further than the positive: "-9223372036854775808" has
        // magnitude 2^63, which is INT64_MAX + 1. Negating in unsigned arithmetic avoids the
        // overflow that a signed negation would cause.
        if (negative && mag <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
          return ole_variant(static_cast<long long>(0 - mag));
        }
      }
      // A negative text asked for as VT_UI8 does not wrap, unlike VT_UI4 above: "-5" goes on to
      // become the decimal -5. Callers must therefore look at vartype() and not assume the kind
      // they requested.
      if (kind == VT_UI8 && fits64 && !negative) return ole_variant(static_cast<unsigned long long>(mag));
      // Too wide for the kind (NUMBER(19) and NUMBER(20) values reach 10^20): keep every digit.
      return exact_integer(negative, digits);
    }
    case VT_R4: return ole_variant(static_cast<float>(var_atof(with_points(text))));
    case VT_R8: return ole_variant(var_atof(with_points(text)));
    case VT_CY: {
      tk_log(1, "GOT VT_CY");
      // The conversion runs under US English, where the point is the decimal separator, so commas
      // are replaced first. A text that fails gives VT_EMPTY.
      std::u16string wide = widen(with_points(text));
      CY value{};
      HRESULT hr = VarCyFromStr(wide.c_str(), LCID_ENGLISH_US, 0, &value);
      if (FAILED(hr)) {
        tk_log(3, "VarCyFromStr failed: %08X", static_cast<unsigned>(hr));
        return ole_variant();
      }
      return ole_variant(value);
    }
    case VT_DECIMAL: {
      tk_log(1, "GOT VT_DECIMAL");
      std::u16string wide = widen(with_points(text));
      DECIMAL value{};
      HRESULT hr = VarDecFromStr(wide.c_str(), LCID_ENGLISH_US, 0, &value);
      if (FAILED(hr)) {
        tk_log(3, "VarDecFromStr failed: %08X", static_cast<unsigned>(hr));
        // A number too wide to hold is reported, never turned into NULL.
        if (hr == DISP_E_OVERFLOW) throw ole_type_exception();
        return ole_variant();
      }
      return ole_variant(value);
    }
    case VT_DATE: {
      tk_log(1, "GOT VT_DATE");
      ole_date date(text);
      // A text that no date form matches gives VT_EMPTY and does not throw; a caller that must
      // tell it from an empty text has to check the text itself.
      if (!date.is_valid()) return ole_variant();
      return ole_variant(date.date_time, date.microseconds);
    }
    case VT_BOOL: {
      // The words are tried first, in any letter case; other texts are read as integers, so "2" is
      // true and "0" is false.
      if (tk_compare_nocase(text, "yes") == 0 || tk_compare_nocase(text, "true") == 0) return ole_variant(true);
      if (tk_compare_nocase(text, "no") == 0 || tk_compare_nocase(text, "false") == 0) return ole_variant(false);
      return ole_variant(var_atoi(text) != 0);
    }
    case VT_BLOB:
    case byte_array: {
      // The "0x" prefix has two characters, so it does not alter whether the length is even and
      // the test can precede its removal. It also guarantees that text[1] exists below, as the
      // text is not empty.
      if (text.size() % 2 != 0) {
        tk_log(2, "Incorrect BLOB (size is odd)");
        return ole_variant();
      }
      std::size_t start = 0;
      if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) start = 2;
      tk_log(1, "Got BLOB size: %d", text.size());
      // "0x0AFF" has 6 characters and starts at 2, giving 2 bytes, 0A and FF. A bare "0x" gives an
      // array of no bytes, which is not the same as VT_EMPTY.
      const std::size_t count = (text.size() - start) / 2;
      ole_variant result;
      result.allocate_safe_array(count);
      unsigned char* out = result.var_.parray->data.data();
      for (std::size_t i = 0; i < count; ++i) {
        // A pair is read as far as it is a hexadecimal number; no digit at all gives 0.
        const int high = hex_value(text[start + 2 * i]);
        const int low = hex_value(text[start + 2 * i + 1]);
        int value = 0;
        // "4G" is read as 4 and "G4" as 0: a bad first digit ends the pair whatever follows it.
        if (high >= 0) value = low >= 0 ? high * 16 + low : high;
        out[i] = static_cast<unsigned char>(value);
      }
      return result;
    }
    // Reached by kinds without a case of their own, including a VT_BSTR with text. The companions
    // may stay zero, since VT_I8, VT_UI8 and VT_DATE, the kinds that need them, are handled above.
    default: {
      ole_variant result(widen(text));
      VARIANT changed;
      VariantInit(&changed);
      if (FAILED(VariantChangeType(&changed, &result.var_, 0, kind))) throw ole_type_exception();
      tk_log(1, "VariantChangeType succeeded");
      result.release();
      // Ownership of whatever `changed` holds passes to result, so `changed` must not be cleared
      // here; the source string was freed by the release just before.
      result.var_ = changed;
      return result;
    }
  }
}

// A string is taken over in UTF-16, keeping its NULs and the characters outside the ANSI code set.
// For other kinds the text is narrowed first, so an ASCII text is read only up to its first NUL.
ole_variant ole_variant::from_wstring(const std::u16string& text, VARTYPE kind) {
  tk_log(1, "ole_variant::from_wstring");
  if (kind == VT_BSTR) return ole_variant(text);
  return from_string(narrow(text), kind);
}

// Compares the whole type tag, so byte arrays and VT_BLOB give false; to_string writes a byte
// array as a 0x number, which takes no quotes.
bool ole_is_quoted_type(VARTYPE kind) { return kind == VT_BSTR || kind == VT_DATE; }
