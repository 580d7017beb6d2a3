// The conversion run: every chosen table and user query of the Oracle source into the PostgreSQL
// destination, table after table, in the converter's mode, with progress and the three catch levels.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "converter/brevik_convertor.h"
#include "converter/converter_front_end.h"
#include "converter/destination_names.h"
#include "converter/error_handler.h"
#include "converter/init_conversion.h"
#include "converter/read_ahead.h"
#include "oracle/ora_database.h"
#include "oracle/ora_date_processor.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_user_query.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_lock_watch.h"
#include "postgres/pgs_statement_canceller.h"
#include "postgres/pgs_types.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// Progress and skip lines are held to 255 UTF-16 units, as the front ends' line buffers; a cut never
// leaves half of a surrogate pair behind.
constexpr std::size_t k_max_line_units = 255;

std::u16string cut_line(const std::u16string& text) { return tk_cut(text, k_max_line_units); }

converter_front_end* front_end() {
  return converter_front_end::exists() ? converter_front_end::instance() : nullptr;
}

// Logs a progress line at level 3 and hands it to the front end with its parts.
void report_progress(progress_kind kind, const std::u16string& text, const std::u16string& name,
                     std::int64_t count) {
  tk_wlog(3, u"%s", text);
  if (converter_front_end* front = front_end()) front->progress(progress_note{kind, text, name, count});
}

error_handler* handler() {
  // The front ends create the handler before the converter; a run without one is a broken start-up.
  TK_ASSERT(error_handler::exists());
  return error_handler::instance();
}

// The end of a run that the user or the owner asked for: travels like an Abort and is reported nowhere.
[[noreturn]] void stop_run() {
  tk_log(2, "Stop requested: the conversion ends here");
  throw tk_final_exception();
}

// An error that a stop caused: the stop cancels the statement the server runs, and whatever fails after that
// (the statement, or the table it belonged to) is the stop's doing, not an error of the run. Logged only.
bool ended_by_stop(const brevik_convertor& conv, const tk_exception& e) {
  if (!conv.stop_requested()) return false;
  tk_log(3, "Stopped: %s", e.message());
  return true;
}

// A statement that the stop cancelled (a refusal of its own would be reported as one).
bool cancelled_by_stop(const brevik_convertor& conv, const tk_exception& e) {
  return e.cancelled() && ended_by_stop(conv, e);
}

// A failed record is reported with the table name and its record number, and the run goes on with the
// next record unless the user aborts.
void report_record_error(const std::u16string& name, std::uint32_t number, const tk_exception& e) {
  handler()->set_context(name, static_cast<std::int32_t>(number));
  if (e.level() == 1) {
    // A value the program cannot take stops its record, not the run.
    handler()->handle(tk_exception(e.message(), 0), false);
  } else {
    handler()->handle(e, false);
  }
}

// A refused row: in synchronize mode a key that is already there becomes an update by key; every other
// refusal is reported as in the other modes. (Merge's writer passes over the rows whose key was there before
// the run itself: a key the run wrote, or another unique index, is a refusal to report.)
udb_batch_writer::refusal_action on_refused_row(const run_settings& settings, const std::u16string& name,
                                                const udb_batch_writer::refusal& row) {
  if (row.key_exists && settings.mode == conversion_mode::synchronize) return udb_batch_writer::refusal_action::update;
  report_record_error(name, row.record_number, row.reason);
  return udb_batch_writer::refusal_action::done;
}

// What the writer counted of a table's rows, to be said once for the table: the rows that synchronize found
// already there and could not update, and the rows appended whose unique key holds a NULL (both in a table
// without a primary key).
struct written_rows {
  std::uint64_t not_updated = 0;
  std::uint64_t null_key = 0;
  std::uint64_t not_stored = 0;  // neither stored nor refused: a trigger or rule of the table dropped them
};

