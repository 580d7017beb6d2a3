// ocisim's writing calls: OCIBindByName, OCIBindByPos and OCIBindDynamic (values spliced into the statement as
// literals, one iteration at a time; RETURNING ROWID INTO handed to output binds), OCILobWrite through the
// locators of SELECT ... FOR UPDATE, and OCITransCommit.
#include <charconv>
#include <cstring>

#include "oci_handles.h"
#include "sim_lexer.h"
#include "sim_translate.h"

using namespace ocisim;

namespace {

sim_error bind_error(int code, const char* text) { return sim_error{code, ora_message(code, text)}; }

std::string upper_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct placeholder {
  std::size_t begin, end;  // byte range of ":name" in the text
  std::string name;        // upper-case, without ':'
  bool returning;          // stands after RETURNING ... INTO
};

std::vector<placeholder> placeholders(const std::string& sql) {
  std::vector<token> t = tokenize(sql);
  std::vector<placeholder> out;
  bool after_into = false, after_returning = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].is("RETURNING") || t[i].is("RETURN")) after_returning = true;
    if (after_returning && t[i].is("INTO")) after_into = true;
    if (t[i].is(":") && i + 1 < t.size() && t[i + 1].begin == t[i].end &&
        (t[i + 1].kind == token_kind::number || t[i + 1].kind == token_kind::word || t[i + 1].kind == token_kind::quoted)) {
      out.push_back({t[i].begin, t[i + 1].end, upper_ascii(t[i + 1].text), after_into});
      ++i;
    }
  }
  return out;
}

bind_handle* find_bind(stmt_handle* stmt, const placeholder& p, std::size_t occurrence) {
  for (bind_handle* b : stmt->binds)
    if (!b->name.empty() && b->name == p.name) return b;
  for (bind_handle* b : stmt->binds)
    if (b->name.empty() && b->position == occurrence) return b;
  throw bind_error(1008, "not all variables bound");
}

std::string hex_literal(const unsigned char* data, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "HEXTORAW('";
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out + "')";
}

// The SQL literal of one bound value.
std::string literal(bind_handle* b, ub4 iter) {
  const unsigned char* data = nullptr;
  std::size_t length = 0;
  bool null = false;
  if (b->mode & OCI_DATA_AT_EXEC) {
    if (b->icb == nullptr) throw bind_error(24369, "required callbacks not registered for one or more bind handles");
    void* buffer = nullptr;
    ub4 alen = 0;
    ub1 piece = OCI_ONE_PIECE;
    void* indicator = nullptr;
    if (b->icb(b->ictx, reinterpret_cast<OCIBind*>(b), iter, 0, &buffer, &alen, &piece, &indicator) != OCI_CONTINUE)
      throw bind_error(24343, "user defined callback error");
    null = buffer == nullptr || (indicator != nullptr && *static_cast<sb2*>(indicator) == -1);
    data = static_cast<const unsigned char*>(buffer);
    length = alen;
  } else {
    if (b->valuep == nullptr) throw bind_error(1008, "not all variables bound");
    data = static_cast<const unsigned char*>(b->valuep) + static_cast<std::size_t>(iter) * static_cast<std::size_t>(b->value_sz);
    null = b->indp != nullptr && static_cast<const sb2*>(b->indp)[iter] == -1;
    length = b->alenp != nullptr ? b->alenp[iter] : static_cast<std::size_t>(b->value_sz);
  }
  if (null) return "NULL";
  switch (b->dty) {
    case SQLT_STR:
    case SQLT_CHR:
    case SQLT_AFC: {
      std::u16string text(reinterpret_cast<const char16_t*>(data), length / 2);
      if (b->dty == SQLT_STR) text = text.substr(0, text.find(u'\0'));
      return quote_text(utf16_to_utf8(text));
    }
    case SQLT_INT: {
      std::int64_t v = 0;
      if (length == 1) v = *reinterpret_cast<const std::int8_t*>(data);
      else if (length == 2) { std::int16_t x; std::memcpy(&x, data, 2); v = x; }
      else if (length == 4) { std::int32_t x; std::memcpy(&x, data, 4); v = x; }
      else if (length == 8) std::memcpy(&v, data, 8);
      else throw bind_error(1460, "unimplemented or unreasonable conversion requested");
      return std::to_string(v);
    }
    case SQLT_FLT: {
      double v = 0;
      if (length == 4) { float x; std::memcpy(&x, data, 4); v = x; }
      else if (length == 8) std::memcpy(&v, data, 8);
      else throw bind_error(1460, "unimplemented or unreasonable conversion requested");
      char text[32];
      return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    }
    case SQLT_BIN:
    case SQLT_LBI:
      return hex_literal(data, length);
    default:
      throw bind_error(3001, "unimplemented feature");
  }
}

