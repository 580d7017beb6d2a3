// The Oracle table and query reader: columns and defaults from the catalogue, keys, indexes,
// foreign keys pointing at the table, and the row count that labels the read's progress.
#include "oracle/ora_table.h"

#include <charconv>
#include <optional>
#include <string>

#include "model/number_literal.h"
#include "oracle/ora_array_insert.h"
#include "oracle/ora_catalogue.h"
#include "oracle/ora_database.h"
#include "oracle/ora_date_processor.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_literal_readers.h"
#include "oracle/ora_row_writers.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

ora_engine& engine() { return *ora_engine::instance(); }

bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Oracle keeps a default's text as written, often with a line break after it.
std::u16string trim_white(const std::u16string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Whether the text is one parenthesised whole, as in (0) or ('abc'), and not (1) + (2).
bool in_outer_parentheses(const std::u16string& text) {
  if (text.size() < 2 || text.front() != u'(' || text.back() != u')') return false;
  int depth = 0;
  bool in_quotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\'') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && c == u'(') {
      ++depth;
    } else if (!in_quotes && c == u')') {
      if (--depth == 0) return i + 1 == text.size();
    }
  }
  return false;
}

// A default's text without the blanks and the parentheses around it: Oracle keeps the default as written, and
// (0) and ('abc') are the values 0 and abc.
std::u16string unparenthesized(const std::u16string& text) {
  std::u16string inner = trim_white(text);
  while (in_outer_parentheses(inner)) inner = trim_white(inner.substr(1, inner.size() - 2));
  return inner;
}

// Whether a default's text states that the column has none: NULL, or an empty text ('' is NULL to Oracle).
bool states_no_default(const std::u16string& text) {
  const std::u16string inner = unparenthesized(text);
  if (const std::optional<std::u16string> quoted = ora_q_quoted_text(inner)) return quoted->empty();
  return inner.empty() || tk_equal_nocase(inner, u"NULL") || inner == u"''" || tk_equal_nocase(inner, u"N''");
}

// Whether the text between a literal's outer quotes is that one literal: every quote inside doubled.
// 'a' || 'b' has undoubled quotes inside: an expression, not a text.
bool is_one_literal(const std::u16string& inner) {
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != u'\'') continue;
    if (i + 1 >= inner.size() || inner[i + 1] != u'\'') return false;
    ++i;
  }
  return true;
}

bool is_integer_kind(VARTYPE vartype) {
  return vartype == VT_I1 || vartype == VT_I2 || vartype == VT_I4 || vartype == VT_I8;
}

// A number default of an integer column as Oracle stores it: rounded half away from zero to a whole
// number. Empty when it is no number or lies outside the kind's range (Oracle refuses it on every insert).
std::u16string integer_default(const std::u16string& text, VARTYPE vartype) {
  const std::u16string number = trim_white(text);
  if (!is_number_literal(number)) return {};
  std::string digits;
  try {
    digits = tk_to_utf8(ole_variant::from_wstring(number, VT_DECIMAL).to_wstring());
  } catch (const ole_type_exception&) {
    return {};
  }
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative || (!digits.empty() && digits[0] == '+')) digits.erase(0, 1);
  const std::size_t point = digits.find('.');
  const bool round_up = point != std::string::npos && point + 1 < digits.size() && digits[point + 1] >= '5';
  if (point != std::string::npos) digits.erase(point);
  if (digits.empty()) digits = "0";
  if (round_up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1'); else ++digits[i - 1];
  }
  if (negative) digits.insert(digits.begin(), '-');
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return {};
  const long long limit = vartype == VT_I1 ? 127 : vartype == VT_I2 ? 32767 : vartype == VT_I4 ? 2147483647LL
                                                                                              : 0;
  if (limit != 0 && (value > limit || value < -limit - 1)) return {};
  return tk_from_utf8(std::to_string(value));
}

