// The source catalogue read once per kind for the whole schema (or for one table) and kept.
#include "oracle/ora_catalogue.h"

#include <functional>

#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_query_results.h"
#include "oracle/ora_stmt.h"
#include "toolkit/tk_logger.h"

namespace {

ora_engine& engine() { return *ora_engine::instance(); }

// The text of a catalogue field; NULL reads as empty.
std::u16string field_text(const udb_record& record, std::size_t i) {
  if (i >= record.size() || record[i]->is_empty()) return {};
  return record[i]->to_wstring();
}

void each_row(unsigned count, const std::u16string& sql, const std::function<void(const udb_record&)>& take) {
  ora_query_results rows(count, sql);
  while (!rows.is_eof()) {
    const udb_record* row = rows.get_item();
    if (row == nullptr) break;
    take(*row);
  }
}

const std::vector<ora_catalogue::foreign_key_column> k_no_foreign_keys;

}  // namespace

std::u16string ora_catalogue::table_condition(const std::u16string& prefix) const {
  if (!only_) return {};
  return prefix + u"table_name = " + ora_engine::sql_literal(*only_);
}

const std::vector<ora_catalogue::column>& ora_catalogue::columns(const std::u16string& table) {
  if (!columns_read_) read_columns();
  return entry(table).columns;
}

const std::vector<ora_catalogue::key_column>& ora_catalogue::primary_key(const std::u16string& table) {
  if (!keys_read_) read_keys();
  return entry(table).primary_key;
}

const std::vector<ora_catalogue::key_column>& ora_catalogue::unique_keys(const std::u16string& table) {
  if (!keys_read_) read_keys();
  return entry(table).unique_keys;
}

const std::vector<ora_catalogue::index_column>& ora_catalogue::indexes(const std::u16string& table) {
  if (!indexes_read_) read_indexes();
  return entry(table).indexes;
}

void ora_catalogue::read_columns() {
  ora_engine& e = engine();
  // One table: the view and filter of the table list (every owner's tables, or the user's).
  const std::u16string view = only_ ? e.get_tab_columns_view() : std::u16string(u"USER_TAB_COLUMNS");
  const std::u16string where = only_ ? u" WHERE " + e.get_table_filter(*only_) : std::u16string();
  auto owner = [this](const udb_record& row) -> table_entry& { return entry(only_ ? *only_ : field_text(row, 0)); };
  each_row(3, u"SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE FROM " + view + where + u" ORDER BY TABLE_NAME, COLUMN_ID",
           [&](const udb_record& row) {
             owner(row).columns.push_back(column{field_text(row, 1), field_text(row, 2), std::u16string()});
           });
  // DATA_DEFAULT is a LONG, which the client never prefetches: each row is a round trip of its own, so only the
  // columns that have a default are read.
  each_row(3,
           u"SELECT TABLE_NAME, COLUMN_NAME, DATA_DEFAULT FROM " + view + (where.empty() ? u" WHERE " : where + u" AND ") +
               u"DATA_DEFAULT IS NOT NULL",
           [&](const udb_record& row) {
             const std::u16string name = field_text(row, 1);
             for (column& c : owner(row).columns) {
               if (c.name == name) c.default_text = field_text(row, 2);
             }
           });
  columns_read_ = true;
}

void ora_catalogue::read_keys() {
  const std::u16string condition = table_condition(u"a.");
  each_row(5,
           u"select a.table_name, a.constraint_name, a.column_name, b.validated, b.constraint_type "
           u"from user_cons_columns a, user_constraints b where a.constraint_name = b.constraint_name and " +
               (condition.empty() ? std::u16string() : condition + u" and ") +
               u"b.constraint_type in ('P', 'U') order by a.table_name, a.constraint_name, a.position",
           [&](const udb_record& row) {
             table_entry& owner = entry(only_ ? *only_ : field_text(row, 0));
             key_column key{field_text(row, 1), field_text(row, 2), field_text(row, 3)};
             (field_text(row, 4) == u"P" ? owner.primary_key : owner.unique_keys).push_back(std::move(key));
           });
  keys_read_ = true;
}

