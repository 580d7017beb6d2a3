// PostgreSQL identifier rules and safe names, and the three validators seeded with the names in use.
#include "postgres/pgs_validator.h"

#include "postgres/pgs_engine.h"
#include "postgres/pgs_fn_validator.h"
#include "postgres/pgs_in_validator.h"
#include "postgres/pgs_reserved_words.h"
#include "postgres/pgs_tn_validator.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

bool is_name_char(char16_t c) { return c == u'_' || c == u'$' || tk_is_alnum(c); }

std::size_t utf8_units(char16_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  // A surrogate pair is 4 bytes, 2 for each half.
  if (c >= 0xD800 && c <= 0xDFFF) return 2;
  return 3;
}

}  // namespace

pgs_validator::pgs_validator() : udb_validator(max_name_length) {
  tk_log(2, "pgs_validator::ctor");
  load_reserved_words(false);
}

pgs_validator::pgs_validator(bool always_reserved) : udb_validator(max_name_length) {
  tk_log(2, "pgs_validator::ctor");
  load_reserved_words(always_reserved);
}

void pgs_validator::load_reserved_words(bool always) {
  // Reached even when the words are forced, so that a validator without a session is an internal error.
  const pgs_engine* engine = pgs_engine::instance_ptr();
  if (!always && engine->settings().case_sensitive) return;
  restricted_names.reserve(reserved_words_count);
  for (const char16_t* const* word = reserved_words; **word != u'\0'; ++word) restricted_names.emplace_back(*word);
}

std::size_t pgs_validator::utf8_length(const std::u16string& name) noexcept {
  std::size_t bytes = 0;
  for (char16_t c : name) bytes += utf8_units(c);
  return bytes;
}

bool pgs_validator::is_acceptable(const std::u16string& name) const {
  tk_wlog(1, u"pgs_validator::is_acceptable(%s)", name);
  // The server counts the limit in UTF-8 bytes too.
  return has_identifier_form(name, is_name_char) && utf8_length(name) <= static_cast<std::size_t>(max_name_bytes);
}

std::u16string pgs_validator::get_safe_name(const std::u16string& name) const { return get_safe_name(name, 0); }

std::u16string pgs_validator::get_safe_name(const std::u16string& name, int first_number) const {
  tk_wlog(1, u"pgs_validator::get_safe_name(%s)", name);
  std::u16string work = identifier_form(name, is_name_char);
  if (is_acceptable(work) && !is_duplicated(work)) return work;
  // Room for the five-digit suffix, in characters and in the server's bytes, so no candidate is cut.
  if (work.size() > static_cast<std::size_t>(max_name_length - 5)) work.resize(max_name_length - 6);
  while (utf8_length(work) > static_cast<std::size_t>(max_name_bytes - 5)) work.pop_back();
  const std::size_t stem = work.size();
  work.resize(stem + 5);
  constexpr int variants = 100000;
  const int first = ((first_number % variants) + variants) % variants;
  for (int i = 0; i < variants; ++i) {
    for (int digit = 4, rest = (first + i) % variants; digit >= 0; --digit, rest /= 10) {
      work[stem + static_cast<std::size_t>(digit)] = static_cast<char16_t>(u'0' + rest % 10);
    }
    if (is_acceptable(work) && !is_duplicated(work)) return work;
  }
  throw tk_exception(
      tk_wformat(u"Cannot generate a unique name for '%s': every numbered variant is taken", tk_shown_name(name)), 1);
}

pgs_fn_validator::pgs_fn_validator(const udb_record& record) : case_sensitive_(pgs_engine::instance()->settings().case_sensitive) {
  tk_log(2, "pgs_fn_validator::ctor1");
  for (const udb_field* field : record) {
    TK_ASSERT(field != nullptr);
    add_existing_name(field->name);
  }
}

pgs_fn_validator::pgs_fn_validator(const std::vector<t_ftd*>& descriptors)
    : case_sensitive_(pgs_engine::instance()->settings().case_sensitive) {
  tk_log(2, "pgs_fn_validator::ctor1");
  for (const t_ftd* descriptor : descriptors) {
    TK_ASSERT(descriptor != nullptr);
    add_existing_name(descriptor->name);
  }
}

bool pgs_fn_validator::is_system_column(const std::u16string& name, bool case_sensitive) {
  static const char16_t* const system_columns[] = {u"tableoid", u"xmin", u"cmin", u"xmax", u"cmax", u"ctid"};
  for (const char16_t* column : system_columns) {
    if (case_sensitive ? name == column : tk_equal_nocase(name, column)) return true;
  }
  return false;
}

bool pgs_fn_validator::is_acceptable(const std::u16string& name) const {
  if (!pgs_validator::is_acceptable(name)) return false;
  if (is_system_column(name, case_sensitive_)) {
    tk_wlog(2, u"Name '%s' is a system column of every PostgreSQL table", name);
    return false;
  }
  return true;
}

pgs_tn_validator::pgs_tn_validator(const std::vector<std::u16string>& first, const std::vector<std::u16string>& second) {
  for (const std::u16string& name : first) add_existing_name(name);
  for (const std::u16string& name : second) add_existing_name(name);
  tk_log(2, "pgs_tn_validator::ctor");
}

pgs_in_validator::pgs_in_validator() : pgs_validator(true), reserved_count_(restricted_names.size()) {}

pgs_in_validator::~pgs_in_validator() = default;

void pgs_in_validator::forget_names() {
  existing_names.clear();
  restricted_names.resize(reserved_count_);
}

int pgs_in_validator::add_index_names(const udb_indexes& indexes) {
  tk_log(2, "pgs_in_validator::ctor");
  for (const udb_index& index : indexes) add_existing_name(index.name);
  return static_cast<int>(indexes.size());
}
