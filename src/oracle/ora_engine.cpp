// The Oracle session: library loading, handles, logon, error check, version, row counts and names.
#include "oracle/ora_engine.h"

#include <charconv>
#include <vector>

#include "oracle/ora_database.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_stmt.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

std::u16string_view oci_buffer_view(const char16_t* buffer, std::size_t max_units) {
  std::size_t n = 0;
  while (n < max_units && buffer[n] != u'\0') ++n;
  return std::u16string_view(buffer, n);
}

const char* const ora_client_not_found_message =
    "The Oracle client and networking components were not found.\n"
    "These components are supplied by the Oracle Corporation and\n"
    "are part of the Oracle Instant Client 11.1 (or later)\n"
    "software installation. You will be unable to use this program\n"
    "until these components have been installed.";

namespace {

constexpr ub4 k_error_message_bytes = 3072;

// What the log shows in place of a password: never the password, nor its length.
const char16_t* const k_password_mask = u"********";

// sscanf's "%d" on a narrow text: optional blanks and sign, then digits. Advances pos.
bool scan_int(const std::string& text, std::size_t& pos, int& value) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  std::size_t start = pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  const char* first = text.data() + start + (text[start] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc()) return false;
  pos = static_cast<std::size_t>(end - text.data());
  return true;
}

}  // namespace

ora_engine::ora_engine(const run_settings& settings, bool initialize_now) : settings_(settings) {
  tk_log(2, "ora_engine::ctor");
  if (!initialize_now) return;
  try {
    initialize();
  } catch (...) {
    // The destructor does not run for a constructor that throws: release what was made.
    clean();
    throw;
  }
}

ora_engine::~ora_engine() {
  tk_log(2, "ora_engine::dtor");
  clean();
}

void ora_engine::detach() noexcept {
  if (library_ == nullptr || !library_->loaded() || env_ == nullptr) return;
  const oci_functions& f = library_->functions();
  // A session begun on this handle must end before the server goes, or the next begin on the same
  // handle is refused by the client.
  if (session_begun_ && svc_ != nullptr && session_ != nullptr) f.OCISessionEnd(svc_, err_, session_, OCI_DEFAULT);
  session_begun_ = false;
  version_.reset();
  if (b_attached && server_ != nullptr) f.OCIServerDetach(server_, err_, OCI_DEFAULT);
  b_attached = false;
}

void ora_engine::clean() noexcept {
  tk_log(2, "ora_engine::clean");
  // Nothing to call when the library never loaded or the environment was never made.
  if (library_ == nullptr || !library_->loaded() || env_ == nullptr) {
    library_.reset();
    return;
  }
  detach();
  const oci_functions& f = library_->functions();
  if (server_ != nullptr) f.OCIHandleFree(server_, OCI_HTYPE_SERVER);
  if (svc_ != nullptr) f.OCIHandleFree(svc_, OCI_HTYPE_SVCCTX);
  if (err_ != nullptr) f.OCIHandleFree(err_, OCI_HTYPE_ERROR);
  if (session_ != nullptr) f.OCIHandleFree(session_, OCI_HTYPE_SESSION);
  f.OCIHandleFree(env_, OCI_HTYPE_ENV);
  server_ = nullptr;
  svc_ = nullptr;
  err_ = nullptr;
  session_ = nullptr;
  env_ = nullptr;
  library_.reset();
}

void ora_engine::initialize() {
  tk_log(2, "ora_engine::initialize");
  if (env_ != nullptr) return;  // already made: a second call would leak the first handles
  auto library = std::make_unique<oci_library>();
  if (!library->loaded()) {
    tk_log(1, "");
    tk_log(2, "%s", library->error());
    // The user sees what failed too: the library that is missing, or the function an older client lacks.
    throw tk_exception(std::string(ora_client_not_found_message) + "\n" + library->error(), 1);
  }
  library_ = std::move(library);
  const oci_functions& f = library_->functions();

  try {
    make_handles(f);
  } catch (...) {
    // A failed environment is still handed out by the client: free it and the handles made, so that a
    // later initialize starts afresh instead of taking the half-made set for a ready one.
    clean();
    throw;
  }
}