// Writes a ROWID text into an output bind's buffer as the client would: SQLT_STR with its terminator, cut to fit.
void put_rowid(bind_handle* b, ub4 iter, const std::string& rowid) {
  void* buffer = nullptr;
  ub4* alen4 = nullptr;
  ub2* alen2 = nullptr;
  ub2* rcode = nullptr;
  std::size_t capacity = 0;
  if (b->mode & OCI_DATA_AT_EXEC) {
    if (b->ocb == nullptr) throw bind_error(24369, "required callbacks not registered for one or more bind handles");
    ub1 piece = OCI_ONE_PIECE;
    void* indicator = nullptr;
    if (b->ocb(b->octx, reinterpret_cast<OCIBind*>(b), iter, 0, &buffer, &alen4, &piece, &indicator, &rcode) != OCI_CONTINUE)
      throw bind_error(24343, "user defined callback error");
    // The length is in and out: the room going in, the value's bytes coming back.
    capacity = alen4 != nullptr ? *alen4 : 0;
  } else {
    buffer = static_cast<unsigned char*>(b->valuep) + static_cast<std::size_t>(iter) * static_cast<std::size_t>(b->value_sz);
    capacity = static_cast<std::size_t>(b->value_sz);
    if (b->alenp != nullptr) alen2 = &b->alenp[iter];
    if (b->rcodep != nullptr) rcode = &b->rcodep[iter];
  }
  if (buffer == nullptr) return;
  const std::u16string text = utf8_to_utf16(rowid);
  std::size_t room = capacity / 2;
  if (b->dty == SQLT_STR) room = room > 0 ? room - 1 : 0;
  const std::size_t n = std::min(room, text.size());
  std::memcpy(buffer, text.data(), n * 2);
  if (b->dty == SQLT_STR && capacity >= 2) static_cast<char16_t*>(buffer)[n] = u'\0';
  if (alen4 != nullptr) *alen4 = static_cast<ub4>(n * 2);
  if (alen2 != nullptr) *alen2 = static_cast<ub2>(n * 2);
  if (rcode != nullptr) *rcode = n < text.size() ? 1406 : 0;
}

sword make_bind(stmt_handle* stmt, error_handle* err, OCIBind** bindpp, std::string name, ub4 position, void* valuep,
                sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4 mode) {
  if (bindpp == nullptr) return OCI_INVALID_HANDLE;
  if (maxarr_len != 0) return fail(err->record, 3001, ora_message(3001, "unimplemented feature (PL/SQL arrays)"));
  if (value_sz < 0 || (valuep == nullptr && !(mode & OCI_DATA_AT_EXEC)))
    return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
  auto* b = new bind_handle(OCI_HTYPE_BIND, stmt->env);
  b->stmt = stmt;
  b->name = std::move(name);
  b->position = position;
  b->valuep = valuep;
  b->value_sz = value_sz;
  b->dty = dty;
  b->indp = indp;
  b->alenp = alenp;
  b->rcodep = rcodep;
  b->mode = mode;
  register_object(b);
  stmt->binds.push_back(b);
  *bindpp = reinterpret_cast<OCIBind*>(b);
  return OCI_SUCCESS;
}

}  // namespace