// The column a descending index column stands for. Oracle keeps such a column as a hidden one (SYS_NC...$)
// and lists its expression, the quoted column name, in USER_IND_EXPRESSIONS; a true expression
// (UPPER("NAME")) names no column. Empty when there is none or the view cannot be read.
std::u16string expressed_column(ora_catalogue& catalogue, const std::u16string& index, const std::u16string& position) {
  if (position.empty()) return {};
  for (char16_t c : position) {
    if (c < u'0' || c > u'9') return {};
  }
  const std::u16string text = trim_white(catalogue.index_expression(index, position));
  if (text.size() < 3 || text.front() != u'"' || text.back() != u'"') return {};
  const std::u16string name = text.substr(1, text.size() - 2);
  if (name.find(u'"') != std::u16string::npos) return {};
  return name;
}

bool contains_nocase(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& n : names) {
    if (tk_equal_nocase(n, name)) return true;
  }
  return false;
}

}  // namespace

ora_table::ora_table(ora_database& database, const std::u16string& name, udb_relationships& relationships, int,
                     ora_catalogue* catalogue)
    : ora_query_results(name, u""), database_(database), relationships_(relationships) {
  tk_wlog(2, u"ora_table::ora_table(%s)", name);
  std::optional<ora_catalogue> own;
  if (catalogue == nullptr) catalogue = &own.emplace(name);
  init_schema(catalogue);
  if (schema.empty()) {
    tk_log(2, "Empty table");
    return;
  }
  if (!engine().settings().skip_indexes) init_indexes(*catalogue);
  record_count = engine().get_records_cnt(name, false);
  tk_log(2, "Got %d records", record_count);
}

ora_table::ora_table(ora_database& database, const std::u16string& name, const std::u16string& text,
                     udb_relationships& relationships, int)
    : ora_query_results(name, text), database_(database), relationships_(relationships) {
  tk_wlog(2, u"ora_table::ora_table(%s)", name);
  std::optional<ora_catalogue> own;
  init_schema(is_query() ? nullptr : &own.emplace(name));
  if (schema.empty()) {
    tk_log(2, "Empty table");
    return;
  }
  record_count = is_query() ? engine().get_records_cnt(query_text, true) : engine().get_records_cnt(name, false);
  tk_log(2, "Got %d records", record_count);
}

ora_table::~ora_table() { tk_log(1, "ora_table::dtor"); }

void ora_table::init_schema(ora_catalogue* catalogue) {
  tk_log(2, "ora_table::init_schema");
  TK_ASSERT(is_query() || catalogue != nullptr);
  unsigned count = is_query() ? 0 : static_cast<unsigned>(catalogue->columns(name).size());
  tk_log(2, "Got %d columns", count);
  const std::u16string select = is_query() ? query_text : get_safe_select_query(*catalogue, count);
  // A table of unsupported columns only has nothing to select (the empty list would be ORA-00936).
  if (select.empty()) return;
  tk_log(1, "Right before extract DB structure");
  initialize(count, select);
  if (is_query()) return;

  // Every catalogue column: columns left out for their type are listed too, so stopping at the select
  // list's column count would lose the last columns' defaults.
  int i = 0;
  for (const ora_catalogue::column& entry : catalogue->columns(name)) {
    const std::u16string& column = entry.name;
    const std::u16string& default_text = entry.default_text;
    const std::u16string& data_type = entry.data_type;
    tk_wlog(1, u"Got field '%s'", column);
    const int index = schema.get_field_idx(column);
    ++i;
    if (index < 0) {
      tk_log(2, "Field not found in schema");
      continue;
    }
    t_ftd& descriptor = *schema[static_cast<std::size_t>(index)];
    tk_log(1, "field size=%d", descriptor.size);
    if (!default_text.empty()) {
      tk_wlog(1, u"Got default string: %s (eye=%d, type=%d)", default_text, i - 1, descriptor.vartype);
      if (!states_no_default(default_text)) descriptor.source_default = trim_white(default_text);
      descriptor.default_value = get_def_value(descriptor.vartype, default_text);
      tk_wlog(1, u"Got default variant: %s",
              descriptor.default_value.is_empty() ? std::u16string() : descriptor.default_value.to_wstring());
    }
    if (data_type == u"NVARCHAR2" || data_type == u"NCHAR") {
      // A national type counts characters, whatever unit the describe gave its size in.
      descriptor.size_in_bytes = false;
      // The column object of this descriptor, not the one at the catalogue row's position.
      TK_ASSERT(static_cast<std::size_t>(index) < columns.size());
      ora_type& column_object = *columns[static_cast<std::size_t>(index)];
      // Only a size still in bytes is halved: one the describe gave in characters is already right.
      if (!column_object.char_semantics) {
        tk_log(1, "Tuning field size for NCHAR/NVARCHAR (eye=%d)", index);
        const unsigned n = column_object.size != 0 ? column_object.size : static_cast<unsigned>(descriptor.size);
        column_object.size = n / 2;
        descriptor.size = static_cast<int>(n / 2);
        tk_log(1, "New field size=%d", descriptor.size);
      }
    } else if (data_type == u"LONG") {
      descriptor.size = 0;
      descriptor.native_type_name = u"LONG";
    }
  }
}

