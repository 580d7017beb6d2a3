// ocisim's statement calls: OCIStmtPrepare, OCIStmtExecute (describe, first row, parse only), OCIParamGet,
// and the attributes of every handle (OCIAttrGet, OCIAttrSet).
#include <cctype>
#include <cstring>
#include <optional>

#include "oci_handles.h"

using namespace ocisim;

namespace {

// Implements the prepare, execute, describe and attribute calls on top of a service that runs the
// SQL. Each entry point resolves its handles, clears the error record and then works on the
// statement handle, which carries state from one call to the next. Prepare stores the text,
// execute runs it and fills in the columns and cursor, and only then can OCIParamGet hand out
// column descriptors for OCIAttrGet to read. The session's numeric characters are picked up at
// execute, and failures are reported through the caller's error handle.
std::string first_word(const std::string& sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    // Skip blanks and leading comments, as a server does before it looks at the verb.
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      // Leaves i on the newline itself, which the blank branch skips in the next round.
      i = sql.find('\n', i);
      if (i == std::string::npos) return std::string();
    } else if (sql.compare(i, 2, "/*") == 0) {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) return std::string();
      i += 2;
    } else {
      break;
    }
  }
  std::string word;
  // Taking letters only ends the verb at any other character, so "select*from t" yields SELECT.
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
  return word;
}

// Judges by the first word alone and needs no connection, whereas execute asks the service to
// classify the text. Other verbs, and text with no verb at all, give 0.
ub2 statement_type(const std::string& sql) {
  std::string verb = first_word(sql);
  if (verb == "SELECT" || verb == "WITH") return OCI_STMT_SELECT;
  if (verb == "UPDATE") return OCI_STMT_UPDATE;
  if (verb == "DELETE") return OCI_STMT_DELETE;
  if (verb == "INSERT") return OCI_STMT_INSERT;
  if (verb == "CREATE") return OCI_STMT_CREATE;
  if (verb == "DROP") return OCI_STMT_DROP;
  if (verb == "ALTER") return OCI_STMT_ALTER;
  return 0;
}

// Writes exactly sizeof(T) bytes, so T must match the variable the caller of OCIAttrGet supplies.
// Callers therefore name T explicitly: an expression such as c.nullable ? 1 : 0 is an int and
// would otherwise write four bytes over a one-byte ub1. memcpy makes no demand on the alignment of
// attributep.
template <class T>
void put(void* attributep, ub4* sizep, T value) {
  std::memcpy(attributep, &value, sizeof value);
  if (sizep != nullptr) *sizep = sizeof value;
}

sword not_an_attribute(error_handle* err) {
  return fail(err->record, 24315, ora_message(24315, "illegal attribute type"));
}

