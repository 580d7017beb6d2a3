// The record set of one PostgreSQL table: its columns, primary key, plain indexes and row count read from
// the catalogue; rows written by INSERT, by update by key or through COPY; rows read through a cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <string>
#include <utility>
#include <vector>

#include "model/udb_batch_writer.h"
#include "model/udb_record.h"
#include "model/udb_recordset.h"
#include "model/udb_relationships.h"
#include "postgres/pgs_conflict_sets.h"
#include "postgres/pgs_copy_binary.h"
#include "postgres/pgs_merge_key.h"

class pgs_database;
class pgs_exception;

// Made by pgs_database::create_table, get_table or get_query; must be deleted before its database, and
// used by one thread at a time. All statements go to the session's one connection, which runs one
// transaction at a time: while the record set reads (from reset on) or appends through COPY (from the first
// fast append until finish or destruction) nothing else can use the connection.
class pgs_recordset : public udb_recordset, public udb_batch_writer {
 public:
  // Opens a table by its full name: columns, primary key and plain indexes, row count. The foreign-key
  // records and the mode are not used. Throws pgs_exception. `known_rows`: the row count when the caller
  // knows it (a table it has just created holds none), which is then not asked of the server.
  pgs_recordset(pgs_database& database, const std::u16string& full_name, const udb_relationships& relationships,
                int open_mode, std::optional<long long> known_rows = std::nullopt);
  // A query record set: nothing is read and the query text is not kept.
  pgs_recordset(pgs_database& database, const std::u16string& name, const std::u16string& query_text,
                const udb_relationships& relationships, int open_mode);
  // Completes a pending COPY and commits it (a failure is logged only: call finish to see it), rolls back
  // the rows of a batch that was not flushed, closes the cursor and the read transaction. Never throws.
  ~pgs_recordset() override;

  // ---- writing
  // slow_append: a run writes its rows through the batches below; COPY alone is fast_append.
  void append_record(const udb_record& record) override;
  // One INSERT in its own committed transaction, values as parameters of a statement prepared once per
  // record set. A field without a column, or a record shorter than the table: tk_exception "The structure of
  // data source does not conform to the destination table." (level 0), followed by the names of the fields
  // without a column and, for a shorter record, of the columns it does not fill. A row the server refuses:
  // pgs_exception whose message is the server's reason on one line; rows before it stay. A failure of the
  // destination itself (destination_fault: the connection lost, a full disk, a read-only database, a lock
  // another session holds on the table...): pgs_destination_failure, which ends the table.
  void slow_append(const udb_record& record);
  // One line of the table's COPY stream; fields are matched to columns by position.
  void fast_append(const udb_record& record);
  // Ends the COPY stream and commits it. The server checks COPY data only here: rows it refuses throw
  // pgs_exception naming the table, and none of the stream's rows are kept. Nothing to do without a stream.
  void finish();
  // UPDATE of the row whose primary-key columns equal the record's; the other fields are set, formed for
  // their columns as an INSERT forms them. Writes nothing without a primary key or without a key field; a
  // refusal by the server is logged and passed over (update_record tells it).
  void update(const udb_record& record) override;
  // What an update by key did: changed the row, found no row with the key, or could not run (the table has
  // no primary key, or the record none of its columns).
  // (The run's synchronize also tells a row whose update a trigger or rule of the table did not store: not_stored.)
  enum class update_outcome { updated, no_row, no_key, not_stored };
  // The same update, telling what it did: a refusal throws pgs_exception (the server's reason), a failure of
  // the destination pgs_destination_failure.
  update_outcome update_record(const udb_record& record);