std::u16string ora_table::get_safe_select_query(ora_catalogue& catalogue, unsigned& count) {
  tk_log(2, "ora_table::get_safe_select_query");
  ora_engine& e = engine();
  const std::set<std::u16string>& supported = ora_engine::get_supported_types();
  std::u16string list;
  bool left_out = false;
  for (const ora_catalogue::column& entry : catalogue.columns(name)) {
    const std::u16string& column = entry.name;
    const std::u16string& data_type = entry.data_type;
    tk_wlog(1, u"GOT field '%s' with type '%s'", column, data_type);
    if (supported.count(data_type) == 0) {
      tk_wlog(3, u"Table '%s': column '%s' has unsupported type '%s', skip it", tk_shown_name(name),
              tk_shown_name(column), tk_shown_name(data_type));
      left_out_columns.emplace_back(column, data_type);
      left_out = true;
      if (count != 0) --count;
    } else {
      if (!list.empty()) list += u",";
      list += e.get_safe_name(column);
    }
  }
  if (left_out && list.empty()) return std::u16string();  // no column left to read
  if (left_out) return u"SELECT " + list + u" FROM " + e.get_safe_name(name);
  return u"SELECT * FROM " + e.get_safe_name(name);
}

ole_variant ora_table::get_def_value(VARTYPE vartype, const std::u16string& source) {
  tk_wlog(1, u"ora_table::get_def_value(type=0x%08X, src=%s)", vartype, source);
  std::u16string text = unparenthesized(source);
  // A date column's ANSI literal, DATE '2000-01-01' or TIMESTAMP '2000-01-01 10:00:00.5', is that date.
  if (vartype == VT_DATE) {
    if (const std::optional<std::u16string> value = ora_date_time_literal(text)) {
      tk_wlog(1, u"Date-time literal: %s", *value);
      try {
        return ole_variant::from_wstring(*value, VT_DATE);
      } catch (const ole_type_exception&) {
        return {};
      }
    }
  }
  bool quoted = false;
  // Inside q'[...]' a quote stands for itself: nothing there is doubled.
  bool doubled_quotes = true;
  if (const std::optional<std::u16string> inner = ora_q_quoted_text(text)) {
    tk_wlog(1, u"After removing q-quotes: %s", *inner);
    text = *inner;
    quoted = true;
    doubled_quotes = false;
  }
  // A national text literal, N'abc', is the text abc.
  if (!quoted && text.size() >= 3 && (text[0] == u'N' || text[0] == u'n') && text[1] == u'\'' &&
      text.back() == u'\'') {
    text.erase(0, 1);
  }
  if (!quoted && text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'') {
    tk_log(1, "Removing quotes");
    text = text.substr(1, text.size() - 2);
    tk_wlog(1, u"After removing quotes: %s", text);
    if (!is_one_literal(text)) {
      tk_log(1, "The default is an expression of several texts, no default");
      return {};
    }
    quoted = true;
  }
  // Oracle reads '' as NULL: a default of '' is no default, not an empty text.
  if (quoted && text.empty()) return {};
  if (!quoted && vartype == VT_BSTR) {
    tk_log(1, "Incorrect/empty/null default value for VT_BSTR");
    return {};
  }
  if (vartype == VT_DATE) {
    if (!ora_date_processor::exists()) return {};
    text = ora_date_processor::instance()->get_canonized_str(text);
    if (text.empty()) return {};
  } else if (!quoted && !is_number_literal(text)) {
    // NULL, sequences, functions and expressions are not values: "NULL" must not become 0.
    tk_wlog(1, u"Default '%s' is not a literal, no default", text);
    return {};
  }
  std::u16string unescaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unescaped += text[i];
    if (doubled_quotes && text[i] == u'\'' && i + 1 < text.size() && text[i + 1] == u'\'') ++i;
  }
  if (is_integer_kind(vartype)) {
    unescaped = integer_default(unescaped, vartype);
    if (unescaped.empty()) {
      tk_log(1, "The default does not fit the integer column, no default");
      return {};
    }
  }
  try {
    return ole_variant::from_wstring(unescaped, vartype);
  } catch (const ole_type_exception&) {
    return {};
  }
}