// Runs a prepared statement along one of four paths: a session setting, a parse only, a non-query
// run iters times, or a query whose cursor stays open on the handle. The order matters: session
// settings are tried first, because the service must not see them, and the parse-only path returns
// before iteration counts and binds are looked at.
sword execute(svcctx_handle* svc, stmt_handle* stmt, error_handle* err, ub4 iters, ub4 mode) {
  if (!stmt->prepared) return fail(err->record, 24337, ora_message(24337, "statement handle not prepared"));
  std::shared_ptr<service> db = connected_service(svc);
  if (db == nullptr) return fail(err->record, 3114, ora_message(3114, "not connected to ORACLE"));
  // The old cursor goes before anything of the new run can fail, so a failed execute does not
  // leave rows of the previous one to fetch.
  stmt->close_cursor();
  stmt->prefetched = 0;
  // Counted once per execute, whatever iters is, and also when the statement then fails. An
  // unprepared or unconnected call has already returned and costs nothing.
  round_trip();
  try {
    if (auto fault = db->fault("prepare", stmt->sql, 0)) return fail(err->record, *fault);
    // Session settings belong to the session, not to the service's data.
    auto* session = lookup<session_handle>(svc->session, OCI_HTYPE_SESSION);
    // The test asks whether the optional holds a value, not whether that value is nonzero: an
    // applied setting holds 0 and still enters the block. Only nullopt, meaning some other
    // statement, goes on to the service.
    if (std::optional<int> refused = alter_session(stmt->sql, session->nls)) {
      if (*refused == 922) return fail(err->record, 922, ora_message(922, "missing or invalid option"));
      if (*refused != 0) return fail(err->record, *refused, ora_message(*refused, "invalid NLS parameter value"));
      stmt->executed = true;
      return OCI_SUCCESS;
    }
    // Taken anew at each execute, so an ALTER SESSION run earlier on the same session is in effect
    // for this statement.
    stmt->nls = session->nls;
    if (mode & OCI_PARSE_ONLY) {
      db->parse(stmt->sql);
      // As an Oracle server does, DDL asked only to be parsed is run all the same: parsing it is running it.
      if (db->classify(stmt->sql) == statement_kind::ddl) {
        db->execute(stmt->sql);
        if (auto warning = db->take_warning()) return warn(err->record, warning->ora_code, warning->message);
      }
      return OCI_SUCCESS;
    }
    bool is_query = db->classify(stmt->sql) == statement_kind::query;
    // Zero iterations are an error only for statements that are no query. For a query they mean
    // opening the cursor without fetching the first row.
    if (!is_query && iters == 0) return fail(err->record, 24333, ora_message(24333, "zero iteration count"));
    if (auto fault = db->fault("execute", stmt->sql, 0)) return fail(err->record, *fault);
    // A query or DML statement whose placeholders are not all bound fails with ORA-01008, as on a server
    // (bound_statement_text raises it), where a placeholder left to SQLite would read as NULL. DDL and
    // PL/SQL text may hold :new and the like, which are no binds.
    if (!is_query) {
      const bool dml = db->classify(stmt->sql) == statement_kind::dml;
      // One execution per iteration, each with its row of the bound arrays.
      std::int64_t rows = 0;
      for (ub4 iter = 0; iter < iters; ++iter) {
        // The raw text is used only for DDL or PL/SQL without binds. DML goes through
        // bound_statement_text even with no binds, since that is where an unbound placeholder is
        // detected.
        rows += db->execute(stmt->binds.empty() && !dml ? stmt->sql : bound_statement_text(stmt, iter));
        if (!stmt->binds.empty()) deliver_returning(stmt, iter, db->take_returning());
      }
      // The sum over all iterations: three iterations that change 2 rows each give 6. If one of
      // them throws, neither this line nor the commit below is reached.
      stmt->row_count = rows;
      stmt->executed = true;
      // Committed before the warning is looked at, so a run that ends with a warning is committed
      // too.
      if (mode & OCI_COMMIT_ON_SUCCESS) db->commit();
      if (auto warning = db->take_warning()) return warn(err->record, warning->ora_code, warning->message);
      return OCI_SUCCESS;
    }
    // The client reads LOBs through locators, in pieces: the server leaves them where they are.
    // A describe asks for no values, so it needs no binds.
    const bool describe = (mode & OCI_DESCRIBE_ONLY) != 0;
    // A query is bound with row 0 of the arrays only, as iters does not repeat it. The raw text is
    // passed just for a describe without binds; an ordinary execute without binds still has its
    // placeholders checked.
    stmt->cur = db->query(stmt->binds.empty() && describe ? stmt->sql : bound_statement_text(stmt, 0),
                          service::lobs::in_place);
    // A describe runs nothing on a server; any other execute of a query runs it.
    if (!(mode & OCI_DESCRIBE_ONLY)) query_run();
  } catch (const sim_error& e) {
    // Every sim_error raised in the block ends here and becomes an error record, so that it does
    // not travel through the C entry point to the caller.
    stmt->close_cursor();
    return fail(err->record, e);
  }
  stmt->svc = db;
  // Read once per query, as a client reads its session's zone once: not again for every value fetched.
  stmt->session_zone = session_zone_minutes();
  // OCIParamGet and the parameter count read this list, so it is filled before a describe returns
  // below.
  stmt->columns = stmt->cur->columns();
  stmt->executed = true;
  stmt->is_query = true;
  if (iters == 0 || (mode & OCI_DESCRIBE_ONLY)) return OCI_SUCCESS;
  // The same round trip brings the first row and the prefetch count more.
  stmt->prefetched = prefetch_count(stmt);
  const sword fetched = fetch_row(stmt, err->record);
  // Done only when a row has arrived. Any other result of fetch_row is passed on as it is.
  if (fetched == OCI_SUCCESS || fetched == OCI_SUCCESS_WITH_INFO) mark_locators(stmt);
  return fetched;
}

}  // namespace

extern "C" {

// Stores the statement text without contacting the service, so errors in the SQL itself first show
// at execute. Whatever belonged to the previous text is dropped.
sword OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt_text, ub4 stmt_len, ub4 language,
                     ub4 mode) {
  auto* stmt = lookup<stmt_handle>(stmtp, OCI_HTYPE_STMT);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (stmt == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)language;
  (void)mode;
  stmt->close_cursor();
  // Binds belong to the old text. execute picks its path by whether there are binds, so leftovers
  // would affect the new statement.
  drop_binds(stmt);
  // Cleared before the length check, so that after a refused prepare an execute reports an
  // unprepared statement instead of running the old text.
  stmt->prepared = false;
  // The length is in bytes and one UTF-16 unit takes two, so anything shorter holds no character.
  if (stmt_text == nullptr || stmt_len < 2)
    return fail(err->record, 24373, ora_message(24373, "invalid length specified for statement"));
  stmt->sql = utf16_bytes_to_utf8(stmt_text, stmt_len);
  stmt->prepared = true;
  return OCI_SUCCESS;
}

sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot* snap_in, OCISnapshot* snap_out, ub4 mode) {
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* stmt = lookup<stmt_handle>(stmtp, OCI_HTYPE_STMT);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  // No error text is recorded here, because the error handle may itself be the invalid one.
  if (svc == nullptr || stmt == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  (void)rowoff;
  (void)snap_in;
  (void)snap_out;
  return execute(svc, stmt, err, iters, mode);
}

// Creates a new descriptor on each call, even for a position asked for before. The statement must
// have been executed as a query, for which a describe is enough.
sword OCIParamGet(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos) {
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  auto* stmt = lookup<stmt_handle>(hndlp, OCI_HTYPE_STMT);
  if (err == nullptr || stmt == nullptr || htype != OCI_HTYPE_STMT || parmdpp == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  if (!stmt->executed || !stmt->is_query)
    return fail(err->record, 24338, ora_message(24338, "statement handle not executed"));
  // Positions count from 1: with three columns, 1 to 3 are valid and 3 reads columns[2]. Position
  // 0 must be refused, or the subtraction below would wrap around.
  if (pos < 1 || pos > stmt->columns.size())
    return fail(err->record, 24334, ora_message(24334, "no descriptor for this position"));
  auto* param = new param_descriptor(OCI_DTYPE_PARAM, stmt->env);
  param->stmt = stmt;
  param->column = stmt->columns[pos - 1];
  // The UTF-16 form is kept in the descriptor because OCI_ATTR_NAME returns a pointer into it
  // rather than a copy.
  param->name = utf8_to_utf16(param->column.name);
  // Registration is what lets lookup_object find the descriptor when it is later passed to
  // OCIAttrGet.
  register_object(param);
  stmt->params.push_back(param);
  *parmdpp = param;
  return OCI_SUCCESS;
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                 OCIError* errhp) {
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  oci_object* target = lookup_object(trgthndlp);
  // The kind must equal the type the caller claims, since the static_casts in the switch rely on
  // it.
  if (err == nullptr || target == nullptr || target->kind != trghndltyp || attributep == nullptr)
    return OCI_INVALID_HANDLE;
  err->record = error_record{};
  switch (trghndltyp) {
    case OCI_HTYPE_STMT: {
      auto* stmt = static_cast<stmt_handle*>(target);
      if (attrtype == OCI_ATTR_STMT_TYPE) {
        if (!stmt->prepared) return fail(err->record, 24337, ora_message(24337, "statement handle not prepared"));
        put<ub2>(attributep, sizep, statement_type(stmt->sql));
        return OCI_SUCCESS;
      }
      if (attrtype == OCI_ATTR_PARAM_COUNT) {
        if (!stmt->executed) return fail(err->record, 24338, ora_message(24338, "statement handle not executed"));
        put<ub4>(attributep, sizep, static_cast<ub4>(stmt->columns.size()));
        return OCI_SUCCESS;
      }
      if (attrtype == OCI_ATTR_PREFETCH_ROWS || attrtype == OCI_ATTR_PREFETCH_MEMORY) {
        put<ub4>(attributep, sizep, attrtype == OCI_ATTR_PREFETCH_ROWS ? stmt->prefetch_rows : stmt->prefetch_memory);
        return OCI_SUCCESS;
      }
      if (attrtype == OCI_ATTR_ROW_COUNT) {
        put<ub4>(attributep, sizep, static_cast<ub4>(stmt->row_count));
        return OCI_SUCCESS;
      }
      return not_an_attribute(err);
    }
    case OCI_DTYPE_PARAM: {
      const column_desc& c = static_cast<param_descriptor*>(target)->column;
      switch (attrtype) {
        case OCI_ATTR_DATA_SIZE: put<ub2>(attributep, sizep, static_cast<ub2>(c.size)); return OCI_SUCCESS;
        case OCI_ATTR_DATA_TYPE: put<ub2>(attributep, sizep, static_cast<ub2>(c.oracle_type)); return OCI_SUCCESS;
        case OCI_ATTR_PRECISION: put<sb2>(attributep, sizep, static_cast<sb2>(c.precision)); return OCI_SUCCESS;
        case OCI_ATTR_SCALE: put<sb1>(attributep, sizep, static_cast<sb1>(c.scale)); return OCI_SUCCESS;
        case OCI_ATTR_IS_NULL: put<ub1>(attributep, sizep, c.nullable ? 1 : 0); return OCI_SUCCESS;
        case OCI_ATTR_CHARSET_FORM: {
          // Only character data has a form; every other type reports none (0).
          bool character = c.oracle_type == SQLT_CHR || c.oracle_type == SQLT_AFC || c.oracle_type == SQLT_LNG ||
                           c.oracle_type == SQLT_CLOB;
          put<ub1>(attributep, sizep, character ? static_cast<ub1>(c.charset_form) : ub1{0});
          return OCI_SUCCESS;
        }
        case OCI_ATTR_CHAR_USED: put<ub1>(attributep, sizep, c.char_used ? 1 : 0); return OCI_SUCCESS;
        case OCI_ATTR_CHAR_SIZE: put<ub2>(attributep, sizep, static_cast<ub2>(c.char_size)); return OCI_SUCCESS;
        case OCI_ATTR_NAME: {
          // A pointer to the descriptor's own UTF-16 text, valid while the descriptor lives.
          auto& name = static_cast<param_descriptor*>(target)->name;
          const OraText* text = reinterpret_cast<const OraText*>(name.c_str());
          std::memcpy(attributep, &text, sizeof text);
          // The size is in bytes, not characters: the name ID reports 4.
          if (sizep != nullptr) *sizep = static_cast<ub4>(name.size() * 2);
          return OCI_SUCCESS;
        }
        default: return not_an_attribute(err);
      }
    }
    case OCI_HTYPE_SVCCTX: {
      auto* svc = static_cast<svcctx_handle*>(target);
      // The result may be a null pointer when no server or session has been set. That is a valid
      // answer, so an unknown attribute is told apart by its type below and not by the null value.
      void* value = attrtype == OCI_ATTR_SERVER ? static_cast<void*>(svc->server)
                    : attrtype == OCI_ATTR_SESSION ? static_cast<void*>(svc->session)
                                                    : nullptr;
      if (attrtype != OCI_ATTR_SERVER && attrtype != OCI_ATTR_SESSION) return not_an_attribute(err);
      put<void*>(attributep, sizep, value);
      return OCI_SUCCESS;
    }
    default: return not_an_attribute(err);
  }
}

// How attributep is read depends on the attribute: for a service context it is the handle itself,
// for a user name or password it points to size bytes of UTF-16, and for the prefetch settings it
// points to a ub4.
sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype, OCIError* errhp) {
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  oci_object* target = lookup_object(trgthndlp);
  if (err == nullptr || target == nullptr || target->kind != trghndltyp) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  switch (trghndltyp) {
    case OCI_HTYPE_SVCCTX: {
      auto* svc = static_cast<svcctx_handle*>(target);
      if (attrtype == OCI_ATTR_SERVER) {
        auto* server = lookup<server_handle>(attributep, OCI_HTYPE_SERVER);
        // Returning before the assignment keeps the server set earlier when the new handle is not
        // valid.
        if (server == nullptr) return OCI_INVALID_HANDLE;
        svc->server = server;
        return OCI_SUCCESS;
      }
      if (attrtype == OCI_ATTR_SESSION) {
        auto* session = lookup<session_handle>(attributep, OCI_HTYPE_SESSION);
        if (session == nullptr) return OCI_INVALID_HANDLE;
        svc->session = session;
        return OCI_SUCCESS;
      }
      return not_an_attribute(err);
    }
    case OCI_HTYPE_SESSION: {
      auto* session = static_cast<session_handle*>(target);
      if (attrtype == OCI_ATTR_USERNAME) {
        session->user = utf16_bytes_to_utf8(attributep, size);
        return OCI_SUCCESS;
      }
      if (attrtype == OCI_ATTR_PASSWORD) {
        // The old password is wiped first, because assigning a new string may release or only
        // partly overwrite the old buffer.
        wipe(session->password);
        session->password = utf16_bytes_to_utf8(attributep, size);
        return OCI_SUCCESS;
      }
      return not_an_attribute(err);
    }
    case OCI_HTYPE_STMT: {
      auto* stmt = static_cast<stmt_handle*>(target);
      if (attrtype != OCI_ATTR_PREFETCH_ROWS && attrtype != OCI_ATTR_PREFETCH_MEMORY) return not_an_attribute(err);
      if (attributep == nullptr) return fail(err->record, 24801, ora_message(24801, "illegal parameter value"));
      ub4 value = 0;
      // Reads a whole ub4 whatever size says, so the caller must point to a variable of that
      // width.
      std::memcpy(&value, attributep, sizeof value);
      (attrtype == OCI_ATTR_PREFETCH_ROWS ? stmt->prefetch_rows : stmt->prefetch_memory) = value;
      return OCI_SUCCESS;
    }
    default: return not_an_attribute(err);
  }
}

}  // extern "C"
