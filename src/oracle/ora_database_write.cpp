// The writing side of the Oracle database: tables with keys, sequences and triggers, views, foreign keys with
// their supporting unique keys, and the translation of source names into the names generated for them.
#include <algorithm>

#include "oracle/ora_database.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_indexes_initializer.h"
#include "oracle/ora_schema_initializer.h"
#include "oracle/ora_validator.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr int append_mode = 8;

std::u16string upper(const std::u16string& text) { return tk_wstring(text).to_upper(); }

// Whether two column lists hold the same names, case ignored, in any order.
bool same_columns(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  if (a.size() != b.size()) return false;
  for (const std::u16string& name : a) {
    if (std::none_of(b.begin(), b.end(), [&](const std::u16string& other) { return tk_equal_nocase(name, other); })) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<udb_recordset> ora_database::create_table(const std::u16string& table_name, const udb_schema& fields,
                                                          const udb_indexes& indexes) {
  tk_wlog(2, u"ora_database::create_table(%s)", table_name);
  if (!is_table_exist(table_name)) {
    ora_schema_initializer schema(table_name, fields, indexes, b_upper_names);
    schema.build_schema(*this);
    if (!indexes.empty()) {
      ora_indexes_initializer keys(table_name, schema.get_schema(), indexes, schema.get_renames());
      keys.build_indexes();
    }
    table_names.push_back(table_name);
    names_map.add_fn_map(table_name, schema.get_renames());
  }
  forget_catalogue();  // the keys were made on statements of their own
  return get_table(table_name, 2);
}

void ora_database::create_views(const udb_views_map& view_texts) {
  tk_log(2, "ora_database::create_views");
  std::vector<std::u16string> view_names;
  for (const auto& [view_name, text] : view_texts) view_names.push_back(view_name);
  ora_tn_validator validator(view_names, {});
  for (const auto& [source_name, text] : view_texts) {
    std::u16string view_name = source_name;
    tk_wlog(1, u"Processing '%s'", view_name);
    tk_wlog(1, u"\t'%s'", text);
    try {
      if (text.size() < 6 || !tk_equal_nocase(text.substr(0, 6), u"select")) {
        tk_log(2, "Skip non-select query");
        continue;
      }
      if (!validator.is_acceptable(view_name)) {
        view_name = validator.get_safe_name(view_name);
        names_map.add_tn_mapping(source_name, view_name);
        tk_wlog(2, u"Store generated column name '%s'", view_name);
        validator.add_existing_name(view_name);
      }
      query(u"CREATE OR REPLACE VIEW " + view_name + u" AS " + refine_view_in(text));
    } catch (const tk_exception& e) {
      tk_log(2, "Error while creating view:\n%s\n", e.message());
      const tk_exception report("Can't create view.", 0);
      if (!report_error) throw report;
      report_error(u"View '" + view_name + u"'", report);
    }
  }
}

std::u16string ora_database::refine_view_in(const std::u16string& source) const {
  tk_wlog(1, u"sql_database::refine_view_in(%s)", source);
  tk_wstring text(source);
  const std::u16string bracket = b_upper_names ? u"" : u"\"";
  text = tk_wstring(text.replace_all(u"[", bracket));
  text = tk_wstring(text.replace_all(u"]", bracket));
  text = tk_wstring(text.replace_all(u"DISTINCTROW", u""));
  std::u16string out = text;
  static const char* const replaced[] = {"REPLACED!", "REPLACED #2!", "REPLACED #3!"};
  for (std::size_t back = 1; back <= 3 && back <= out.size(); ++back) {
    char16_t& c = out[out.size() - back];
    if (c == u';') {
      c = u' ';
      tk_log(1, "%s", replaced[back - 1]);
    }
  }
  return names_map.do_global_replace1(out, u"", u"");
}

void ora_database::create_relationships(const udb_relationships& foreign_keys) {
  tk_log(2, "ora_database::create_relationships");
  tk_log(3, "Converting foreign keys");
  if (mode == append_mode) {
    tk_log(3, "Foreign Keys are not converted in append mode");
    return;
  }
  // A copy: reading a parent back (create_fk_index_if) adds to this database's own list, which may be the one
  // given here.
  const udb_relationships keys = foreign_keys;
  for (const udb_relationship& key : keys) {
    tk_wlog(3, u"Processing '%s'", tk_shown_name(key.constraint_name));
    const std::u16string parent = get_tn_mapped_name_ex(key.parent_table);
    if (!is_table_exist(parent)) {
      tk_wlog(2, u"Table '%s' does not exist", parent);
      continue;
    }
    const std::u16string child = get_tn_mapped_name_ex(key.child_table);
    if (!is_table_exist(child)) {
      tk_wlog(2, u"Table '%s' does not exist", child);
      continue;
    }
    try {
      create_fk_index_if(parent, key.parent_columns);
      std::u16string sql = u"ALTER TABLE " + quote_ora_name(child) + u" ADD FOREIGN KEY (";
      for (std::size_t i = 0; i < key.child_columns.size(); ++i) {
        sql += (i ? u", " : u"") + quote_ora_name(get_fn_mapped_name_ex(child, key.child_columns[i]));
      }
      sql += u") REFERENCES " + quote_ora_name(parent) + u"(";
      for (std::size_t i = 0; i < key.parent_columns.size(); ++i) {
        sql += (i ? u", " : u"") + quote_ora_name(get_fn_mapped_name_ex(parent, key.parent_columns[i]));
      }
      sql += u")";
      const std::u16string rule = tk_trim(key.rule);
      if (!rule.empty() && (tk_equal_nocase(rule, u"ON DELETE SET NULL") || tk_equal_nocase(rule, u"ON DELETE CASCADE"))) {
        sql += u" " + key.rule;
      }
      query(sql);
    } catch (const tk_exception& e) {
      tk_log(2, "Error while creating foreign key:\n%s\n", e.message());
      const tk_exception report("Can't create foreign key.", 0);
      if (!report_error) throw report;
      report_error(key.constraint_name.empty() ? child : u"Foreign key '" + key.constraint_name + u"'", report);
    }
  }
}

void ora_database::create_fk_index_if(const std::u16string& table, const std::vector<std::u16string>& columns) {
  tk_wlog(2, u"ora_database::create_fk_index_if(%s)", table);
  std::vector<std::u16string> mapped;
  for (const std::u16string& column : columns) mapped.push_back(names_map.get_fn_mapped_name(table, column, true));
  {
    forget_catalogue();
    std::unique_ptr<udb_recordset> parent = get_table(table, 1);
    if (parent == nullptr) return;
    tk_log(1, "udb_indexes::has_index_on_fields");
    // Oracle takes a foreign key only onto a key over exactly its columns; one that merely starts with them
    // would refuse it.
    for (const udb_index& index : parent->indexes) {
      if (index.unique && same_columns(index.field_names, mapped)) {
        tk_wlog(2, u"FK index for table '%s' exists", table);
        return;
      }
    }
  }
  const std::u16string name = make_fk_index_name(table);
  std::u16string sql = u"ALTER TABLE " + quote_ora_name(table) + u" ADD CONSTRAINT " + quote_ora_name(name) + u" UNIQUE(";
  for (std::size_t i = 0; i < mapped.size(); ++i) sql += (i ? u", " : u"") + quote_ora_name(mapped[i]);
  sql += u")";
  try {
    query(sql);
    tk_wlog(2, u"FK index for table '%s' has been created", table);
  } catch (const ora_exception& e) {
    tk_log(2, "Error while creating index for FK:\n%s\n", e.message());
  }
}

std::u16string ora_database::make_fk_index_name(const std::u16string& table) {
  ora_in_validator& validator = *ora_in_validator::instance();
  std::u16string name = table + u"_UI";
  if (!validator.is_acceptable(name)) name = validator.get_safe_name(name);
  validator.add_existing_name(name);
  validator.restricted_names.push_back(name);
  return name;
}

std::u16string ora_database::get_fn_mapped_name_ex(const std::u16string& table, const std::u16string& column) const {
  tk_wlog(1, u"ora_database::get_fn_mapped_name_ex(%s)", column);
  if (b_upper_names) return names_map.get_fn_mapped_name(upper(table), upper(column), false);
  return names_map.get_fn_mapped_name(table, column, true);
}

std::u16string ora_database::get_tn_mapped_name_ex(const std::u16string& table) {
  tk_wlog(1, u"ora_database::get_tn_mapped_name_ex(%s)", table);
  if (b_upper_names) return names_map.get_tn_mapped_name(upper(table), false);
  const std::u16string mapped = names_map.get_tn_mapped_name(table, true);
  if (is_table_exist(mapped)) return mapped;
  tk_wlog(1, u"Cannot find table %s", table);
  tk_log(1, "Try to search case insensitive...");
  return names_map.get_tn_mapped_name(table, false);
}
