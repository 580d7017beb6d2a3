// The run's batches of rows: COPY into the table (or, for merge and synchronize, into a staging table moved
// by one INSERT), and the rows of a refused batch written again one at a time, each refusal reported.
#include <algorithm>
#include <cstdlib>

#include <libpq-fe.h>

#include <pqxx/except>

#include "postgres/pgs_connection.h"
#include "postgres/pgs_engine.h"
#include "postgres/pgs_exception.h"
#include "postgres/pgs_merge_key.h"
#include "postgres/pgs_recordset.h"
#include "postgres/pgs_recordset_client.h"
#include "postgres/pgs_row_values.h"
#include "postgres/quote_pgs_name.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

pgs_engine& engine() { return *pgs_engine::instance(); }

std::uint64_t exec_in_batch(const pqxx::dbtransaction& tx, const std::string& sql, std::string* first_value = nullptr) {
  return pgs_exec_in_transaction(pgs_raw_connection(tx), sql, first_value);
}

}  // namespace

bool pgs_recordset::write_by_sets(pgs_conflict_sets::rule rule) {
  // Rows written alone are passed over only on a unique violation. A set passes over what conflicts with
  // any unique index that checks at once, but also what an exclusion constraint refuses, and it cannot
  // use a key checked later: such tables keep the row-by-row way.
  // The key rows are matched by (pgs_merge_key: a table without one is keyless), and the first transaction id
  // that the run's own rows of the table can carry: the next one the server hands out.
  const auto [schema_name, table_name] = catalogue_names();
  bool other_rules = false;
  pgs_merge_key key;
  std::int64_t next_xid = 0;
  bool may_stage = true;
  try {
    pqxx::work tx(engine().connection(), "conflict_rules");
    const pqxx::result facts = tx.exec_params(
        "SELECT coalesce(bool_or(ix.indisexclusion OR (ix.indisunique AND NOT ix.indimmediate)), false), "
        "txid_snapshot_xmax(txid_current_snapshot()) FROM pg_index ix JOIN pg_class t ON t.oid = ix.indrelid "
        "JOIN pg_namespace n ON n.oid = t.relnamespace WHERE n.nspname = $1 AND t.relname = $2",
        schema_name, table_name);
    other_rules = facts[0][0].as<bool>();
    next_xid = facts[0][1].as<std::int64_t>();
    key = pgs_read_merge_key(tx, schema_name, table_name);
    // What may keep a row from being stored without refusing it (a BEFORE row trigger on insert or update,
    // of the table or of a partition, returning NULL; a rule on insert or update), and whether the role may
    // make the staging table.
    const pqxx::result writes = tx.exec_params(
        "WITH t AS (SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = $1 AND c.relname = $2), "
        "parts AS (SELECT t.oid FROM t UNION SELECT i.inhrelid FROM t JOIN pg_inherits i ON i.inhparent = t.oid) "
        "SELECT EXISTS (SELECT 1 FROM pg_trigger g JOIN parts ON g.tgrelid = parts.oid WHERE NOT g.tgisinternal "
        "AND g.tgenabled <> 'D' AND g.tgtype & 3 = 3 AND g.tgtype & 20 <> 0), "
        "EXISTS (SELECT 1 FROM pg_rewrite r JOIN parts ON r.ev_class = parts.oid WHERE r.ev_type IN ('2', '3')), "
        "has_database_privilege(current_database(), 'TEMPORARY')",
        schema_name, table_name);
    if (!writes.empty()) {
      has_rules_ = writes[0][1].as<bool>();
      may_drop_rows_ = writes[0][0].as<bool>() || has_rules_;
      may_stage = writes[0][2].as<bool>();
    }
    tx.commit();
  } catch (...) {
    pgs_rethrow_current();
  }
  const bool keyed = !key.columns.empty();
  tk_wlog(2, u"Table '%s': key of %d columns, exclusion or deferred key %d", name, static_cast<int>(key.columns.size()),
          other_rules ? 1 : 0);
  merge_key_ = std::move(key);
  // A new column plan finds the key's fields.
  plan_.reset();
  first_xid_ = next_xid;
  // A row written alone returns its transaction's id, which a table with rules refuses: there the ids since
  // first_xid count as the run's own.
  own_xids_known_ = !has_rules_;
  if (!keyed || other_rules) return false;
  if (!may_stage) {
    tk_wlog(3, u"Table '%s': this role may not create temporary tables in the database, so its rows are written "
               u"one by one",
            name);
    return false;
  }
  // The server takes no INSERT ... ON CONFLICT into a table with rules.
  if (has_rules_ && rule == pgs_conflict_sets::rule::update) return false;
  set_rule_ = rule;
  batch_limit_ = std::max(batch_limit_, first_set_rows);
  return true;
}