// Copies the rows of one entry through the destination table's batch writer, whose refused rows come back
// here in record order. Every record counted as processed (record_index) is committed before the table
// ends or the run stops, or reported as not written. The source's rows are fetched ahead on a thread of
// their own while the ones before are written.
written_rows copy_rows(brevik_convertor& conv, const run_settings& settings, const std::u16string& name,
                       udb_recordset& table, udb_recordset& destination_table, bool table_existed) {
  read_ahead source(table);
  bool stopping = false;
  udb_batch_writer::plan plan;
  plan.mode = settings.mode;
  plan.table_existed = table_existed;
  plan.last_record = conv.records.load();
  plan.on_refusal = [&](const udb_batch_writer::refusal& row) {
    const std::uint32_t number = row.record_number;
    if (row.reason.cancelled() && conv.stop_requested()) {
      // Cancelled by the stop, not refused: the rows before it are the last written.
      conv.record_index.store(number - 1);
      stop_run();
    }
    udb_batch_writer::refusal_action action;
    try {
      action = on_refused_row(settings, name, row);
    } catch (const tk_final_exception&) {
      // Aborted here: the rows after this one were never written, as if each had been written alone.
      conv.record_index.store(number - 1);
      throw;
    }
    // A row to be updated is written before the run stops: it is counted as processed.
    if (action == udb_batch_writer::refusal_action::done && !stopping && conv.stop_requested()) {
      // Asked to stop while this row was reported: the run ends after it, as it would row by row.
      conv.record_index.store(number);
      stop_run();
    }
    return action;
  };
  udb_batch_writer* const batches = destination_table.begin_batches(std::move(plan));
  // Every destination of a run takes its rows in batches.
  TK_ASSERT(batches != nullptr);
  const auto flush = [&] { batches->batch_flush(); };
  // A stop flushes the rows held, so that they land; a lost guard commits nothing more: the rows held are rolled
  // back with the writer, and the last record written is the last one that landed.
  const auto stop_here = [&] {
    stopping = true;
    if (conv.pgs_session.destination_lock_lost()) {
      conv.record_index.store(std::min(conv.record_index.load(), batches->records_done()));
    } else {
      flush();
    }
    stop_run();
  };

  try {
    while (!source.is_eof()) {
      const std::uint32_t number = conv.record_index.load() + 1;
      // The source's count was taken apart from its rows: more may come, and `records` grows with them, so
      // that the progress and a stop's words stay true.
      if (number > conv.records.load()) conv.records.store(number);
      if (conv.stop_requested()) stop_here();
      tk_log(1, "Converting record #%d", number);
      try {
        udb_record* record = source.get_item();
        TK_ASSERT(record != nullptr);
        batches->batch_append(*record, number);
      } catch (const tk_exception& e) {
        if (cancelled_by_stop(conv, e)) stop_here();
        if (e.ends_table()) throw;
        flush();  // the rows before this one first, so that errors come in record order
        report_record_error(name, number, e);
      } catch (const tk_final_exception&) {
        throw;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        // A failure of the standard library while this record was converted (a value out of range).
        flush();
        report_record_error(name, number, tk_exception(e.what(), 0));
      }
      tk_log(1, "Record %d processed", number);
      source.next();
      conv.record_index.store(number);
    }
    // Every row read: the table's true number of records, which may differ from its count.
    conv.records.store(conv.record_index.load());
    flush();
    return written_rows{batches->rows_not_updated(), batches->null_key_rows(), batches->rows_not_stored()};
  } catch (const tk_exception& e) {
    // A table the destination ended counts as processed only the records that landed or were reported, so
    // a stop after it names the last record written.
    const std::uint32_t read = conv.record_index.load();
    const bool guard_lost = conv.pgs_session.destination_lock_lost();
    if (e.ends_table() || guard_lost) conv.record_index.store(std::min(read, batches->records_done()));
    // The source failed: the rows read before it still land. A writer that failed holds no rows (its
    // message names those that were not written), so this writes nothing more then; nor after a lost guard.
    if (!guard_lost) flush();
    if (e.ends_table() || guard_lost) conv.record_index.store(std::min(read, batches->records_done()));
    throw;
  }
}

// What the run holds for its whole length. Declared inside the run's try block, so that a failure
// releases it (table names, destination database, date processor, in this order) before it is reported.
struct run_resources {
  explicit run_resources(tk_thread_functor& owner) : owner(owner) {}
  tk_thread_functor& owner;
  // Cancels the server's statement when the run is asked to stop: the owner's stop hook reaches it.
  std::unique_ptr<pgs_statement_canceller> canceller;
  std::unique_ptr<ora_date_processor> date_processor;
  std::unique_ptr<pgs_database> destination;
  std::unique_ptr<pgs_lock_watch> lock_watch;
  std::unique_ptr<destination_names> names;

  pgs_engine* session = nullptr;