void ora_engine::make_handles(const oci_functions& f) {
  check_env(f.OCIEnvNlsCreate(&env_, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_UTF16ID,
                              OCI_UTF16ID));
  tk_log(1, "Step #1");
  check_env(f.OCIHandleAlloc(env_, reinterpret_cast<void**>(&err_), OCI_HTYPE_ERROR, 0, nullptr));
  tk_log(1, "Step #2");
  check_env(f.OCIHandleAlloc(env_, reinterpret_cast<void**>(&server_), OCI_HTYPE_SERVER, 0, nullptr));
  tk_log(1, "Step #3");
  check_env(f.OCIHandleAlloc(env_, reinterpret_cast<void**>(&session_), OCI_HTYPE_SESSION, 0, nullptr));
  tk_log(1, "Step #4");
  check_env(f.OCIHandleAlloc(env_, reinterpret_cast<void**>(&svc_), OCI_HTYPE_SVCCTX, 0, nullptr));
  tk_log(1, "Step #5");
}

std::u16string ora_engine::make_connect_text(const std::u16string& host, const std::u16string& port,
                                             const std::u16string& service) {
  if (host.empty() && port.empty()) return service;
  return u"//" + (host.empty() ? std::u16string(u"localhost") : host) + u":" +
         (port.empty() ? std::u16string(u"1521") : port) + u"/" + service;
}

std::unique_ptr<ora_database> ora_engine::open_db(const std::u16string& host, const std::u16string& user,
                                                  const std::u16string& password, const std::u16string& port,
                                                  const std::u16string& service) {
  tk_wlog(2, u"ora_engine::open_db (%s,%s,%s,%s,%s)", host, user, password.empty() ? u"" : k_password_mask, port,
          service);
  return open_db(make_connect_text(host, port, service), user, password);
}

std::unique_ptr<ora_database> ora_engine::open_db(const std::u16string& connect_text, const std::u16string& user,
                                                  const std::u16string& password) {
  tk_wlog(2, u"ora_engine::open_db( %s, %s, %s )", connect_text, user, password.empty() ? u"" : k_password_mask);
  tk_wlog(3, u"Connecting to Oracle data source '%s'", tk_shown_name(connect_text));
  const oci_functions& f = oci();
  detach();

  tk_log(1, "Just before OCIServerAttach: srvhp=%08X, errhp=%08X", static_cast<const void*>(server_),
         static_cast<const void*>(err_));
  check_err(f.OCIServerAttach(server_, err_, oci_text(connect_text), static_cast<sb4>(oci_bytes(connect_text)),
                              OCI_DEFAULT));
  b_attached = true;
  tk_log(1, "OCIServerAttach succeeded");

  check_err(f.OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, server_, 0, OCI_ATTR_SERVER, err_));
  tk_log(1, "Server context was set into service context");

  std::u16string user_copy = user;
  std::u16string password_copy = password;
  check_err(f.OCIAttrSet(session_, OCI_HTYPE_SESSION, user_copy.data(), oci_bytes(user_copy), OCI_ATTR_USERNAME,
                         err_));
  check_err(f.OCIAttrSet(session_, OCI_HTYPE_SESSION, password_copy.data(), oci_bytes(password_copy),
                         OCI_ATTR_PASSWORD, err_));
  tk_log(1, "Just before OCISessionBegin");
  check_err(f.OCISessionBegin(svc_, err_, session_, OCI_CRED_RDBMS, OCI_DEFAULT));
  session_begun_ = true;
  tk_log(2, "The connection has been established");
  check_err(f.OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, session_, 0, OCI_ATTR_SESSION, err_));
  // Numbers are fetched as text and read with '.': the client would write them with NLS_LANG's decimal
  // character ("1,5" under GERMANY), so the session's numeric characters are fixed first.
  {
    ora_stmt nls;
    check_err(nls.prepare(u"ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'"));
    check_err(f.OCIStmtExecute(svc_, nls.get(), err_, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  }

  connect_text_ = connect_text;
  user_ = user;
  password_ = password;
  return std::make_unique<ora_database>(connect_text, 1);
}

void ora_engine::check_err(sword status) {
  tk_log(1, "ora_engine::check_err(status=%08X)", static_cast<unsigned>(status));
  if (status == OCI_INVALID_HANDLE) {
    tk_log(2, "ERROR: Invalid handle");
    return;
  }
  if (status != OCI_ERROR) return;
  raise_oracle_error(err_, OCI_HTYPE_ERROR);
}

void ora_engine::check_env(sword status) {
  if (status == OCI_ERROR && env_ != nullptr) raise_oracle_error(env_, OCI_HTYPE_ENV);
  check_err(status);
}

void ora_engine::raise_oracle_error(void* handle, ub4 handle_type) {
  sb4 number = 0;
  std::u16string message;
  if (library_ != nullptr && library_->loaded() && handle != nullptr) {
    // Room for the longest message a server sends (recent ones append a help address), as Oracle's own
    // drivers give it: OCI_ERROR_MAXMSG_SIZE2, 3072 bytes.
    std::vector<char16_t> buffer(k_error_message_bytes / sizeof(char16_t), u'\0');
    if (library_->functions().OCIErrorGet(handle, 1, nullptr, &number, reinterpret_cast<OraText*>(buffer.data()),
                                          k_error_message_bytes, handle_type) == OCI_SUCCESS) {
      message = oci_buffer_text(buffer.data(), buffer.size());
      // The client ends its text with a line feed: the message is the text without it.
      while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) message.pop_back();
    } else {
      number = 0;
    }
  }
  throw ora_exception(number, message);
}

