// The interface through which a conversion run writes the rows of one destination table in batches.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "model/run_settings.h"
#include "model/udb_record.h"
#include "toolkit/tk_exception.h"

// Writes the rows of one destination table, in record order, as the table's plan says.
//
// Use: once the table is created or opened, ask its record set for the writer with the table's plan
// (udb_recordset::begin_batches); then batch_append every record with its record number, in order, and
// batch_flush whenever the rows handed over so far must be on the server: before anything else is reported
// for the table, before the run stops, and at the table's end. The record set owns its writer (it may be
// the record set itself) and outlives every call; the plan's handler is kept until the next begin_batches.
// Everything runs on the run's one thread, and the table's record set is used for nothing else meanwhile.
//
// A writer may hold rows until batch_flush or write them on any batch_append; either way every row handed
// over either lands or is handed to the plan's on_refusal, in record order, with its number, before the
// call that wrote it returns. A writer knows the table (its columns and key) and the plan's mode, so a
// mode that acts on rows already there (merge, synchronize) can be written by sets where the destination
// can do that. Merge into a table that was there: the writer itself passes over a row whose key (the primary
// key, else the unique key it merges by) a row from before the run holds, whatever the row's other values,
// and hands every other refused row to on_refusal; a row the run wrote earlier is no row from before the run.
//
// Failures: a value that cannot be written throws tk_exception before its record joins a batch (that record
// alone fails). A failure of the whole table (the record does not fit its columns, the connection is lost)
// throws a tk_exception whose ends_table() is true; the writer then holds no rows, and its message names
// the records that were not written. Whatever on_refusal throws (an Abort, a stop) leaves the call as it is,
// and the rows after the refused one are not written.
class udb_batch_writer {
 public:
  // What the run did with a refused row: nothing more, or write it again as an update by key.
  enum class refusal_action { done, update };

  // A row the destination refused.
  struct refusal {
    std::uint32_t record_number;
    const tk_exception& reason;    // what the run reports for the row
    std::string_view server_code;  // the server's code for the refusal (SQLSTATE), empty when none
    bool key_exists;               // refused by a primary or unique key that holds the row's key already
  };
  using refusal_handler = std::function<refusal_action(const refusal& row)>;

  // How the rows of one table are to be written.
  struct plan {
    conversion_mode mode = conversion_mode::overwrite_database;
    // The table was there before the run: in merge and synchronize its rows decide what a new row does.
    bool table_existed = false;
    refusal_handler on_refusal;
    // The table's last record number when known (0 when not): a table that ends early names the records
    // from the first one not written to this one.
    std::uint32_t last_record = 0;
  };

  virtual ~udb_batch_writer() = default;

  virtual void batch_append(const udb_record& record, std::uint32_t record_number) = 0;
  virtual void batch_flush() = 0;
  // Synchronize into a table without a primary key: the rows refused as already there, which no update by
  // key could change (since the plan began).
  virtual std::uint64_t rows_not_updated() const { return 0; }
  // Merge and synchronize into a table that was there without a primary key: the rows appended whose unique key
  // holds a NULL, which matches no row (since the plan began).
  virtual std::uint64_t null_key_rows() const { return 0; }
  // Merge and synchronize into a table that was there: the rows the destination neither stored nor refused (a
  // trigger or rule of the table dropped them), since the plan began.
  virtual std::uint64_t rows_not_stored() const { return 0; }
  // The number of the last record up to which every record handed over has landed or been handed to
  // on_refusal; after a failure that ended the table, the one before the first record not written.
  // UINT32_MAX when the writer does not tell.
  virtual std::uint32_t records_done() const { return UINT32_MAX; }
};