udb_batch_writer* pgs_recordset::begin_batches(udb_batch_writer::plan plan) {
  batch_flush();
  row_by_row_ = false;
  set_rule_.reset();
  merge_key_ = pgs_merge_key();
  first_xid_.reset();
  plan_.reset();
  rows_not_updated_ = 0;
  null_key_rows_ = 0;
  rows_not_stored_ = 0;
  records_done_ = 0;
  may_drop_rows_ = false;
  has_rules_ = false;
  own_xids_.clear();
  own_xids_known_ = false;
  // Merge and synchronize keep a table that was there; every other table the rows go into was made by this run.
  const bool kept = plan.table_existed && (plan.mode == conversion_mode::merge || plan.mode == conversion_mode::synchronize);
  merging_ = kept && plan.mode == conversion_mode::merge;
  synchronizing_ = kept && plan.mode == conversion_mode::synchronize;
  if (kept) {
    // Merge and synchronize into a table that was there go by sets where its keys allow, else row by row,
    // acting on each refusal.
    const bool by_sets = write_by_sets(plan.mode == conversion_mode::merge ? pgs_conflict_sets::rule::skip
                                                                           : pgs_conflict_sets::rule::update);
    // Synchronize without a primary key updates nothing: row by row, each row already there is counted,
    // where a set would pass it over unseen.
    row_by_row_ = !by_sets || (plan.mode == conversion_mode::synchronize && n_u_index < 0);
    if (row_by_row_) set_rule_.reset();
  }
  // A table this run made has the column types the binary form is made for; one that was there may have
  // any, and goes as text.
  binary_rows_ = !kept;
  batch_plan_ = std::move(plan);
  return this;
}

udb_batch_writer::refusal_action pgs_recordset::refuse(std::uint32_t record_number, const pgs_exception& refusal,
                                                       bool key_exists) {
  TK_ASSERT(batch_plan_.on_refusal);
  return batch_plan_.on_refusal(udb_batch_writer::refusal{record_number, refusal, refusal.sqlstate(), key_exists});
}

udb_batch_writer::refusal_action pgs_recordset::refuse(std::uint32_t record_number, const pgs_exception& refusal) {
  return refuse(record_number, refusal, refusal.is_unique_violation());
}

void pgs_recordset::update_refused_row(std::uint32_t record_number, const pgs_exception& insert_refusal,
                                       const std::function<update_outcome()>& update) {
  // Every row synchronize neither inserts nor updates is reported: the update's own refusal, or, when no row
  // from before the run has the key, the insert's (the row collided on another unique key, or on a row this
  // run wrote). A table without a primary key cannot update: its rows that were there are counted and said
  // once for the table. A row whose update a trigger or rule did not store is counted and said once too.
  update_outcome outcome = update_outcome::updated;
  try {
    outcome = update();
  } catch (const pgs_exception& refusal) {
    refuse(record_number, refusal, false);
    return;
  }
  if (outcome == update_outcome::no_row) refuse(record_number, insert_refusal, false);
  if (outcome == update_outcome::no_key) ++rows_not_updated_;
  if (outcome == update_outcome::not_stored) ++rows_not_stored_;
}

std::string pgs_recordset::not_written(std::uint32_t first) const {
  // The table ends here: every record from the first one not written to the source's last.
  const std::uint32_t last = std::max({first, held_.empty() ? first : held_.back().number, batch_plan_.last_record});
  if (last == first) return tk_format("; record #%d was not written", static_cast<int>(first));
  return tk_format("; records #%d to #%d were not written", static_cast<int>(first), static_cast<int>(last));
}