const oci_functions& ora_engine::oci() const {
  TK_ASSERT(library_ != nullptr && library_->loaded() && env_ != nullptr);
  return library_->functions();
}

OCIEnv* ora_engine::env() const {
  TK_ASSERT(env_ != nullptr);
  return env_;
}

OCIError* ora_engine::err() const {
  TK_ASSERT(err_ != nullptr);
  return err_;
}

OCISvcCtx* ora_engine::svc() const {
  TK_ASSERT(svc_ != nullptr && session_begun_);
  return svc_;
}

unsigned ora_engine::parse_version(const std::u16string& banner) {
  for (const std::u16string& piece : tk_split(banner, u' ')) {
    if (piece.empty() || piece[0] < u'0' || piece[0] > u'9') continue;
    const std::string text = tk_w2a(piece);
    std::size_t pos = 0;
    int a = 0, b = 0, c = 0;
    if (!scan_int(text, pos, a) || pos >= text.size() || text[pos++] != '.') continue;
    if (!scan_int(text, pos, b) || pos >= text.size() || text[pos++] != '.') continue;
    if (!scan_int(text, pos, c)) continue;
    tk_log(1, "Got Oracle version: %d,%d,%d", a, b, c);
    return (static_cast<unsigned>(a) << 16) | (static_cast<unsigned>(b) << 8) | static_cast<unsigned>(c);
  }
  return 0;
}