  // ---- writing in batches (the conversion run's path; the contract is udb_batch_writer's)
  // Rows go to the server through COPY, each batch in its own transaction. A batch the server refuses
  // is rolled back and written again row by row, each row its own transaction (as slow_append), so the
  // same rows land and the same rows are refused, in record order, as if every row had been written alone.
  // Merge and synchronize into a table that was there before the run go by sets where its keys allow
  // (write_by_sets), else write each row as it comes, and a row refused as `update` is written again by
  // update. Merge passes over, without a word, a row whose key (the primary key, else the unique key it
  // merges by) a row from before the run holds, whatever its other values; every other refused row goes to
  // the handler. A refusal carries the server's SQLSTATE; "the key is there" is a unique violation (23505).
  // Returns this record set, set up for the plan; any rows held for an earlier plan are written first.
  udb_batch_writer* begin_batches(udb_batch_writer::plan plan) override;
  // Adds the record to the batch as record `record_number`, sends it on the batch's COPY stream and writes
  // the batch when it is full (in rows or bytes). A value that cannot be written throws (tk_exception)
  // before the record joins the batch. pgs_table_failure: a record that does not fit the table's columns,
  // or a lost connection (the message names the records that were not written).
  void batch_append(const udb_record& record, std::uint32_t record_number) override;
  // Writes and commits every row held; refusals as above. Nothing to do without rows.
  void batch_flush() override;
  std::uint64_t rows_not_updated() const override { return rows_not_updated_; }
  std::uint64_t null_key_rows() const override { return null_key_rows_; }
  std::uint64_t rows_not_stored() const override { return rows_not_stored_; }
  std::uint32_t records_done() const override { return records_done_; }
  // Rows held for the current batch, and the most it takes now (smaller after a refused batch, larger
  // after clean ones).
  std::size_t batch_size() const noexcept { return held_.size(); }
  std::size_t batch_limit() const noexcept { return batch_limit_; }
  // Whether the next batches go in COPY's binary form: in a table this run made, until a row has a value
  // whose binary form is not certain.
  bool binary_rows() const noexcept { return binary_rows_; }
  // Merge and synchronize by sets: from now on each batch goes by COPY into a staging table and then into the
  // table by one INSERT (pgs_conflict_sets), so that a row whose key is there already is passed over or
  // updates that row, as the rule says, without coming back to the refusal handler. A batch refused for any
  // other reason is written row by row as above. Reads the table's keys (the key merge passes rows over by,
  // and where the run's own rows begin) in any case; false, and the batches stay as they were, when the table
  // has no unique index, or one that a set cannot honour as rows written alone do (an exclusion constraint,
  // a deferrable key), or a staging table cannot be made (the role may not create temporary tables here) or
  // synchronize's set cannot run (rules on the table). Throws pgs_exception.
  bool write_by_sets(pgs_conflict_sets::rule rule);
  // Bounds of a batch: rows, and bytes of COPY text (a single larger row makes a batch of its own).
  static constexpr std::size_t max_batch_rows = 32768;
  static constexpr std::size_t max_batch_bytes = std::size_t{8} << 20;
  // The first set of a table written by sets: each set pays a staging table, a statement and a commit, and a
  // refused set costs no more than writing its rows alone, which is what the set spares.
  static constexpr std::size_t first_set_rows = 8192;
  // A row whose values' COPY text may exceed this is a batch of its own, streamed as it is encoded, so its
  // text is never held whole; refused, it is written again from the record.
  static constexpr std::size_t large_row_bytes = std::size_t{4} << 20;

  // ---- reading: reset(); while (!is_eof()) { get_item(); ...; next(); }
  udb_record* get_item() override;
  bool is_eof() override;
  void next() override;
  // Opens the cursor (10000 rows per fetch) and positions on the first row. Throws pgs_exception.
  void reset() override;

  // ---- opening steps and statements
  void init_schema();
  void init_indexes();
  long long get_rec_count();
  // Catalogue statements; their values ($1 schema, $2 table) travel as parameters.
  std::u16string get_table_sql() const;
  std::u16string get_pk_sql() const;
  std::u16string get_indices_sql() const;
  // The table name for FROM and COPY: quoted schema and table by quote_pgs_name.
  std::u16string get_safe_table_name() const;
  // The select list of the row reading, in UTF-8.
  std::string get_select_fields() const;

  const std::pair<std::u16string, std::u16string>& name_pair() const noexcept { return name_pair_; }