  ~run_resources() { release(); }
  void cancel_on_stop(pgs_engine& run_session) {
    session = &run_session;
    canceller = std::make_unique<pgs_statement_canceller>(run_session);
    owner.set_stop_hook([cancel = canceller.get()] { cancel->request(); });
    // Asked before the hook was there: the statements from here on are cancelled all the same.
    if (owner.stop_requested()) canceller->request();
    // A lost guard stops the run at once, wherever it is found (the watch, a reconnection, a check).
    run_session.set_destination_lock_lost_handler([&stopping = owner] { stopping.request_stop(); });
  }
  void release() {
    // The handlers first: once they are gone, no stop can reach the canceller being freed.
    if (session != nullptr) session->set_destination_lock_lost_handler(nullptr);
    owner.set_stop_hook(nullptr);
    canceller.reset();
    names.reset();
    lock_watch.reset();
    destination.reset();
    date_processor.reset();
  }
};

// Said once per wait, on the watch's thread while the run's thread waits: a table locked by another session
// would otherwise hold the run without a word.
void report_lock_wait(const brevik_convertor& conv, const std::string& table, int holder) {
  const std::u16string name = table.empty() ? conv.current_table() : tk_from_utf8(table);
  report_progress(progress_kind::lock_wait,
                  cut_line(tk_wformat(u"Table '%s' is locked by another session (PostgreSQL process %d); waiting "
                                      u"for it\n",
                                      tk_shown_name(name), holder)),
                  name, holder);
}

// The source's text of a default as a message shows it: on one line, and no longer than a progress line.
std::u16string shown_default(const std::u16string& text) {
  std::u16string line = text;
  for (char16_t& c : line) {
    if (c < u' ' || c == u'\x7F') c = u' ';
  }
  return tk_cut(line, k_max_line_units);
}

// A table or query whose destination name is not its own, said once when its entry reaches the destination:
// otherwise a user finds the rows under a name nothing told.
void report_name_changed(bool is_query, const std::u16string& name, const std::u16string& landed_as) {
  report_progress(progress_kind::name_changed,
                  cut_line(tk_wformat(is_query ? u"Query '%s' lands as %s\n" : u"Table '%s' lands as %s\n",
                                      tk_shown_name(name), tk_shown_name(landed_as))),
                  name, 0);
}

// Each column of the table just made whose name changed form, in the table's column order.
void report_changed_columns(const std::u16string& name, const udb_schema& schema, const pgs_database& destination,
                            const std::u16string& server_table, const destination_names& names) {
  for (const t_ftd* column : schema) {
    const std::u16string mapped = destination.names_map.get_fn_mapped_name(server_table, column->name, true);
    if (mapped == column->name) continue;
    report_progress(progress_kind::name_changed,
                    cut_line(tk_wformat(u"Column '%s' of table '%s' lands as %s\n", tk_shown_name(column->name),
                                        tk_shown_name(name), tk_shown_name(names.server_name(mapped)))),
                    column->name, 0);
  }
}

// Each column whose source default the destination table is made without, named once with its table.
void report_left_out_defaults(const std::u16string& name, const udb_schema& schema) {
  for (const t_ftd* column : schema) {
    if (column->source_default.empty() || !pgs_column_default(*column).empty()) continue;
    handler()->set_context(name);
    handler()->handle(tk_exception(tk_wformat(u"The default of column '%s' (%s) cannot be migrated; the column has "
                                              u"no default",
                                              tk_shown_name(column->name), shown_default(column->source_default)),
                                   0),
                      false);
  }
}

// How far one entry got: what the run says of it once it is over, however it ended.
struct entry_progress {
  enum class stage {
    opening,     // nothing changed on the destination yet
    dropped,     // mode 1 dropped the destination table, which is not made again yet
    created,     // the table is made (or opened for a merge); no row copied yet
    rows,        // its rows are being copied
    after_rows,  // every row landed or was reported; the table's reports and its later keys follow
  };
  stage at = stage::opening;
  bool missing = false;   // a listed table the source lacks: nothing was opened for it
  bool has_rows = false;  // rows are to be copied, so an end before the last one cuts the table short
  bool failed = false;    // an error came before any row
  bool rows_cut = false;  // an error ended the rows before the last one
  bool appended = false;  // its rows went beside those of a table without a key (reported as such)
  // A later run can match the rows that landed by the table's key (a primary key or unique index): what cuts
  // them short, a merge completes.
  bool keyed = false;
  // The keys and indexes that were not made, by an early end of the run, a fault or an error (said in the
  // outcome with what completes the table).
  std::vector<std::u16string> keys_not_made;
};

