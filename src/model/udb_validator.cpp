// Name rules and safe-name generation: cut to the maximum, replace illegal characters, then try the
// name and its numbered variants 00000 to 99999 until the rules accept one.
#include "model/udb_validator.h"

#include <algorithm>
#include <charconv>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// The first n UTF-16 units of the name, never half a surrogate pair.
std::u16string cut_name(const std::u16string& name, int n) {
  return tk_cut(name, static_cast<std::size_t>(std::max(n, 0)));
}

}  // namespace

bool udb_validator::name_index::contains(const std::vector<std::u16string>& names, const std::u16string& name) {
  // Short lists are cheaper to walk than to copy and sort.
  if (names.size() < 16) {
    for (const std::u16string& entry : names) {
      tk_wlog(1, u"Processing %s", entry);
      if (tk_equal_nocase(entry, name)) return true;
    }
    return false;
  }
  auto less_nocase = [](const std::u16string& a, const std::u16string& b) { return tk_compare_nocase(a, b) < 0; };
  if (names != source_) {
    source_ = names;
    sorted_ = names;
    std::sort(sorted_.begin(), sorted_.end(), less_nocase);
  }
  const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), name, less_nocase);
  if (found == sorted_.end()) return false;
  tk_wlog(1, u"Processing %s", *found);
  return tk_equal_nocase(*found, name);
}

udb_validator::udb_validator(int max_length) : max_length(max_length) { tk_log(2, "udb_validator::ctor"); }

udb_validator::~udb_validator() = default;

void udb_validator::add_existing_name(const std::u16string& name) {
  tk_wlog(1, u"udb_validator::add_existing_name(%s)", name);
  existing_names.push_back(name);
}

void udb_validator::add_mapped_pair(const std::u16string& source, const std::u16string& safe) {
  tk_wlog(1, u"udb_validator::add_mapped_pair(%s,%s)", source, safe);
  mapped_pairs.add(source, safe);
}

bool udb_validator::is_acceptable(const std::u16string& name) const {
  tk_wlog(1, u"udb_validator::is_acceptable(%s)", name);
  if (max_length > 0 && name.size() > static_cast<std::size_t>(max_length)) {
    tk_log(1, "The name is too long");
    return false;
  }
  if (restricted_index_.contains(restricted_names, name)) {
    tk_log(1, "The name is restricted");
    return false;
  }
  for (char16_t c : illegal_chars) {
    if (name.find(c) != std::u16string::npos) {
      tk_wlog(1, u"The name contains illegal: %c", c);
      return false;
    }
  }
  return true;
}

bool udb_validator::has_identifier_form(const std::u16string& name, name_char_test is_name_char) const {
  if (name.empty() || name.size() > static_cast<std::size_t>(max_length)) return false;
  if (!tk_is_alpha(name[0])) return false;
  for (char16_t c : name) {
    if (!is_name_char(c)) {
      tk_wlog(2, u"Name contains invalid symbol: '%c'", c);
      return false;
    }
  }
  for (const std::u16string& restricted : restricted_names) {
    if (tk_equal_nocase(name, restricted)) return false;
  }
  return true;
}

std::u16string udb_validator::identifier_form(const std::u16string& name, name_char_test is_name_char) const {
  std::u16string work = (!name.empty() && tk_is_alpha(name[0])) ? name : u"A" + name;
  if (work.size() > static_cast<std::size_t>(max_length)) work.resize(static_cast<std::size_t>(max_length - 1));
  for (char16_t& c : work) {
    if (!is_name_char(c)) c = u'_';
  }
  return work;
}

bool udb_validator::is_duplicated(const std::u16string& name) const {
  tk_wlog(1, u"udb_validator::is_duplicated(%s)", name);
  return existing_index_.contains(existing_names, name);
}

std::u16string udb_validator::get_safe_name(const std::u16string& name) const {
  tk_wlog(1, u"udb_validator::get_safe_name(%s)", name);
  std::u16string safe = name;
  if (max_length > 0 && safe.size() > static_cast<std::size_t>(max_length)) safe = cut_name(safe, max_length - 1);
  for (char16_t& c : safe) {
    if (std::find(illegal_chars.begin(), illegal_chars.end(), c) != illegal_chars.end()) c = u'_';
  }
  if (is_acceptable(safe) && !is_duplicated(safe)) return safe;

  // Room for the five-digit suffix.
  if (max_length > 0 && safe.size() > static_cast<std::size_t>(std::max(max_length - 5, 0))) {
    safe = cut_name(safe, max_length - 6);
  }
  const std::size_t stem = safe.size();
  safe.resize(stem + 5);
  for (int i = 0; i <= 99999; ++i) {
    for (int digit = 4, rest = i; digit >= 0; --digit, rest /= 10) {
      safe[stem + static_cast<std::size_t>(digit)] = static_cast<char16_t>(u'0' + rest % 10);
    }
    if (is_acceptable(safe) && !is_duplicated(safe)) return safe;
  }
  throw tk_exception(
      tk_wformat(u"Cannot generate a unique name for '%s': every numbered variant is taken", tk_shown_name(name)),
                     1);
}