 private:
  // The destination column of each record field, by the rules the table's columns were named by; kept
  // for as long as records arrive with the same field names.
  struct column_plan {
    std::vector<std::u16string> field_names;
    std::vector<std::u16string> column_names;  // derived name of each field
    std::vector<int> columns;                  // schema position of each field, -1 when there is none
    std::vector<VARTYPE> kinds;                // the kind each field's value is written for
    // The binary COPY type of each field's column; empty when a field has no column or one of a type
    // written only as text.
    std::vector<pgs_binary_type> binary_types;
    // The fields that fill the key merge passes rows over by (merge_key_), in key order; empty when the
    // table has no such key or a field of it is missing.
    std::vector<std::size_t> key_fields;
  };
  const column_plan& plan_for(const udb_record& record, bool for_update);
  // The plan of an INSERT or COPY row: every field must have a column (else pgs_table_failure).
  const column_plan& insert_plan(const udb_record& record);
  void prepare_insert(const column_plan& plan);
  // One row in its own committed transaction; a refusal throws pgs_exception with the server's SQLSTATE.
  // Returns the rows stored (0: a trigger or rule of the table did not store it).
  std::uint64_t insert_row(const std::vector<const char*>& parameters);
  // Merge's row alone (merges_by_key): inserted, or false when a row from before first_xid holds its key or a
  // trigger or rule did not store the row.
  bool insert_unless_there(const column_plan& plan, const std::vector<const char*>& parameters);
  // Whether a row from before the run (one the run did not write: own_write) holds the key (the plan's key
  // fields) of the row's values. A key the column cannot take is held by no row.
  bool key_was_there(const column_plan& plan, const std::vector<std::optional<std::string>>& values);
  // Merge into a table that was there, with a key to pass rows over by.
  bool merges_by_key(const column_plan& plan) const noexcept { return merging_ && first_xid_ && !plan.key_fields.empty(); }
  // The rows written alone return their transaction's id (own_xids_).
  bool keeps_own_xids() const noexcept { return (merging_ || synchronizing_) && own_xids_known_; }
  // The run's own writes to a table that was there (merge and synchronize): the transaction ids of the batches
  // and rows it wrote, so that a row is told from one that was there before the run by who wrote it.
  void note_own_write(const std::string& transaction_id);
  // Whether the row whose xmin is `xmin` is one the run wrote; `before_first_xid`: written before the run's
  // first transaction id (where the run's ids are not all known, the ids since then count as the run's).
  bool own_write(std::uint32_t xmin, bool before_first_xid) const;
  // Synchronize's update of a row whose insert was refused as already there: the row from before the run that
  // holds its key gets the row's values; a key only the run's own rows hold, or none, is no_row.
  update_outcome update_earlier_row(const column_plan& plan, const std::vector<std::optional<std::string>>& values);
  // Whether the record's value of a key field is NULL where no row can match it (the key's index does not
  // take NULLs as equal).
  bool key_holds_null(const udb_record& record, const column_plan& plan) const;
  // The merge key with its column names as the plan's statements name them.
  pgs_merge_key plan_key(const column_plan& plan, const std::vector<std::string>& columns) const;
  // Writes one row in its own transaction by the plan's rule: a row refused goes to the plan's handler and,
  // when that says so, is written again as an update by key. True when the row was not refused.
  bool write_alone(std::uint32_t record_number, const column_plan& plan,
                   const std::vector<std::optional<std::string>>& values, bool null_key);
  // UPDATE by key from a plan and parameter texts (one per plan field; fields without a column skipped), as
  // update_record.
  // `before_first_xid`: only a row written before first_xid is updated. The run's own update is noted.
  update_outcome update_row(const column_plan& plan, const std::vector<std::optional<std::string>>& values,
                            bool before_first_xid = false);

  // Runs the update of a row whose insert was refused as already there, and hands the row back to the plan's
  // handler as refused when it neither updated nor found its row; counts it when the table has no key.
  void update_refused_row(std::uint32_t record_number, const pgs_exception& insert_refusal,
                          const std::function<update_outcome()>& update);
  // Opens the batch's COPY stream, in binary when `binary`; one the server refuses leaves the batch to be
  // written row by row.
  void open_batch_copy(const column_plan& plan, bool binary);
  // Sends what the batch's stream has not had yet of its text (or binary rows).
  void put_copy_data();
  // Appends the binary form of the text line from `offset` to the batch's binary rows; false, with nothing
  // appended, when a value of it has no binary form known to be the same value.
  bool append_binary_row(const column_plan& plan, std::size_t offset);
  // Writes a large row as a batch of its own (see large_row_bytes), after the rows held before it.
  void stream_large_row(const udb_record& record, std::uint32_t record_number, const column_plan& plan);
  // The rows the set about to be written is to store (merge: those not passed over).
  std::uint64_t sets_given();
  // Rows of the set just written that the destination did not store, neither refusing them (`given` against
  // `stored`, the rows its statement wrote); run_keys_met when a key of the set is held by a row written during
  // the run, which the set leaves to be decided row by row.
  std::uint64_t sets_not_stored(std::uint64_t given, std::uint64_t stored);
  static constexpr std::uint64_t run_keys_met = UINT64_MAX;
  // Writes the held rows from `first` on again one by one.
  bool replay_held(std::size_t first);  // true when no row was refused
  // Hands a refused row to the plan's handler.
  refusal_action refuse(std::uint32_t record_number, const pgs_exception& refusal);
  refusal_action refuse(std::uint32_t record_number, const pgs_exception& refusal, bool key_exists);
  // ---- which refusals are the destination's (pgs_recordset_faults.cpp)
  // The statement a refusal answered: a row needs other rights to be inserted than to be updated.
  enum class write_statement { insert, update };
  // Whether the refusal ends the table (the destination would refuse every row after it alike:
  // pgs_exception::is_destination_fault) rather than refusing this row alone. Two SQLSTATEs are either, and the
  // server's words, which lc_messages translates, are not read to tell them apart:
  //   42501  the row's when a row-level security policy applies to the table for this session and the role
  //          holds the rights the statement needs (the policy refused the row); else no right to write the table;
  //   55P03  the table's when another session holds a lock on the table itself (a ROW EXCLUSIVE lock is not to
  //          be had now); else a lock on one row (another session's update or key) made this row wait.
  // Call with no transaction open on the session's connection: the catalogue or the lock may be asked.
  bool destination_fault(const pgs_exception& error, write_statement statement);
  // What the session may do with the table, asked of the catalogue at the first 42501 and kept.
  struct write_rights {
    bool row_security = false;  // a policy decides which rows this session may write
    bool insert = false;        // INSERT on every column (and USAGE on the schema)
    bool update = false;        // UPDATE and SELECT on every column (and USAGE on the schema)
  };
  const write_rights& table_write_rights();
  // Whether another session holds a lock on the table that keeps this session from writing any row of it.
  bool table_locked_elsewhere();
  std::optional<write_rights> write_rights_;