// Makes the table's keys and indexes that come after its rows. Those that fail are kept for the outcome, and
// reported with the entry's name; when the run ends early instead (`run_ends`: an Abort or a stop on its way up,
// or an error of the entry reported already) or is stopping (the stop cancels what the server runs), they are
// logged, and a stopping run stops here.
void make_deferred_keys(const brevik_convertor& conv, pgs_database& destination, const std::u16string& name,
                        const std::u16string& destination_name, entry_progress& progress, bool run_ends) {
  if (converter_front_end* front = front_end()) {
    for (const std::u16string& key : destination.deferred_key_names(destination_name)) {
      front->progress(progress_note{progress_kind::key_after_rows, std::u16string(), key, 0});
    }
  }
  const pgs_keys_not_made not_made = destination.create_deferred_keys(destination_name);
  if (not_made.empty()) return;
  progress.keys_not_made.insert(progress.keys_not_made.end(), not_made.names.begin(), not_made.names.end());
  if (run_ends || conv.stop_requested()) {
    tk_log(3, "%s", not_made.message);
    if (!run_ends) stop_run();
    return;
  }
  handler()->set_context(name);
  handler()->handle(tk_exception(not_made.message, 0), false);
}

// One entry of the run: a plain table (empty text) or a user query. Every tk_exception of the entry is
// reported here with the entry's name and the run goes on; an Abort or a stop request leaves upwards.
// `progress` says how far the entry got, also when it leaves upwards.
void convert_entry(brevik_convertor& conv, const run_settings& settings, const std::u16string& name,
                   const std::u16string& query_text, pgs_database& destination, destination_names& names,
                   entry_progress& progress) {
  conv.set_current_table(name);
  conv.records.store(0);
  conv.record_index.store(0);

  const bool is_query = !query_text.empty();
  if (!is_query && !conv.source_db->is_table_exist(name)) {
    // Nothing is opened for a name the source lacks; only the agent tells the user.
    progress.missing = true;
    if (conv.policy().report_missing_tables) {
      if (converter_front_end* front = front_end()) {
        front->progress(progress_note{progress_kind::table_missing, std::u16string(), name, 0});
      }
    }
    return;
  }

  std::u16string destination_name;
  std::unique_ptr<udb_recordset> writer;
  // An Abort or a stop once the table is on the destination: the keys and indexes that come after the rows are
  // made over the rows that landed, as they would have been row by row.
  const auto end_early = [&] {
    if (progress.at < entry_progress::stage::created) return;
    writer.reset();
    try {
      make_deferred_keys(conv, destination, name, destination_name, progress, true);
    } catch (const tk_exception& keys) {
      tk_log(3, "%s", keys.message());
    }
  };
  try {
    // A user query reaches the source only when it is one SELECT: a profile could carry any statement.
    const ora_user_query checked = is_query ? ora_check_user_query(query_text) : ora_user_query{};
    if (!checked.accepted()) throw tk_exception(checked.refusal, 0);

    std::unique_ptr<udb_recordset> source =
        is_query ? conv.source_db->get_query(name, checked.text, 1) : conv.source_db->get_table(name, 1);

    report_progress(progress_kind::converting_table,
                    cut_line(tk_wformat(source->record_count == 1 ? u"Converting table '%s' (%d record)\n"
                                                                 : u"Converting table '%s' (%d records)\n",
                                        tk_shown_name(name), source->record_count)), name,
                    source->record_count);

    // A column the reader cannot read is named in the run's report (the context names the table), not only in
    // the log: the table lands without it.
    for (const auto& [column, type] : source->left_out_columns) {
      handler()->set_context(name);
      handler()->handle(
          tk_exception(tk_wformat(u"Column '%s' of type %s cannot be migrated; it was left out", tk_shown_name(column),
                                  tk_shown_name(type)),
                       0),
          false);
    }

    if (source->schema.empty()) return;

    const destination_names::target target = names.of(name);
    destination_name = target.name;
    if (target.generated) report_name_changed(is_query, name, names.server_name(destination_name));

    const bool existed = destination.is_table_exist(destination_name);
    // A default that the table made here cannot take is named as a column left out is: the column has none. Said
    // before mode 1 drops the table there, so that an Abort at its question leaves that table as it was.
    if (!existed || settings.mode == conversion_mode::overwrite_tables) report_left_out_defaults(name, source->schema);
    if (existed) {
      switch (settings.mode) {
        case conversion_mode::skip_tables:
          report_progress(progress_kind::table_exists_skip,
                          cut_line(tk_wformat(u"Table '%s' exists, skip it\n", tk_shown_name(name))), name, 0);
          return;
        case conversion_mode::overwrite_tables:
          report_progress(progress_kind::table_exists_overwrite,
                          cut_line(tk_wformat(u"Table '%s' exists, overwrite it\n", tk_shown_name(name))), name,
                          0);
          destination.delete_tab(destination_name);
          progress.at = entry_progress::stage::dropped;
          break;
        case conversion_mode::merge:
        case conversion_mode::synchronize:
        case conversion_mode::overwrite_database:
          break;
      }
    }

    const udb_indexes indexes = settings.skip_indexes ? udb_indexes() : names.indexes_of(name, source->indexes);
    writer = destination.create_table(destination_name, source->schema, indexes);
    progress.at = entry_progress::stage::created;
    if (!existed || settings.mode == conversion_mode::overwrite_tables) {
      report_changed_columns(name, source->schema, destination, names.server_name(destination_name), names);
    }

    if (target.generated) {
      tk_wlog(2, u"Store generated table name '%s'", destination_name);
      destination.names_map.add_tn_mapping(name, destination_name);
    }

    // The count labels the progress only: a table counted empty is read all the same (rows may have come since).
    conv.records.store(static_cast<std::uint32_t>(std::clamp<std::int64_t>(source->record_count, 0, UINT32_MAX)));
    if (settings.only_definitions) {
      tk_log(2, "No records to convert");
      progress.at = entry_progress::stage::after_rows;
      make_deferred_keys(conv, destination, name, destination_name, progress, false);
      return;
    }
    progress.has_rows = true;

    // Without a key the server refuses no row as already there: every row is appended to those the table holds.
    const bool merging =
        existed && (settings.mode == conversion_mode::merge || settings.mode == conversion_mode::synchronize);
    // A table made here has the keys it was made with (one made after the rows that cannot be made is said apart);
    // a query's rows are never matched.
    progress.keyed = !is_query && (merging ? destination.has_unique_key(destination_name)
                                           : std::any_of(indexes.begin(), indexes.end(), [](const udb_index& index) {
                                               return index.primary || index.unique;
                                             }));
    const std::int64_t keyless_rows_before =
        merging && writer->record_count > 0 && !progress.keyed ? writer->record_count : -1;
    // A table with a unique key but no primary key that held rows: a row whose key holds a NULL matches none of
    // them and is appended beside them.
    const std::int64_t rows_before =
        merging && keyless_rows_before < 0 && writer->record_count > 0 ? writer->record_count : -1;
    const std::uint32_t refused_before = handler()->current_run().rows;
    written_rows written;
    progress.at = entry_progress::stage::rows;
    try {
      written = copy_rows(conv, settings, name, *source, *writer, existed);
    } catch (const tk_exception& e) {
      if (conv.stop_requested()) throw;  // the stop's doing, not the table's error (below)
      // The table ended early: its error first, then its indexes over the rows that landed. Ended before any
      // record landed or was reported, it failed; after some, its rows were cut short.
      writer.reset();
      if (conv.record_index.load() == 0) {
        progress.failed = true;
      } else {
        progress.rows_cut = true;
      }
      handler()->set_context(name);
      handler()->handle(e, false);
      make_deferred_keys(conv, destination, name, destination_name, progress, false);
      return;
    }
    progress.at = entry_progress::stage::after_rows;
    // What the rows came to that the user must hear once for the table, though no row was refused.
    const std::u16string table_name = names.server_name(destination_name);
    const auto tell = [&](const std::u16string& text) {
      handler()->set_context(name);
      handler()->handle(tk_exception(text, 0), false);
    };
    const std::uint32_t appended_rows =
        conv.record_index.load() - std::min(conv.record_index.load(), handler()->current_run().rows - refused_before);
    // Rows the table refused are reported each: only rows that landed beside the old ones may be duplicates.
    if (keyless_rows_before >= 0 && appended_rows > 0) {
      progress.appended = true;
      tell(tk_wformat(appended_rows == 1 ? u"The table '%s' has no primary key and no unique index: %d row was "
                                           u"appended to the %d %s it held, which may now be duplicated"
                                         : u"The table '%s' has no primary key and no unique index: %d rows were "
                                           u"appended to the %d %s it held, which may now be duplicated",
                      table_name, appended_rows, keyless_rows_before, keyless_rows_before == 1 ? u"row" : u"rows"));
    }
    if (const std::int64_t null_key = static_cast<std::int64_t>(written.null_key); null_key > 0 && rows_before > 0) {
      progress.appended = true;
      tell(tk_wformat(null_key == 1 ? u"The table '%s' has no primary key: %d row whose unique key holds a NULL "
                                      u"was appended to the %d %s it held, which may now be duplicated"
                                    : u"The table '%s' has no primary key: %d rows whose unique key holds a NULL "
                                      u"were appended to the %d %s it held, which may now be duplicated",
                      table_name, null_key, rows_before, rows_before == 1 ? u"row" : u"rows"));
    }
    // Synchronize updates by the primary key alone: rows a unique index found already there stay as they were.
    if (const std::int64_t kept = static_cast<std::int64_t>(written.not_updated); kept > 0) {
      tell(tk_wformat(kept == 1 ? u"The table '%s' has no primary key: %d row already there by a unique index "
                                  u"was not updated"
                                : u"The table '%s' has no primary key: %d rows already there by a unique index "
                                  u"were not updated",
                      table_name, kept));
    }
    // Rows the destination took without a refusal and did not store are no rows written: said, and an error.
    if (const std::int64_t dropped = static_cast<std::int64_t>(written.not_stored); dropped > 0) {
      tell(tk_wformat(dropped == 1 ? u"The table '%s' did not store %d row it was given, though it refused none: a "
                                     u"trigger or rule of the table dropped it"
                                   : u"The table '%s' did not store %d rows it was given, though it refused none: a "
                                     u"trigger or rule of the table dropped them",
                      table_name, dropped));
    }
    // Plain indexes and the keys the source does not enforce come after the rows: one build over all rows,
    // and the rows land even where such a key cannot be made.
    make_deferred_keys(conv, destination, name, destination_name, progress, false);
  } catch (const tk_final_exception&) {
    // Stopped or aborted: nothing more is reported once the run ends.
    end_early();
    throw;
  } catch (const tk_exception& e) {
    if (ended_by_stop(conv, e)) {
      end_early();
      stop_run();
    }
    // The source's record set went with the block; the writer goes before anything else reaches the server. The
    // keys and indexes that come after the rows are made over what the table holds, or named as not made. The
    // run goes on with the next entry once the handler returns.
    end_early();
    if (progress.at != entry_progress::stage::after_rows) progress.failed = true;
    handler()->set_context(name);
    handler()->handle(e, false);
  }
}