void pgs_recordset::batch_append(const udb_record& record, std::uint32_t record_number) {
  if (row_by_row_) {
    // Merge and synchronize act on each refusal of a table that was there before the run: row by row.
    const column_plan& plan = insert_plan(record);
    row_values_.clear();
    for (std::size_t i = 0; i < record.size(); ++i) row_values_.push_back(pgs_param_text(*record[i], plan.kinds[i]));
    try {
      write_alone(record_number, plan, row_values_, key_holds_null(record, plan));
    } catch (const pgs_destination_failure& e) {
      records_done_ = record_number - 1;
      throw pgs_destination_failure(e.message() + not_written(record_number));
    }
    records_done_ = record_number;
    return;
  }
  const column_plan* fitting = nullptr;
  try {
    fitting = &insert_plan(record);
  } catch (const pgs_table_failure&) {
    // The table ends here: the rows held are not written (the record set would roll them back anyway).
    abandon_batch();
    throw;
  }
  const column_plan& plan = *fitting;
  // The bound costs nothing; the exact size, a pass over every text, only for a row that may be large.
  const auto copy_bytes = [&record](std::size_t (*of)(const ole_variant&)) {
    std::size_t size = 0;
    for (const udb_field* field : record) size += of(*field);
    return size;
  };
  if (copy_bytes(pgs_copy_size_bound) > large_row_bytes && copy_bytes(pgs_copy_size_estimate) > large_row_bytes) {
    stream_large_row(record, record_number, plan);
    return;
  }
  std::size_t offset = batch_text_.size();
  try {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) batch_text_ += '\t';
      pgs_append_copy_value(batch_text_, *record[i], plan.kinds[i]);
    }
    batch_text_ += '\n';
  } catch (...) {
    // A value that cannot be written fails its record alone: the batch stays as it was.
    batch_text_.resize(offset);
    throw;
  }
  if (binary_rows_ && (plan.binary_types.empty() || !append_binary_row(plan, offset))) {
    // A row with a value whose binary form is not certain goes as text, and so does the rest of the table:
    // the rows held before it are written first, in their own form.
    binary_rows_ = false;
    if (!held_.empty()) {
      std::string line = batch_text_.substr(offset);
      batch_text_.resize(offset);
      batch_flush();
      batch_text_ = std::move(line);
      offset = 0;
    }
  }
  held_.push_back(held_row{offset, record_number, key_holds_null(record, plan)});

  // A batch of one row is written as the row alone; larger ones stream through COPY while rows arrive, so
  // the server works on them while the next rows are read.
  if (batch_limit_ > 1) {
    // The stream opens with the batch's first row; one that could not open leaves the batch to be
    // written row by row, so no row is ever left off a stream.
    if (held_.size() == 1) open_batch_copy(plan, binary_rows_);
    put_copy_data();
  }
  if (held_.size() >= batch_limit_ || batch_text_.size() >= max_batch_bytes) batch_flush();
}

bool pgs_recordset::append_binary_row(const column_plan& plan, std::size_t offset) {
  const std::size_t start = batch_binary_.size();
  pgs_append_binary_row_start(batch_binary_, plan.binary_types.size());
  // The line's fields, as the text form has them (a tab or line end inside a value is escaped).
  const std::string_view line(batch_text_.data() + offset, batch_text_.size() - offset - 1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < plan.binary_types.size(); ++i) {
    const std::size_t tab = i + 1 < plan.binary_types.size() ? line.find('\t', at) : line.size();
    if (tab == std::string_view::npos ||
        !pgs_append_binary_field(batch_binary_, line.substr(at, tab - at), plan.binary_types[i])) {
      batch_binary_.resize(start);
      return false;
    }
    at = tab + 1;
  }
  return true;
}