void ora_catalogue::read_indexes() {
  ora_engine& e = engine();
  const std::u16string condition = table_condition(u"user_ind_columns.");
  std::u16string sql =
      u"select user_ind_columns.table_name, user_indexes.index_name, user_indexes.uniqueness, "
      u"user_ind_columns.column_name, user_ind_columns.column_position from user_ind_columns, user_indexes where "
      u"user_indexes.index_name = user_ind_columns.index_name and user_indexes.table_name = "
      u"user_ind_columns.table_name";
  if (!condition.empty()) sql += u" and " + condition;
  if (e.get_version() >= 0x80000) sql += u" and user_indexes.generated = 'N'";
  sql += u" order by user_ind_columns.table_name, user_indexes.index_name, user_ind_columns.column_position";
  each_row(5, sql, [&](const udb_record& row) {
    entry(only_ ? *only_ : field_text(row, 0))
        .indexes.push_back(index_column{field_text(row, 1), field_text(row, 2), field_text(row, 3), field_text(row, 4)});
  });
  indexes_read_ = true;
}

std::u16string ora_catalogue::index_expression(const std::u16string& index, const std::u16string& position) {
  if (!expressions_read_) {
    expressions_read_ = true;
    const std::u16string condition = table_condition(std::u16string());
    try {
      // COLUMN_EXPRESSION is a LONG (a round trip per row): read only when an index column needs it.
      each_row(3,
               u"select index_name, column_position, column_expression from user_ind_expressions" +
                   (condition.empty() ? std::u16string() : u" where " + condition),
               [&](const udb_record& row) {
                 expressions_[{field_text(row, 0), field_text(row, 1)}] = field_text(row, 2);
               });
    } catch (const ora_exception& e) {
      tk_log(2, "Index expressions cannot be read: %s", e.message());
      expressions_.clear();
    }
  }
  const auto found = expressions_.find({index, position});
  return found == expressions_.end() ? std::u16string() : found->second;
}

const std::vector<ora_catalogue::foreign_key_column>& ora_catalogue::foreign_keys(const std::u16string& key) {
  const std::u16string select =
      u"SELECT a.R_CONSTRAINT_NAME, a.TABLE_NAME, a.CONSTRAINT_NAME, a.DELETE_RULE, b.COLUMN_NAME "
      u"FROM USER_CONSTRAINTS a, USER_CONS_COLUMNS b WHERE a.CONSTRAINT_NAME = b.CONSTRAINT_NAME "
      u"AND a.CONSTRAINT_TYPE = 'R'";
  auto take = [this](const udb_record& row) {
    foreign_keys_[field_text(row, 0)].push_back(
        foreign_key_column{field_text(row, 1), field_text(row, 2), field_text(row, 3), field_text(row, 4)});
  };
  if (!only_) {
    if (!all_foreign_keys_read_) {
      each_row(5, select + u" ORDER BY a.R_CONSTRAINT_NAME, a.CONSTRAINT_NAME, b.POSITION", take);
      all_foreign_keys_read_ = true;
    }
  } else if (foreign_keys_.count(key) == 0) {
    const std::u16string key_literal = ora_engine::sql_literal(key);
    ora_engine& e = engine();
    const oci_functions& f = e.oci();
    std::int64_t count = 0;
    {
      const std::u16string count_sql = u"SELECT COUNT(*) FROM USER_CONSTRAINTS WHERE R_CONSTRAINT_NAME = " +
                                       key_literal + u" AND CONSTRAINT_TYPE = 'R'";
      ora_stmt stmt;
      OCIDefine* define = nullptr;
      // The count's statuses are not examined: a count that fails counts as none.
      if (stmt.prepare(count_sql) == OCI_SUCCESS &&
          f.OCIDefineByPos(stmt.get(), &define, e.err(), 1, &count, sizeof(count), SQLT_INT, nullptr, nullptr,
                           nullptr, OCI_DEFAULT) == OCI_SUCCESS) {
        const sword status = f.OCIStmtExecute(e.svc(), stmt.get(), e.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT);
        if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) count = 0;
      }
    }
    foreign_keys_[key];
    if (count == 0) return foreign_keys_[key];
    each_row(5, select + u" AND a.R_CONSTRAINT_NAME = " + key_literal + u" ORDER BY a.CONSTRAINT_NAME, b.POSITION",
             take);
  }
  const auto found = foreign_keys_.find(key);
  return found == foreign_keys_.end() ? k_no_foreign_keys : found->second;
}