  // "; records #<first> to #<last> were not written", up to the table's last record when the plan knows it.
  std::string not_written(std::uint32_t first) const;
  // Ends the table on a destination fault (pgs_destination_failure), naming the held rows from `first` to the
  // table's end as not written; the batch is dropped, and a lost connection is closed.
  [[noreturn]] void end_table(std::size_t first, const pgs_exception& error);
  [[noreturn]] void end_table(std::size_t first, const std::string& reason);
  void drop_batch() noexcept;
  // Rolls back the batch's stream and drops its rows, logging how many were not written.
  void abandon_batch() noexcept;
  // The catalogue values of the name pair: lower-cased when names are not case-sensitive.
  std::pair<std::string, std::string> catalogue_names() const;
  void close_reading() noexcept;
  void fetch_block();

  bool eof_ = true;
  pgs_database& database_;
  std::pair<std::u16string, std::u16string> name_pair_;
  std::size_t current_row_ = 0;
  std::unique_ptr<udb_record> current_record_;
  std::vector<int> attnums_;  // the server's attribute number of each schema column, for index keys
  std::optional<column_plan> plan_;

  // The batch: its rows as COPY text lines one after another, where each starts and its record number.
  struct held_row {
    std::size_t offset;
    std::uint32_t number;
    bool null_key;  // the row's key holds a NULL (key_holds_null)
  };
  udb_batch_writer::plan batch_plan_;
  bool row_by_row_ = false;  // the plan writes each row as it comes (merge and synchronize of a table there)
  std::string batch_text_;
  std::vector<held_row> held_;
  // The batch's rows in COPY's binary form, made from their text lines, for a table this run created: the
  // server reads binary numbers and dates without parsing them. The text stays for writing rows alone.
  bool binary_rows_ = false;    // the table's next batches go in binary
  bool binary_batch_ = false;   // the current batch goes in binary
  std::string batch_binary_;
  std::size_t sent_ = 0;               // bytes of the batch's text (or binary rows) already on the COPY stream
  bool copy_refused_ = false;          // the server stopped taking the stream: the batch is refused
  const udb_record* streamed_ = nullptr;  // the large row being written: its batch holds no text
  std::size_t batch_limit_ = 256;      // rows of the next batch
  std::uint64_t rows_not_updated_ = 0;  // synchronize: rows already there that a table without a key kept
  std::uint64_t null_key_rows_ = 0;     // null_key_rows()
  std::uint64_t rows_not_stored_ = 0;   // rows_not_stored()
  // Merge or synchronize into a table that was there.
  bool merging_ = false;
  bool synchronizing_ = false;
  // The table has BEFORE row triggers on insert or update, or rules on them: a row may be neither stored nor
  // refused, which the statements' counts tell.
  bool may_drop_rows_ = false;
  bool has_rules_ = false;  // a statement with RETURNING cannot run there
  // The transaction ids (their low 32 bits, as xmin holds them) of the run's writes to the table, and whether
  // every one is known (a table with rules does not return them).
  std::unordered_set<std::uint32_t> own_xids_;
  bool own_xids_known_ = false;
  // Merge and synchronize into a table that was there: the key rows are matched by (pgs_merge_key), its columns
  // as the catalogue names them; and the first transaction id the run's own rows of the table can have
  // (pgs_conflict_sets).
  pgs_merge_key merge_key_;
  std::optional<std::int64_t> first_xid_;
  // Why the server refused the current batch as a whole, said once when its rows are written one by one.
  std::string batch_refusal_;
  std::uint32_t records_done_ = 0;      // records_done()
  std::vector<std::optional<std::string>> row_values_;  // parameter texts of one row, reused
  std::vector<const char*> row_pointers_;
  std::optional<pgs_conflict_sets::rule> set_rule_;  // batches go by sets
  std::optional<pgs_conflict_sets> sets_;           // the statements of the current column plan
  // The client library's transactions, streams, cursor and statements (pgs_recordset_client.h).
  struct client;
  std::unique_ptr<client> client_;
};