void pgs_recordset::stream_large_row(const udb_record& record, std::uint32_t record_number, const column_plan& plan) {
  // A value that cannot be written fails its record before anything of it is sent.
  for (const udb_field* field : record) pgs_refuse_nul(*field);
  batch_flush();  // the rows before it first, in record order
  struct streaming {
    pgs_recordset& set;
    ~streaming() { set.streamed_ = nullptr; }
  } guard{*this};
  streamed_ = &record;
  const std::size_t limit = batch_limit_;
  held_.push_back(held_row{0, record_number, key_holds_null(record, plan)});
  open_batch_copy(plan, false);
  if (client_->batch_stream && !copy_refused_) {
    constexpr std::size_t piece = 65536;
    const auto send = [&] {
      put_copy_data();
      batch_text_.clear();
      sent_ = 0;
    };
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i > 0) batch_text_ += '\t';
      pgs_stream_copy_value(batch_text_, *record[i], plan.kinds[i], piece, send);
    }
    batch_text_ += '\n';
    send();
  }
  batch_flush();
  batch_limit_ = limit;  // one row alone says nothing of the batches around it
}

void pgs_recordset::open_batch_copy(const column_plan& plan, bool binary) {
  pqxx::connection_base& conn = engine().connection();
  std::vector<std::string> columns;
  columns.reserve(plan.column_names.size());
  for (const std::u16string& column : plan.column_names) columns.push_back(tk_to_utf8(quote_pgs_name(column)));
  std::string target = tk_to_utf8(get_safe_table_name());
  if (set_rule_) {
    // The statements follow the plan: made again when the field names change.
    pgs_merge_key key;
    if (*set_rule_ == pgs_conflict_sets::rule::skip) {
      // Merge matches rows by its key's columns as the plan names them, which the staging table names alike.
      key = plan_key(plan, columns);
    } else if (n_u_index >= 0 && indexes[static_cast<std::size_t>(n_u_index)].primary) {
      for (const std::u16string& column : indexes[static_cast<std::size_t>(n_u_index)].field_names) {
        key.columns.push_back(pgs_key_column{tk_to_utf8(quote_pgs_name(column)), std::string(), std::string()});
      }
    }
    sets_.emplace(target, columns, key, *set_rule_, first_xid_.value_or(0));
    target = pgs_conflict_sets::stage_name();
  }
  // Columns named as the INSERT names them, so both ways of writing a row match fields alike.
  std::string statement = "COPY " + target + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) statement += (i > 0 ? ", " : "") + columns[i];
  statement += binary ? ") FROM STDIN (FORMAT binary)" : ") FROM STDIN";
  binary_batch_ = binary;
  try {
    client_->batch_tx = std::make_unique<pqxx::work>(conn, "fast_append");
    if (sets_) {
      std::string transaction_id;
      exec_in_batch(*client_->batch_tx, sets_->stage_statement(), &transaction_id);
      note_own_write(transaction_id);
    }
    client_->batch_stream = std::make_unique<pgs_copy_stream>(pgs_raw_connection(*client_->batch_tx),
                                                              std::move(statement),
                                                              binary ? pgs_binary_copy_header() : std::string_view());
  } catch (const pqxx::pqxx_exception&) {
    const pgs_exception error = pgs_current_error();
    client_->batch_stream.reset();
    client_->batch_tx.reset();
    if (destination_fault(error, write_statement::insert)) end_table(0, error);
    // The stream could not start: the rows are written one by one instead.
    batch_refusal_ = pgs_one_line(error.message());
    copy_refused_ = true;
  }
  sent_ = 0;
}

void pgs_recordset::put_copy_data() {
  if (!client_->batch_stream || copy_refused_) return;
  const std::string& data = binary_batch_ ? batch_binary_ : batch_text_;
  // Pieces of at most 64 KB keep the client library's buffer small whatever the size of a value.
  constexpr std::size_t piece = 65536;
  for (std::size_t at = sent_; at < data.size();) {
    const std::size_t n = std::min(piece, data.size() - at);
    if (!client_->batch_stream->put(data.data() + at, n)) {
      if (engine().connection().lost()) {
        end_table(0, pgs_exception(PQerrorMessage(pgs_raw_connection(*client_->batch_tx)), std::string(), true));
      }
      // The server has refused the stream already (it reports why when the stream ends): nothing more goes.
      copy_refused_ = true;
      return;
    }
    at += n;
    sent_ = at;
  }
}