// What the end of an entry (or the run's early end in it) makes of the outcome. `before` and `after` are the
// handler's counts when the entry began and when it ended; `records_handled` its records written, passed over
// or refused; `run_ended` says the run ended in this entry.
void file_entry(run_outcome& outcome, const std::u16string& name, const entry_progress& progress,
                const error_handler::run_report& before, const error_handler::run_report& after,
                std::uint32_t records_handled, bool run_ended) {
  using stage = entry_progress::stage;
  if (progress.missing) {
    ++outcome.missing_tables;
    outcome.not_converted.push_back(name);
    outcome.not_in_source.push_back(name);
    return;
  }
  std::uint32_t errors = after.entries - before.entries + after.rows - before.rows;
  // The report of rows appended to a table without a key is no error of the entry's rows: it is listed apart.
  if (progress.appended && errors != 0) --errors;
  // A row reported past the last one handled is the one whose question the user answered with Abort.
  std::uint32_t refused = after.rows - before.rows;
  if (refused != 0 && after.last_row > records_handled) --refused;
  const bool rows_stopped_by_end =
      run_ended && !progress.rows_cut &&
      (progress.at == stage::rows || (progress.at == stage::created && progress.has_rows));
  if (progress.failed) {
    outcome.failed.push_back(name);
  } else if (progress.rows_cut || rows_stopped_by_end) {
    outcome.cut_short.push_back(name);
    if (rows_stopped_by_end) outcome.stopped_rows = rows_stopped{name, records_handled, refused};
  } else if (progress.at == stage::opening || progress.at == stage::dropped) {
    // Ended before the destination had the table: nothing of it was converted.
    if (run_ended) outcome.not_converted.push_back(name);
  } else if (errors != 0) {
    outcome.with_errors.push_back(name);
  }
  if (progress.appended) outcome.appended.push_back(name);
  if (!(run_ended && progress.at == stage::opening && !progress.failed)) ++outcome.entries;
  // Rows that no key can match are completed by making the table again, as is a table the run left without
  // itself or its keys, whatever else happened to it.
  const bool cut_unmatched = (progress.rows_cut || rows_stopped_by_end) && !progress.keyed;
  if (progress.at == stage::dropped || !progress.keys_not_made.empty() || cut_unmatched) {
    outcome.unfinished.push_back(
        unfinished_table{name, progress.at == stage::dropped, progress.keys_not_made, cut_unmatched});
  }
}

}  // namespace

