// The Oracle source database: table list, views, readers, statement test and run.
#include "oracle/ora_database.h"

#include "oracle/ora_catalogue.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_query_results.h"
#include "oracle/ora_stmt.h"
#include "oracle/ora_table.h"
#include "oracle/ora_user_query.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"

namespace {

ora_engine& engine() { return *ora_engine::instance(); }

}  // namespace

ora_database::ora_database(const std::u16string& database_name, int database_mode)
    : udb_database(database_name, database_mode, true) {
  tk_wlog(2, u"ora_database::ctor(%s)", database_name);
  if (static_cast<signed char>(database_mode) >= 0) {
    try {
      init_views();
    } catch (const ora_exception& e) {
      tk_log(3, "Error while extracting views:\n%s\n", e.message());
    }
  }
}

ora_database::~ora_database() = default;

void ora_database::init_views() {
  tk_log(2, "ora_database::init_views");
  ora_query_results rows(2, u"select VIEW_NAME, TEXT from SYS.USER_VIEWS");
  while (!rows.is_eof()) {
    const udb_record* row = rows.get_item();
    if (row == nullptr) break;
    const std::u16string view_name = (*row)[0]->is_empty() ? std::u16string() : (*row)[0]->to_wstring();
    const std::u16string text = (*row)[1]->is_empty() ? std::u16string() : (*row)[1]->to_wstring();
    tk_wlog(1, u"GOT VIEW: %s|%s", view_name, text);
    views.emplace(view_name, text);  // the first text of a name is kept
  }
}

void ora_database::forget_catalogue() noexcept { catalogue_.reset(); }

const std::vector<std::u16string>& ora_database::get_tables() {
  forget_catalogue();
  table_names.clear();
  init_tables(engine().b_owned_by_user);
  return table_names;
}

void ora_database::init_tables(bool b_owned_by_user) {
  tk_log(2, "ora_database::init_tables(b_owned_by_user=%d)", b_owned_by_user);
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  ora_stmt stmt;
  const bool modern = e.get_version() >= 0x80000;
  std::u16string sql;
  if (b_owned_by_user) {
    sql = modern ? u"select TABLE_NAME, IOT_TYPE from user_tables where TEMPORARY='N' and NESTED='NO' and IOT_TYPE "
                   u"IS NULL OR IOT_TYPE='IOT'"
                 : u"select TABLE_NAME from user_tables";
  } else {
    sql = modern ? u"select OWNER, TABLE_NAME, IOT_TYPE from all_tables where TEMPORARY='N' and NESTED='NO' and "
                   u"IOT_TYPE IS NULL OR IOT_TYPE='IOT'"
                 : u"select OWNER, TABLE_NAME from all_tables";
  }
  e.check_err(stmt.prepare(sql));
  char16_t owner[256] = {};  // 512 bytes each
  char16_t table[256] = {};
  OCIDefine* owner_define = nullptr;
  OCIDefine* table_define = nullptr;
  ub4 position = 1;
  if (!b_owned_by_user) {
    e.check_err(f.OCIDefineByPos(stmt.get(), &owner_define, e.err(), position++, owner, sizeof(owner), SQLT_STR,
                                 nullptr, nullptr, nullptr, OCI_DEFAULT));
  }
  e.check_err(f.OCIDefineByPos(stmt.get(), &table_define, e.err(), position, table, sizeof(table), SQLT_STR, nullptr,
                               nullptr, nullptr, OCI_DEFAULT));
  auto append = [&]() {
    const std::u16string table_name = oci_buffer_text(table, 256);
    if (b_owned_by_user) {
      tk_wlog(1, u"Find table '%s'", table_name);
      table_names.push_back(table_name);
    } else {
      const std::u16string owner_name = oci_buffer_text(owner, 256);
      tk_wlog(2, u"Find table '%s/%s'", owner_name, table_name);
      table_names.push_back(owner_name + u"." + table_name);
    }
  };
  sword status = f.OCIStmtExecute(e.svc(), stmt.get(), e.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT);
  e.check_err(status);
  if (status != OCI_NO_DATA) {
    append();
    for (;;) {
      status = f.OCIStmtFetch(stmt.get(), e.err(), 1, OCI_FETCH_NEXT, OCI_DEFAULT);
      // A failed fetch must not pass for the end of the list: the list would be reported whole.
      e.check_err(status);
      if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) break;
      append();
    }
  }
  tk_log(2, "Tables count: %d", static_cast<int>(table_names.size()));
}

std::unique_ptr<udb_recordset> ora_database::get_table(const std::u16string& table_name, int table_mode) {
  tk_wlog(2, u"ora_database::get_table(%s)", table_name);
  TK_ASSERT(is_table_exist(table_name));
  // Every owner's tables: each table reads its own (the whole catalogue of a server is too large to read).
  if (!engine().b_owned_by_user) return std::make_unique<ora_table>(*this, table_name, relationships, table_mode);
  if (catalogue_ == nullptr) catalogue_ = std::make_unique<ora_catalogue>();
  return std::make_unique<ora_table>(*this, table_name, relationships, table_mode, catalogue_.get());
}

std::unique_ptr<udb_recordset> ora_database::get_query(const std::u16string& query_name,
                                                       const std::u16string& query_text, int query_mode) {
  tk_wlog(2, u"ora_database::get_table(%s)", query_name);
  const ora_user_query query = ora_check_user_query(query_text);
  if (!query.accepted()) throw tk_exception(query.refusal, 0);
  return std::make_unique<ora_table>(*this, query_name, query.text, relationships, query_mode);
}

bool ora_database::test_query(const std::u16string& statement) {
  tk_wlog(2, u"ora_database::test_query(%s)", statement);
  // Parsing is not harmless: a server runs DDL even when asked only to parse it.
  const ora_user_query query = ora_check_user_query(statement);
  if (!query.accepted()) {
    tk_wlog(2, u"%s", query.refusal);
    return false;
  }
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  ora_stmt stmt;
  stmt.prepare(query.text);
  e.check_err(f.OCIStmtExecute(e.svc(), stmt.get(), e.err(), 1, 0, nullptr, nullptr, OCI_PARSE_ONLY));
  return true;
}

void ora_database::query(const std::u16string& statement) {
  tk_wlog(2, u"ora_database::query(%s)", statement);
  forget_catalogue();
  ora_engine& e = engine();
  const oci_functions& f = e.oci();
  ora_stmt stmt;
  e.check_err(stmt.prepare(statement));
  e.check_err(f.OCIStmtExecute(e.svc(), stmt.get(), e.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT));
}