void pgs_recordset::batch_flush() {
  if (held_.empty()) return;
  // Once the guard against other runs is found lost nothing more of the run is committed: the batch is rolled
  // back, and its rows are said as not written.
  if (engine().destination_lock_lost()) end_table(0, pgs_guard_lost_words);
  const std::size_t rows = held_.size();
  bool refused = copy_refused_ || !client_->batch_stream;
  // A batch of one row is written alone, not streamed: landing, it counts as a clean batch, so a size
  // that fell to one row grows again. Known only before the stream is let go.
  const bool alone = !client_->batch_stream && !copy_refused_;
  if (client_->batch_stream) {
    pqxx::connection_base& conn = engine().connection();
    try {
      client_->batch_stream->finish(binary_batch_ ? pgs_binary_copy_trailer() : std::string_view());
      client_->batch_stream.reset();
      // By sets: the staged rows go into the table in one statement, or the batch is refused whole.
      std::uint64_t not_stored = 0;
      if (sets_) {
        const std::uint64_t given = sets_given();
        const std::uint64_t stored = exec_in_batch(*client_->batch_tx, sets_->insert_statement());
        not_stored = sets_not_stored(given, stored);
      }
      if (not_stored == run_keys_met) {
        // A key of the batch is held by a row this run wrote (or one another session wrote meanwhile): the rows
        // are decided one by one, where such a key is told from one that was there before the run.
        tk_log(3, "Table '%s', records #%d to #%d: a key of them is held by a row written during the run, so they "
                  "are written one by one",
               name, static_cast<int>(held_.front().number), static_cast<int>(held_.back().number));
        client_->batch_tx.reset();
        refused = true;
      } else {
        client_->batch_tx->commit();
        client_->batch_tx.reset();
        rows_not_stored_ += not_stored;
      }
    } catch (const pqxx::in_doubt_error& e) {
      std::string message = pgs_connection_lost_message() +
                            tk_format(" while records #%d to #%d were being committed; they may not have been "
                                      "written: %s",
                                      static_cast<int>(held_.front().number), static_cast<int>(held_.back().number),
                                      e.what());
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
      if (batch_plan_.last_record > held_.back().number) message += not_written(held_.back().number + 1);
      // Whether the batch landed is not known: its rows are not counted as written.
      records_done_ = held_.front().number - 1;
      client_->batch_stream.reset();
      client_->batch_tx.reset();
      conn.disconnect();
      drop_batch();
      throw pgs_destination_failure(message);
    } catch (const pqxx::pqxx_exception&) {
      const pgs_exception error = pgs_current_error();
      try {
        client_->batch_stream.reset();
        client_->batch_tx.reset();
      } catch (...) {
      }
      // The destination itself failed (disk full, read-only, gone): every row would meet the same.
      if (destination_fault(error, write_statement::insert)) end_table(0, error);
      // A row of the batch was refused: all of it is rolled back and written again row by row, where the
      // refusal is reported with its record (so the log says it once).
      tk_log(1, "Got pqxx::pqxx_exception");
      batch_refusal_ = pgs_one_line(error.message());
      refused = true;
    }
  }
  if (refused) {
    if (!batch_refusal_.empty()) {
      // One line for the batch: the rows themselves are decided, and any refused row reported with its reason,
      // one by one, so the set's reason (most often that row's) is not said again here.
      tk_log(3, "Table '%s', records #%d to #%d: the server refused them as a set, so they are written one by one",
             name, static_cast<int>(held_.front().number), static_cast<int>(held_.back().number));
      tk_log(1, "%s", batch_refusal_);
    }
    bool all_landed = false;
    try {
      all_landed = replay_held(0);
    } catch (...) {
      // Whatever leaves the replay (the table's end, an Abort, a stop) leaves no row behind to be written
      // again by a later flush.
      abandon_batch();
      throw;
    }
    batch_limit_ =
        alone && all_landed ? std::min(max_batch_rows, batch_limit_ * 2) : std::max<std::size_t>(1, rows / 4);
  } else {
    batch_limit_ = std::min(max_batch_rows, batch_limit_ * 2);
    null_key_rows_ += static_cast<std::uint64_t>(
        std::count_if(held_.begin(), held_.end(), [](const held_row& row) { return row.null_key; }));
  }
  records_done_ = held_.back().number;
  drop_batch();
}

