// A database's generated table and column names, and the rewriting of SQL texts to them.
#include "model/udb_names_map.h"

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// Equal when the upper-case forms are: ASCII directly, every other unit through the locale services.
bool unit_equal_nocase(char16_t a, char16_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) {
    auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
    return upper(a) == upper(b);
  }
  return tk_equal_nocase(std::u16string(1, a), std::u16string(1, b));
}

bool matches_at(const std::u16string& text, std::size_t pos, const std::u16string& word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (!unit_equal_nocase(text[pos + i], word[i])) return false;
  }
  return true;
}

}  // namespace

void udb_names_map::add_tn_mapping(const std::u16string& source_table, const std::u16string& generated_table) {
  tk_wlog(2, u"udb_names_map::add_tn_mapping(%s,%s)", source_table, generated_table);
  table_names.emplace(source_table, generated_table);
}

void udb_names_map::add_fn_map(const std::u16string& table, const t_names_map& column_pairs) {
  tk_wlog(2, u"udb_names_map::add_fn_map(%s)", table);
  column_names.emplace(table, column_pairs);
}

std::u16string udb_names_map::get_tn_mapped_name(const std::u16string& table, bool exact) const {
  tk_wlog(1, u"udb_names_map::get_tn_mapped_name(%s)", table);
  for (const auto& [source, generated] : table_names) {
    tk_wlog(1, u"Comparing with (%s,%s)", source, generated);
    if (exact ? source == table : tk_equal_nocase(source, table)) {
      tk_wlog(1, u"Got mapped name: %s", generated);
      return generated;
    }
  }
  return table;
}

std::u16string udb_names_map::get_fn_mapped_name(const std::u16string& table, const std::u16string& column,
                                                 bool exact) const {
  tk_wlog(1, u"udb_names_map::get_fn_mapped_name(%s,%s)", table, column);
  const auto found = column_names.find(table);
  if (found == column_names.end()) {
    tk_wlog(1, u"Table '%s' not found", table);
    return column;
  }
  return found->second.get_mapped_name(column, exact);
}

std::u16string udb_names_map::do_global_replace1(const std::u16string& text, const std::u16string& prefix,
                                                 const std::u16string& suffix) const {
  tk_wlog(2, u"udb_names_map::do_global_replace1(%s)", text);
  std::u16string result = do_global_replace2(text, table_names, prefix, suffix);
  for (const auto& [table, pairs] : column_names) result = do_global_replace2(result, pairs, prefix, suffix);
  return result;
}

std::u16string udb_names_map::do_global_replace2(const std::u16string& text, const t_names_map& pairs,
                                                 const std::u16string& prefix, const std::u16string& suffix) {
  tk_wlog(2, u"udb_names_map::do_global_replace2(%s)", text);
  std::u16string result = text;
  for (const auto& [source, generated] : pairs) {
    if (source.empty()) continue;
    const std::u16string replacement = prefix + generated + suffix;
    tk_wlog(1, u"Testing pair ('%s','%s')", source, replacement);
    std::size_t pos = 0;
    while (pos + source.size() <= result.size()) {
      if (!matches_at(result, pos, source)) {
        ++pos;
        continue;
      }
      tk_wlog(1, u"'%s' was found at pos=%d", source, pos);
      const std::size_t end = pos + source.size();
      // A hit inside a longer word of letters and digits is not the name.
      const bool inside_word = (pos > 0 && tk_is_alnum(result[pos - 1])) || (end < result.size() && tk_is_alnum(result[end]));
      if (inside_word) {
        pos = end;
        continue;
      }
      result.replace(pos, source.size(), replacement);
      pos += replacement.size();
    }
  }
  return result;
}