void brevik_convertor::operator()() { run(); }

run_outcome brevik_convertor::run() {
  tk_log(2, "brevik_convertor::operator()");
  init_conversion guard(*this, true);
  run_outcome outcome;
  outcome.mode = settings.mode;

  // The front ends create the handler before the converter; without one nothing could be reported.
  if (!error_handler::exists()) {
    tk_log(3, "Internal error:\nThe conversion cannot run without its error handler");
    outcome.end = run_end::internal_error;
    outcome_ = outcome;
    return outcome;
  }
  error_handler& reports = *error_handler::instance();
  reports.begin_run();
  // Mode 0 dropped the destination before the run: however the run ends, it says whether it made it again.
  outcome.dropped_database = pgs_session.dropped_database();

  // The entries in run order, and how far the run got through them: what an early end leaves unconverted.
  // Until the run has its entries, the user's choice stands for them (an end before the first entry).
  std::vector<std::u16string> entry_names;
  {
    for (const auto& entry : selected.entries()) entry_names.push_back(entry.first);
  }
  std::size_t reached = 0;
  bool in_entry = false;
  entry_progress progress;
  // The handler's count when the entry began and when the run's early end came in it (what the run itself
  // reports after that is not the entry's).
  error_handler::run_report before_entry;
  error_handler::run_report at_end;
  // The destination lock is gone (found by the watch, a check or a reconnection): the run stops at once and says
  // where it was. Proved once more on an error: a session that the server ended under a statement is found so.
  const auto lock_lost = [this] { return pgs_session.destination_lock_lost() || !pgs_session.destination_lock_held(); };
  // The entry the run's early end came in before its first row, and what it left of the table.
  const auto left_before_rows = [&]() -> std::optional<entry_left> {
    using stage = entry_progress::stage;
    if (!in_entry || progress.missing) return std::nullopt;
    if (progress.at == stage::opening) return entry_left{current_table(), entry_left::state::untouched};
    if (progress.at == stage::dropped) return entry_left{current_table(), entry_left::state::dropped};
    if (progress.at == stage::created && !progress.has_rows) {
      return entry_left{current_table(), entry_left::state::created_empty};
    }
    return std::nullopt;
  };
  const auto lost_lock_error = [&] {
    const std::uint32_t written = record_index.load();
    if (const std::optional<entry_left> left = left_before_rows()) {
      return lost_guard_error(", " + entry_left_words(*left));
    }
    if (in_entry && progress.at != entry_progress::stage::after_rows && written < records.load()) {
      return lost_guard_error(tk_format(": table '%s' was cut short; %s", tk_shown_name(current_table()),
                                        written == 0 ? std::string("no record was written")
                                                     : tk_format("the last record written is #%d", written)));
    }
    if (!in_entry && reached == entry_names.size() && reached > 0) {
      return lost_guard_error(tk_format(", after its last table '%s' was written", tk_shown_name(current_table())));
    }
    if (in_entry || reached > 0) {
      return lost_guard_error(tk_format(", after table '%s'", tk_shown_name(current_table())));
    }
    return lost_guard_error(", before its first table; nothing was converted");
  };

  try {
    run_resources run(*this);
    run.cancel_on_stop(pgs_session);

    // A run needs an open source; the front ends connect it before they start the run. Checked first, so
    // that a broken start makes nothing on the destination.
    TK_ASSERT(source_db != nullptr);

    // The sessions read the same settings, which stay as they are while the run goes on.
    tk_log(1, "Setting b_case_sens=%d", settings.case_sensitive ? 1 : 0);

    // Nothing on the destination changes before this program holds it (held already after check_dest).
    lock_destination();
    run.date_processor = std::make_unique<ora_date_processor>();
    run.destination = get_dest_base();
    outcome.database_made_again = !outcome.dropped_database.empty();
    run.lock_watch = std::make_unique<pgs_lock_watch>(
        pgs_session, [this](const std::string& table, int holder) { report_lock_wait(*this, table, holder); });
    tk_log(2, "After initializing DBs");

    // The run works on its own copy of the selection: a front end may show (and read) the user's choice
    // while the run goes on, and the choice stays as the user made it.
    const std::vector<std::u16string> source_tables = source_db->get_tables();
    selection chosen = selected;
    if (policy().empty_selection_means_all_tables && chosen.empty()) chosen.tables = source_tables;

    tables.store(static_cast<std::uint32_t>(chosen.tables.size()));
    report_progress(progress_kind::converting_database,
                    cut_line(tk_wformat(tables.load() == 1 ? u"Converting database '%s' (%d table)\n"
                                                           : u"Converting database '%s' (%d tables)\n",
                                        tk_shown_name(source_name()), tables.load())),
                    source_name(), tables.load());

    // A query keeps its text over a table of the same name; a name chosen twice becomes one entry.
    const udb_query_map entries = chosen.entries();
    entry_names.clear();
    for (const auto& entry : entries) entry_names.push_back(entry.first);

    // From every source table, not the selection: a table's destination is the same in every run. The queries
    // are named before any index, and the run names every index itself, clear of what the destination holds.
    std::vector<std::u16string> queries;
    for (const auto& [name, query_text] : entries) {
      if (!query_text.empty()) queries.push_back(name);
    }
    pgs_session.index_validator().forget_names();
    run.names = std::make_unique<destination_names>(source_tables, settings.case_sensitive, queries,
                                                    run.destination->get_relations());
    outcome.queries = queries;

    for (const auto& [name, query_text] : entries) {
      if (stop_requested()) stop_run();
      // Proved on the lock's own session before anything of the entry reaches the destination: one round trip.
      if (!pgs_session.destination_lock_held()) stop_run();
      before_entry = reports.current_run();
      progress = entry_progress();
      in_entry = true;
      convert_entry(*this, settings, name, query_text, *run.destination, *run.names, progress);
      in_entry = false;
      ++reached;
      const error_handler::run_report& after = reports.current_run();
      file_entry(outcome, name, progress, before_entry, after, record_index.load(), false);
      table_index.fetch_add(1);
    }

    // The last write is behind: the guard is proved once more, so that a loss in the run's last moments (while
    // its last index was made) is not said as a whole run.
    if (!pgs_session.destination_lock_held()) stop_run();

    reports.set_context(std::string());
    table_index.store(0);
    tables.store(0);
    run.release();
    outcome.end = run_end::completed;
  } catch (const tk_final_exception&) {
    at_end = reports.current_run();
    // A stop request, the user's Abort, or an error below the top that ended the run: nothing more to say.
    const run_end by_handler = reports.current_run().ended_by;
    if (lock_lost()) {
      reports.handle(lost_lock_error(), true);
      outcome.end = run_end::failed;
    } else if (stop_requested()) {
      outcome.end = run_end::stopped;
    } else {
      outcome.end = by_handler == run_end::completed ? run_end::aborted : by_handler;
    }
  } catch (const tk_exception& e) {
    at_end = reports.current_run();
    if (lock_lost()) {
      tk_log(3, "%s", e.message());
      reports.handle(lost_lock_error(), true);
      outcome.end = run_end::failed;
    } else if (e.level() < 2 && stop_requested()) {
      // Cancelled by the stop on its way (opening the destination, a table's last statements).
      tk_log(3, "Stopped: %s", e.message());
      outcome.end = run_end::stopped;
    } else {
      reports.handle(e, true);
      outcome.end = e.level() == 2 ? run_end::internal_error : run_end::failed;
    }
  } catch (const std::exception& e) {
    at_end = reports.current_run();
    if (policy().console_error_handler) tk_log(3, "ERROR:\n%s", e.what());
    if (converter_front_end* front = front_end()) front->plain_error(e.what());
    outcome.end = run_end::failed;
  }

  // An early end: the entry the run was in says how far it got, the ones after it were never reached.
  if (outcome.end != run_end::completed) {
    outcome.ended_before_rows = left_before_rows();
    for (std::size_t i = reached; i < entry_names.size(); ++i) {
      if (i == reached && in_entry) {
        file_entry(outcome, entry_names[i], progress, before_entry, at_end, record_index.load(), true);
      } else {
        outcome.not_converted.push_back(entry_names[i]);
      }
    }
  }

  // The destination is free for the next run however this one ended.
  pgs_session.unlock_destination();
  const error_handler::run_report report = reports.end_run();
  outcome.failed_rows = report.rows;
  outcome_ = outcome;  // before the guard sets the done flag, so a reader that sees it sees the outcome
  return outcome;
}