std::uint64_t pgs_recordset::sets_given() {
  // Merge: the rows not passed over, counted only where a trigger or rule can drop a row (and before the set is
  // written: the snapshot of a statement leaves its own transaction's rows out of the run's window).
  // Synchronize: every staged row is inserted or updates its row.
  if (*set_rule_ == pgs_conflict_sets::rule::update || !may_drop_rows_) return held_.size();
  std::string count;
  exec_in_batch(*client_->batch_tx, sets_->given_statement(), &count);
  return std::strtoull(count.c_str(), nullptr, 10);
}

std::uint64_t pgs_recordset::sets_not_stored(std::uint64_t given, std::uint64_t stored) {
  if (*set_rule_ == pgs_conflict_sets::rule::skip) return may_drop_rows_ && given > stored ? given - stored : 0;
  if (stored >= given) return 0;
  if (may_drop_rows_) {
    std::string run_key;
    exec_in_batch(*client_->batch_tx, sets_->run_key_statement(), &run_key);
    if (run_key != "t") return given - stored;
  }
  return run_keys_met;
}

bool pgs_recordset::replay_held(std::size_t first) {
  bool all_landed = true;
  const column_plan& plan = *plan_;
  for (std::size_t r = first; r < held_.size(); ++r) {
    if (engine().destination_lock_lost()) end_table(r, pgs_guard_lost_words);
    row_values_.clear();
    if (streamed_ != nullptr) {
      // A large row's text was never kept: its values come from the record again.
      for (std::size_t i = 0; i < streamed_->size(); ++i) {
        row_values_.push_back(pgs_param_text(*(*streamed_)[i], plan.kinds[i]));
      }
    } else {
      const std::size_t begin = held_[r].offset;
      const std::size_t end = (r + 1 < held_.size() ? held_[r + 1].offset : batch_text_.size()) - 1;  // before '\n'
      const std::string_view line(batch_text_.data() + begin, end - begin);
      for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        row_values_.push_back(pgs_copy_field_text(line.substr(at, tab == std::string_view::npos ? tab : tab - at)));
        if (tab == std::string_view::npos) break;
        at = tab + 1;
      }
    }
    try {
      if (!write_alone(held_[r].number, plan, row_values_, held_[r].null_key)) all_landed = false;
    } catch (const pgs_destination_failure& e) {
      // The destination failed on this row: it and the ones after it are not written.
      end_table(r, e.message());
    }
  }
  return all_landed;
}

void pgs_recordset::end_table(std::size_t first, const pgs_exception& error) {
  tk_log(1, "Got pqxx::pqxx_exception");
  tk_log(3, "%s", error.message());
  if (error.connection_lost() && pgs_engine::exists() && engine().is_connected()) engine().connection().disconnect();
  end_table(first, pgs_destination_fault_message(error, name));
}

void pgs_recordset::end_table(std::size_t first, const std::string& reason) {
  std::string message = reason;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (first < held_.size()) {
    message += not_written(held_[first].number);
    records_done_ = held_[first].number - 1;
  }
  try {
    client_->batch_stream.reset();
    client_->batch_tx.reset();
  } catch (...) {
  }
  drop_batch();
  throw pgs_destination_failure(message);
}

void pgs_recordset::abandon_batch() noexcept {
  if (!held_.empty()) {
    // Only an Abort or a failure leaves rows unflushed: they were never counted as written.
    tk_log(3, held_.size() == 1 ? "%d row held for table '%s' was not written"
                                : "%d rows held for table '%s' were not written",
           static_cast<int>(held_.size()), name);
  }
  try {
    client_->batch_stream.reset();
    client_->batch_tx.reset();
  } catch (...) {
  }
  drop_batch();
}

void pgs_recordset::drop_batch() noexcept {
  batch_refusal_.clear();
  batch_text_.clear();
  batch_binary_.clear();
  held_.clear();
  sent_ = 0;
  copy_refused_ = false;
}