void ora_table::init_indexes(ora_catalogue& catalogue) {
  tk_log(2, "ora_table::init_indexes");

  // Primary key. A key is never recreated on fewer columns than it has: that would refuse rows
  // the source holds.
  std::u16string key_name;
  std::vector<std::u16string> key_columns;      // those the schema has
  std::vector<std::u16string> key_all_columns;  // as the catalogue lists them
  bool key_enforced = true;  // validated: every row of the source holds the key
  for (const ora_catalogue::key_column& row : catalogue.primary_key(name)) {
    if (key_name.empty()) {
      key_name = row.constraint;
      key_enforced = row.validated != u"NOT VALIDATED";
      tk_wlog(2, u"Got primary key '%s'", key_name);
    }
    const std::u16string& column = row.column;
    key_all_columns.push_back(column);
    if (schema.find_field(column)) {
      key_columns.push_back(column);
    } else {
      tk_wlog(2, u"PK field '%s' not found - skip it", column);
    }
  }
  udb_indexes found;
  if (!key_columns.empty()) {
    if (key_columns.size() == key_all_columns.size()) {
      found.push_back(udb_index(key_name, true, true, key_columns));
      found.back().enforced = key_enforced;
    } else {
      tk_wlog(2, u"Primary key '%s' is left out: not all of its columns are read", key_name);
    }
  }

  // Indexes; a unique one missing a column is left out whole, for the same reason as the key.
  std::vector<std::u16string> incomplete;
  for (const ora_catalogue::index_column& row : catalogue.indexes(name)) {
    const std::u16string& index_name = row.index;
    const bool unique = tk_equal_nocase(row.uniqueness, u"UNIQUE");
    std::u16string column = row.column;
    tk_wlog(2, u"Got index '%s' (unique=%d)", index_name, unique);
    if (!schema.find_field(column)) {
      // A descending column is listed under a hidden name: the index is on the column it stands for.
      const std::u16string expressed = expressed_column(catalogue, index_name, row.position);
      if (!expressed.empty() && schema.find_field(expressed)) {
        tk_wlog(2, u"Index column '%s' stands for '%s'", column, expressed);
        column = expressed;
      }
    }
    if (!schema.find_field(column)) {
      tk_wlog(2, u"Index field '%s' not found - skip it", column);
      if (!contains_nocase(incomplete, index_name)) incomplete.push_back(index_name);
      continue;
    }
    if (found.is_acceptable_name(index_name)) {
      found.push_back(udb_index(index_name, unique, false, {column}));
    } else {
      udb_index& index = found.get_index(index_name);
      if (index.primary) {
        tk_log(2, "Skip Primary Key DoubleInitialization");
      } else {
        index.field_names.push_back(column);
      }
    }
  }
  // Unique constraints. The index of one that Oracle named itself (SYS_C...) is a generated index, which
  // the query above leaves out; the constraint still holds and must not be lost.
  {
    udb_indexes constraints;
    for (const ora_catalogue::key_column& row : catalogue.unique_keys(name)) {
      const std::u16string& constraint = row.constraint;
      const std::u16string& column = row.column;
      tk_wlog(2, u"Got unique constraint '%s' on '%s'", constraint, column);
      if (!schema.find_field(column)) {
        tk_wlog(2, u"Unique constraint field '%s' not found - skip it", column);
        if (!contains_nocase(incomplete, constraint)) incomplete.push_back(constraint);
      }
      if (constraints.is_acceptable_name(constraint)) {
        constraints.push_back(udb_index(constraint, true, false, {column}));
        // A disabled or NOVALIDATE constraint does not vouch for the rows already there.
        constraints.back().enforced = row.validated != u"NOT VALIDATED";
      } else {
        constraints.get_index(constraint).field_names.push_back(column);
      }
    }
    for (const udb_index& constraint : constraints) {
      // One already read as an index (its own, or one on the same columns) is not added twice.
      bool present = !found.is_acceptable_name(constraint.name);
      for (const udb_index& index : found) {
        if (!index.unique || index.field_names.size() != constraint.field_names.size()) continue;
        bool same = true;
        for (const std::u16string& column : constraint.field_names) same = same && contains_nocase(index.field_names, column);
        present = present || same;
      }
      if (!present) found.push_back(constraint);
    }
  }

  for (const udb_index& index : found) {
    if (!index.primary && index.unique && contains_nocase(incomplete, index.name)) {
      tk_wlog(2, u"Unique index '%s' is left out: not all of its columns are read", index.name);
      continue;
    }
    add_index(index);
  }

  // Foreign keys of other tables that reference this table's primary key.
  if (key_name.empty()) return;
  const std::vector<ora_catalogue::foreign_key_column>& keys = catalogue.foreign_keys(key_name);
  if (keys.empty()) {
    tk_log(2, "No foreign keys found");
    return;
  }
  for (const ora_catalogue::foreign_key_column& row : keys) {
    const std::u16string& child_table = row.table;
    const std::u16string& constraint = row.constraint;
    const std::u16string& rule = row.delete_rule;
    const std::u16string& column = row.column;
    tk_wlog(1, u"GOT FK: %s,%s,%s,%s", child_table, constraint, rule, column);
    if (relationships_.is_acceptable_name(constraint)) {
      relationships_.push_back(udb_relationship(constraint, key_name, child_table, name, {column}, key_all_columns,
                                                rule.empty() ? std::u16string() : u"ON DELETE " + rule));
    } else {
      udb_relationship& relationship = relationships_.get_index(constraint);
      bool present = false;
      for (const std::u16string& c : relationship.child_columns) present = present || c == column;
      if (!present) relationship.child_columns.push_back(column);
    }
  }
}

bool ora_table::is_eof() {
  tk_log(1, "ora_table::is_eof(%d,%d)", consumed, record_count);
  TK_ASSERT(initialized);
  // The cursor is read to its end, whatever the count said: on a live server the count is taken at another
  // moment than the rows, and stopping at it would drop the last rows the cursor returns.
  if (at_end) return true;
  tk_log(1, "Step #1");
  const bool row = fetch_row();
  tk_log(1, "Step #2");
  fetched = row;
  if (!row && consumed != record_count) {
    tk_wlog(3, u"Table '%s': %d %s read where %d %s counted; the source changed while it was read",
            tk_shown_name(name), consumed,
            consumed == 1 ? u"row was" : u"rows were", record_count, record_count == 1 ? u"was" : u"were");
  }
  return !row;
}

void ora_table::next() {
  tk_log(1, "ora_table::next");
  ++consumed;
}