namespace ocisim {

std::string bound_statement_text(stmt_handle* stmt, ub4 iter) {
  std::string out;
  std::size_t last = 0, occurrence = 0;
  for (const placeholder& p : placeholders(stmt->sql)) {
    ++occurrence;
    bind_handle* b = find_bind(stmt, p, occurrence);
    if (p.returning) continue;
    out += stmt->sql.substr(last, p.begin - last) + literal(b, iter);
    last = p.end;
  }
  return out + stmt->sql.substr(last);
}

void deliver_returning(stmt_handle* stmt, ub4 iter, const std::vector<std::string>& rowids) {
  std::size_t occurrence = 0;
  for (const placeholder& p : placeholders(stmt->sql)) {
    ++occurrence;
    if (!p.returning) continue;
    bind_handle* b = find_bind(stmt, p, occurrence);
    if (!rowids.empty()) put_rowid(b, iter, rowids.front());
  }
}

void mark_locators(stmt_handle* stmt) {
  std::vector<token> t = tokenize(stmt->sql);
  std::string table, rowid;
  bool for_update = false;
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].is("(")) ++depth;
    else if (t[i].is(")")) --depth;
    else if (depth > 0) continue;
    else if (t[i].is("FROM") && i + 1 < t.size() && table.empty()) table = t[i + 1].text;
    else if (t[i].is("ROWID") && i + 2 < t.size() && t[i + 1].is("=") && t[i + 2].kind == token_kind::string) rowid = t[i + 2].text;
    else if (t[i].is("FOR") && i + 1 < t.size() && t[i + 1].is("UPDATE")) for_update = true;
  }
  const bool writable = for_update && !table.empty() && !rowid.empty();
  for (auto& [position, define] : stmt->defines) {
    if (define->dty != SQLT_CLOB && define->dty != SQLT_BLOB) continue;
    auto* lob = lookup<lob_locator>(*static_cast<void**>(define->valuep), OCI_DTYPE_LOB);
    if (lob == nullptr) continue;
    lob->writable = writable && position >= 1 && position <= stmt->columns.size();
    lob->writing = false;
    if (!lob->writable) continue;
    lob->table = table;
    lob->rowid = rowid;
    lob->column = stmt->columns[position - 1].name;
  }
}

void drop_binds(stmt_handle* stmt) {
  for (bind_handle* b : stmt->binds) destroy_object(b);
  stmt->binds.clear();
}

}  // namespace ocisim

