// The converter of a program run: construction and destruction, the source's tables and views, and the
// preparation of the destination database.
#include "converter/brevik_convertor.h"

#include "oracle/ora_database.h"
#include "oracle/ora_engine.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_statement_canceller.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

const converter_policy& front_end_policy() {
  static const converter_policy wizard_default = converter_policy::wizard();
  return converter_front_end::exists() ? converter_front_end::instance()->policy() : wizard_default;
}

void notify(progress_kind kind, const std::u16string& name) {
  if (!converter_front_end::exists()) return;
  converter_front_end::instance()->progress(progress_note{kind, std::u16string(), name, 0});
}

// Mode 0 drops the destination, which must be neither one of the server's own databases nor the one the
// run's session works in: the drop would be refused only after the user was told it was under way, or, for
// a template, the run would try to create what is there.
void refuse_dropping(pgs_engine& session, const std::u16string& destination) {
  const std::u16string effective = session.db_name(destination);
  for (const char16_t* own : {u"postgres", u"template0", u"template1"}) {
    if (effective == own) {
      throw tk_exception(tk_format("Mode 0 (overwrite the entire database) is refused for the PostgreSQL database "
                                   "'%s': it is one of the server's own databases (postgres, template0, template1), "
                                   "which a conversion never drops. Choose another destination database.",
                                   tk_shown_name(effective)),
                         1);
    }
  }
  if (effective == session.connected_database()) {
    throw tk_exception(tk_format("Mode 0 (overwrite the entire database) is refused for the PostgreSQL database "
                                 "'%s': this run is connected to it, so it cannot be dropped. Choose another "
                                 "destination database.",
                                 tk_shown_name(effective)),
                       1);
  }
}

}  // namespace

brevik_convertor::brevik_convertor()
    : oracle_converter_impl(settings, front_end_policy().lazy_oracle_logon, front_end_policy().log_source_replacement),
      pgs_converter_impl(settings),
      tk_serializer(settings_key_path) {
  tk_log(2, "brevik_convertor::ctor");
  serialize(false);  // missing values keep their defaults; an unusable key keeps the constructor's values
  if (policy().force_case_insensitive) settings.case_sensitive = false;
  ora_session.b_owned_by_user = true;
}

brevik_convertor::~brevik_convertor() {
  tk_log(2, "brevik_convertor::dtor");
  if (policy().store_registry_on_destroy) {
    try {
      serialize(true);
    } catch (const std::exception& e) {
      tk_log(3, "Settings were not saved: %s", e.what());  // a destructor must not throw
    }
  }
}

const converter_policy& brevik_convertor::policy() const { return front_end_policy(); }

std::u16string brevik_convertor::get_title() { return tk_wformat(u"Kestrova %d.%d", 1, 5); }

std::vector<std::u16string> brevik_convertor::get_all_tables() {
  tk_log(2, "brevik_convertor::get_all_tables");
  if (source_db == nullptr) throw tk_mail_assertion(tk_checks::source_tables_without_source);
  return source_db->get_tables();
}

void brevik_convertor::get_all_views(udb_query_map& out) {
  tk_log(2, "brevik_converter::get_all_views");
  if (source_db == nullptr) throw tk_mail_assertion(tk_checks::source_views_without_source);
  out = source_db->views;
}

void brevik_convertor::lock_destination() {
  // The lock is taken under the name the server sees, which the case rule of the settings decides.
  if (pgs_session.lock_destination(destination_name())) return;
  // Held since the destination was checked (the wizard holds it from its settings page on), and lost meanwhile.
  if (pgs_session.destination_lock_lost()) {
    throw lost_guard_error(", before the conversion began; nothing was converted");
  }
  throw tk_exception(tk_format("The PostgreSQL database '%s' is being converted by another run. This run stops and "
                               "changes nothing.",
                               tk_shown_name(pgs_session.db_name(destination_name()))),
                     1);
}

void brevik_convertor::unlock_destination() { pgs_session.unlock_destination(); }

tk_exception brevik_convertor::lost_guard_error(const std::string& where) const {
  return tk_exception(tk_format("The guard against other runs on the PostgreSQL database '%s' was lost (the session "
                                "that held it was ended or did not answer): another run could now write into it at "
                                "the same time. This run stops here%s.",
                                tk_shown_name(pgs_session.db_name(destination_name())), where),
                      1);
}

bool brevik_convertor::check_dest(const existing_destination_question& ask) {
  tk_wlog(1, u"brevik_convertor::check_dest(%s)", destination_name());
  lock_destination();
  // Messages name the database as the server has it (lower-cased unless names are case-sensitive).
  const std::u16string effective = pgs_session.db_name(destination_name());
  if (!pgs_session.is_db_exist(destination_name())) {
    // The templates never show as existing.
    if (settings.mode == conversion_mode::overwrite_database) refuse_dropping(pgs_session, destination_name());
    return true;
  }
  const std::optional<conversion_mode> mode = ask ? ask() : settings.mode;
  if (!mode) return false;
  if (*mode == conversion_mode::overwrite_database) {
    refuse_dropping(pgs_session, destination_name());
    // Asked to stop already: nothing is dropped.
    if (stop_requested()) return false;
    notify(progress_kind::destination_dropping, effective);
    {
      // A stop cancels a drop that waits (for the database's other sessions to end).
      pgs_statement_canceller canceller(pgs_session);
      set_stop_hook([&canceller] { canceller.request(); });
      if (stop_requested()) canceller.request();
      struct unhook {
        brevik_convertor& conv;
        ~unhook() { conv.set_stop_hook(nullptr); }
      } hooked{*this};
      pgs_session.delete_db(destination_name());
    }
    notify(progress_kind::destination_dropped, effective);
  }
  // Set after the drop, so a failed drop leaves the settings as they were.
  if (ask) set_mode(*mode);
  return true;
}

std::unique_ptr<pgs_database> brevik_convertor::get_dest_base() {
  tk_log(2, "brevik_convertor::get_dest_base");
  const std::u16string effective = pgs_session.db_name(destination_name());
  if (pgs_session.is_db_exist(destination_name())) {
    notify(progress_kind::destination_opening, effective);
    return pgs_session.open_db(destination_name(), settings.mode != conversion_mode::overwrite_database ? 8 : 4, std::u16string());
  }
  notify(progress_kind::destination_creating, effective);
  return pgs_session.create_db(destination_name());
}

bool brevik_convertor::test_source_query(const std::u16string& query, std::u16string* reason) {
  return test_query(query, reason);
}
