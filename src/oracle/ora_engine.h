// The session with the Oracle source: client library, environment and handles, logon, the error
// check every Oracle call goes through, and the small catalogue services the readers share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/run_settings.h"
#include "platform/oci.h"
#include "platform/oci_library.h"
#include "oracle/ora_validator.h"
#include "toolkit/tk_singleton.h"

class ora_database;

// The one Oracle session of the program (tk_singleton). Not locked: callers use it from one thread
// at a time. Every OCI status goes through check_err; -1 raises ora_exception. It follows the run settings
// it is made with (the converter's; the table reader reads skip_indexes from them).
class ora_engine : public tk_singleton<ora_engine> {
 public:
  // With initialize_now the client library is loaded and the handles made at once (the wizard);
  // the agent passes false and calls initialize() when it logs on. `settings` must outlive the session.
  explicit ora_engine(const run_settings& settings, bool initialize_now = true);
  ~ora_engine() override;

  // Loads the client library and creates the environment and the four handles. A library that
  // cannot be loaded (or lacks a function) raises the level-1 "not found" tk_exception, its last line
  // naming the library and, when one is missing, the function.
  void initialize();

  // Builds the connect text from host, port and service, then logs on (the other form).
  std::unique_ptr<ora_database> open_db(const std::u16string& host, const std::u16string& user,
                                        const std::u16string& password, const std::u16string& port,
                                        const std::u16string& service);
  // Attaches and logs on; the caller owns the database. A failure leaves the stored texts as they were.
  std::unique_ptr<ora_database> open_db(const std::u16string& connect_text, const std::u16string& user,
                                        const std::u16string& password);

  // -1 raises ora_exception with Oracle's first error record; -2 is logged; anything else passes.
  void check_err(sword status);

  // Packed server version (a << 16 | b << 8 | c) from the first v$version row, 0 when none is found. Asked
  // once a session: the catalogue reads of every table go by it.
  unsigned get_version();
  // Rows of a table (by name) or of a query (by its text).
  std::int64_t get_records_cnt(const std::u16string& text, bool is_query);
  // The number a one-row, one-column query such as SELECT COUNT(*) gives, read as a 64-bit integer (a
  // 4-byte define fails with ORA-01455 past 2^31 - 1 rows); every status is checked.
  std::int64_t select_count(const std::u16string& sql);
  // The name double-quoted for SQL text.
  std::u16string get_safe_name(const std::u16string& name) const;
  std::u16string get_tab_columns_view() const;
  // The condition that selects one table's rows in the columns view.
  std::u16string get_table_filter(const std::u16string& name) const;
  // The Oracle type names (catalogue DATA_TYPE) that the table reader can read.
  static const std::set<std::u16string>& get_supported_types();

  // The connect text open_db builds from its parts: the service alone when host and port are both
  // empty, else //host:port/service with localhost and 1521 standing in for empty parts.
  static std::u16string make_connect_text(const std::u16string& host, const std::u16string& port,
                                          const std::u16string& service);
  // A version from a v$version banner (the rule of get_version).
  static unsigned parse_version(const std::u16string& banner);
  // The text as an SQL string literal: single quotes around it, each one inside doubled.
  static std::u16string sql_literal(const std::u16string& text);

  // The OCI functions and handles, for the readers; using them before initialize is an internal error.
  const oci_functions& oci() const;
  OCIEnv* env() const;
  OCIError* err() const;
  OCISvcCtx* svc() const;  // internal error without a session

  const std::u16string& connect_text() const noexcept { return connect_text_; }
  const std::u16string& user() const noexcept { return user_; }
  const run_settings& settings() const noexcept { return settings_; }

  bool b_owned_by_user = true;
  bool b_attached = false;
  // Index and key names of every table created in Oracle while the session lives (writing side).
  ora_in_validator index_name_validator;

 private:
  void clean() noexcept;
  void detach() noexcept;
  // As check_err, for the environment's creation and handle allocation, which the client reports on the
  // environment handle (there is no error handle yet, or it does not hold these).
  void check_env(sword status);
  // The environment, then the error, server, session and service context handles.
  void make_handles(const oci_functions& f);
  // Raises ora_exception with the first error record of the handle (error or environment).
  [[noreturn]] void raise_oracle_error(void* handle, ub4 handle_type);

  const run_settings& settings_;
  std::unique_ptr<oci_library> library_;
  OCIServer* server_ = nullptr;
  OCISvcCtx* svc_ = nullptr;
  OCIEnv* env_ = nullptr;
  OCIError* err_ = nullptr;
  OCISession* session_ = nullptr;
  bool session_begun_ = false;
  std::optional<unsigned> version_;  // the server's, once asked in this session
  std::u16string connect_text_;
  std::u16string user_;
  std::u16string password_;
};

// UTF-16 texts as OCI calls take and give them: the text's address and its length in bytes, and the text
// of a fixed buffer that OCI filled up to a NUL (or to its end).
inline const OraText* oci_text(const std::u16string& text) { return reinterpret_cast<const OraText*>(text.data()); }
inline ub4 oci_bytes(const std::u16string& text) { return static_cast<ub4>(text.size() * sizeof(char16_t)); }
std::u16string_view oci_buffer_view(const char16_t* buffer, std::size_t max_units);
inline std::u16string oci_buffer_text(const char16_t* buffer, std::size_t max_units) {
  return std::u16string(oci_buffer_view(buffer, max_units));
}

// The level-1 message of a client library that cannot be loaded; the exception adds a line saying why.
extern const char* const ora_client_not_found_message;