unsigned ora_engine::get_version() {
  tk_log(2, "ora_engine::get_version");
  if (version_) return *version_;
  OCISvcCtx* service = svc();
  const oci_functions& f = oci();
  ora_stmt stmt;
  const std::u16string sql = u"select * from v$version";
  check_err(stmt.prepare(sql));
  std::vector<char16_t> buffer(0x20000 / sizeof(char16_t), u'\0');
  OCIDefine* define = nullptr;
  check_err(f.OCIDefineByPos(stmt.get(), &define, err_, 1, buffer.data(), 0x20000, SQLT_STR, nullptr, nullptr,
                             nullptr, OCI_DEFAULT));
  const sword status = f.OCIStmtExecute(service, stmt.get(), err_, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  check_err(status);
  TK_ASSERT(status != OCI_NO_DATA);
  const std::u16string banner = oci_buffer_text(buffer.data(), buffer.size());
  tk_wlog(1, u"Got versioned string:\n%s", banner);
  version_ = parse_version(banner);
  return *version_;
}

std::int64_t ora_engine::get_records_cnt(const std::u16string& text, bool is_query) {
  tk_wlog(2, u"ora_engine::get_records_cnt(%s)", text);
  // The closing parenthesis goes on a line of its own: a query that ends in a line comment must not
  // comment it out.
  return select_count(is_query ? u"SELECT COUNT(*) FROM (" + text + u"\n)"
                               : u"SELECT COUNT(*) FROM " + get_safe_name(text));
}

std::int64_t ora_engine::select_count(const std::u16string& sql) {
  OCISvcCtx* service = svc();
  const oci_functions& f = oci();
  ora_stmt stmt;
  check_err(stmt.prepare(sql));
  std::int64_t count = 0;
  OCIDefine* define = nullptr;
  check_err(f.OCIDefineByPos(stmt.get(), &define, err_, 1, &count, sizeof(count), SQLT_INT, nullptr, nullptr,
                             nullptr, OCI_DEFAULT));
  const sword status = f.OCIStmtExecute(service, stmt.get(), err_, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  check_err(status);
  TK_ASSERT(status != OCI_NO_DATA);
  return count;
}

std::u16string ora_engine::get_safe_name(const std::u16string& name) const {
  tk_wlog(1, u"ora_engine::get_safe_name(%s)", name);
  // Quotes inside a name are doubled, so no name can close its quotes early. Only names of the
  // all-objects scope are owner.table; a name of the user's own objects is one identifier, even
  // when it holds a dot.
  std::u16string quoted;
  bool split_done = b_owned_by_user;
  for (char16_t c : name) {
    if (c == u'"') {
      quoted += u"\"\"";
    } else if (c == u'.' && !split_done) {
      quoted += u"\".\"";
      split_done = true;
    } else {
      quoted += c;
    }
  }
  return u"\"" + quoted + u"\"";
}

std::u16string ora_engine::get_tab_columns_view() const {
  return b_owned_by_user ? u"USER_TAB_COLUMNS" : u"ALL_TAB_COLUMNS";
}

std::u16string ora_engine::sql_literal(const std::u16string& text) {
  std::u16string literal = u"'";
  for (char16_t c : text) {
    literal += c;
    if (c == u'\'') literal += c;
  }
  return literal + u"'";
}

std::u16string ora_engine::get_table_filter(const std::u16string& name) const {
  if (b_owned_by_user) return u"table_name = " + sql_literal(name);
  return u"concat(concat(owner, '.'), table_name) = " + sql_literal(name);
}

const std::set<std::u16string>& ora_engine::get_supported_types() {
  static const std::set<std::u16string> types = [] {
    std::set<std::u16string> names = {
        u"VARCHAR", u"VARCHAR2", u"NVARCHAR2", u"NUMBER", u"FLOAT", u"LONG", u"DATE", u"BINARY_FLOAT",
        u"BINARY_DOUBLE", u"TIMESTAMP", u"RAW", u"LONG RAW", u"ROWID", u"UROWID", u"CHAR", u"BYTE", u"NCHAR",
        u"CLOB", u"NCLOB", u"BLOB"};
    // The catalogue spells each precision out: every fraction of a TIMESTAMP, with or without a zone, and
    // every precision of the two intervals. A BFILE points outside the database and stays unsupported.
    auto digit = [](int n) { return std::u16string(1, static_cast<char16_t>(u'0' + n)); };
    for (int n = 0; n <= 9; ++n) {
      const std::u16string timestamp = u"TIMESTAMP(" + digit(n) + u")";
      names.insert(timestamp);
      names.insert(timestamp + u" WITH TIME ZONE");
      names.insert(timestamp + u" WITH LOCAL TIME ZONE");
      names.insert(u"INTERVAL YEAR(" + digit(n) + u") TO MONTH");
      for (int s = 0; s <= 9; ++s) names.insert(u"INTERVAL DAY(" + digit(n) + u") TO SECOND(" + digit(s) + u")");
    }
    return names;
  }();
  return types;
}