extern "C" {

sword OCIBindByName(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, const OraText* placeholder, sb4 placeh_len,
                    void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len,
                    ub4* curelep, ub4 mode) {
  (void)curelep;
  auto* stmt = lookup<stmt_handle>(stmtp, OCI_HTYPE_STMT);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (stmt == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  if (!stmt->prepared) return fail(err->record, 24337, ora_message(24337, "statement handle not prepared"));
  if (placeholder == nullptr || placeh_len < 4) return fail(err->record, 1036, ora_message(1036, "illegal variable name/number"));
  std::string name = upper_ascii(utf16_bytes_to_utf8(placeholder, static_cast<std::size_t>(placeh_len)));
  if (name.empty() || name[0] != ':') return fail(err->record, 1036, ora_message(1036, "illegal variable name/number"));
  name.erase(0, 1);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  bool known = false;
  for (const auto& p : placeholders(stmt->sql)) known = known || p.name == name;
  if (!known) return fail(err->record, 1036, ora_message(1036, "illegal variable name/number"));
  return make_bind(stmt, err, bindpp, name, 0, valuep, value_sz, dty, indp, alenp, rcodep, maxarr_len, mode);
}

sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz, ub2 dty,
                   void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode) {
  (void)curelep;
  auto* stmt = lookup<stmt_handle>(stmtp, OCI_HTYPE_STMT);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (stmt == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  if (!stmt->prepared) return fail(err->record, 24337, ora_message(24337, "statement handle not prepared"));
  if (position == 0 || position > placeholders(stmt->sql).size())
    return fail(err->record, 1036, ora_message(1036, "illegal variable name/number"));
  return make_bind(stmt, err, bindpp, std::string(), position, valuep, value_sz, dty, indp, alenp, rcodep, maxarr_len, mode);
}

sword OCIBindDynamic(OCIBind* bindp, OCIError* errhp, void* ictxp, OCICallbackInBind icbfp, void* octxp,
                     OCICallbackOutBind ocbfp) {
  auto* b = lookup<bind_handle>(bindp, OCI_HTYPE_BIND);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (b == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  if (!(b->mode & OCI_DATA_AT_EXEC)) return fail(err->record, 24369, ora_message(24369, "required callbacks not registered for one or more bind handles"));
  b->ictx = ictxp;
  b->icb = icbfp;
  b->octx = octxp;
  b->ocb = ocbfp;
  return OCI_SUCCESS;
}

sword OCILobWrite(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp, ub4 offset, void* bufp,
                  ub4 buflen, ub1 piece, void* ctxp, OCICallbackLobWrite cbfp, ub2 csid, ub1 csfrm) {
  (void)ctxp;
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  auto* lob = lookup<lob_locator>(locp, OCI_DTYPE_LOB);
  if (svc == nullptr || err == nullptr || lob == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  if (!lob->filled) return fail(err->record, 22275, ora_message(22275, "invalid LOB locator specified"));
  if (!lob->writable) return fail(err->record, 22920, ora_message(22920, "row containing the LOB value is not locked"));
  if (cbfp != nullptr) return fail(err->record, 3001, ora_message(3001, "unimplemented feature"));
  if (lob->is_clob && csid != 0 && csid != OCI_UTF16ID) return fail(err->record, 3001, ora_message(3001, "unimplemented feature"));
  if (lob->is_clob && csfrm != lob->form) return fail(err->record, 24806, ora_message(24806, "LOB form mismatch"));
  if (amtp == nullptr || bufp == nullptr || (offset == 0 && piece != OCI_NEXT_PIECE && piece != OCI_LAST_PIECE))
    return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
  std::shared_ptr<service> db = connected_service(svc);
  if (db == nullptr) return fail(err->record, 3114, ora_message(3114, "not connected to ORACLE"));
  // Amounts count the LOB's own units, as OCILobRead's do: UTF-16 code units for a CLOB, bytes for a BLOB.
  const std::size_t unit = lob->is_clob ? 2 : 1;
  const auto* bytes = static_cast<const unsigned char*>(bufp);
  std::vector<unsigned char> data;
  ub4 start = offset;
  if (piece == OCI_ONE_PIECE) {
    if (*amtp == 0 || static_cast<std::size_t>(*amtp) * unit > buflen)
      return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
    data.assign(bytes, bytes + static_cast<std::size_t>(*amtp) * unit);
  } else {
    if (buflen % unit != 0) return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
    if (piece == OCI_FIRST_PIECE) {
      lob->writing = true;
      lob->write_offset = offset;
      lob->write_data.clear();
    } else if (!lob->writing) {
      return fail(err->record, 24801, ora_message(24801, "illegal parameter value in OCI lob function"));
    }
    lob->write_data.insert(lob->write_data.end(), bytes, bytes + buflen);
    if (piece != OCI_LAST_PIECE) return OCI_NEED_DATA;
    lob->writing = false;
    start = lob->write_offset;
    data.swap(lob->write_data);
  }
  cell value;
  const std::size_t at = start - 1;
  try {
    if (lob->is_clob) {
      std::u16string text(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
      std::u16string content = lob_whole_text(*lob, *db);
      if (content.size() < at) content.resize(at, u' ');
      content.replace(at, std::min(text.size(), content.size() - at), text);
      value.type = cell::kind::text;
      value.text = utf16_to_utf8(content);
    } else {
      std::vector<unsigned char> content = lob_whole_bytes(*lob, *db);
      if (content.size() < at + data.size()) content.resize(at + data.size(), 0);
      std::copy(data.begin(), data.end(), content.begin() + static_cast<std::ptrdiff_t>(at));
      value.type = cell::kind::blob;
      value.bytes = std::move(content);
    }
    db->lob_write(lob->table, lob->rowid, lob->column, value);
  } catch (const sim_error& e) {
    return fail(err->record, e);
  }
  // The locator reads what it wrote: in its table's row when the value stays there, else in its own copy.
  if (lob->value.place) {
    value = cell{};
    value.type = lob->is_clob ? cell::kind::text : cell::kind::blob;
    value.place = lob->value.place;
  }
  fill_locator(*lob, value, lob->is_clob, lob->form);
  *amtp = static_cast<ub4>(data.size() / unit);
  return OCI_SUCCESS;
}

sword OCITransCommit(OCISvcCtx* svchp, OCIError* errhp, ub4 flags) {
  (void)flags;
  auto* svc = lookup<svcctx_handle>(svchp, OCI_HTYPE_SVCCTX);
  auto* err = lookup<error_handle>(errhp, OCI_HTYPE_ERROR);
  if (svc == nullptr || err == nullptr) return OCI_INVALID_HANDLE;
  err->record = error_record{};
  std::shared_ptr<service> db = connected_service(svc);
  if (db == nullptr) return fail(err->record, 3114, ora_message(3114, "not connected to ORACLE"));
  try {
    db->commit();
  } catch (const sim_error& e) {
    return fail(err->record, e);
  }
  return OCI_SUCCESS;
}

}  // extern "C"
