// The client-library side of a PostgreSQL record set: its transactions, COPY writers, cursor and prepared
// statements, kept out of pgs_recordset.h so that no file including it reaches libpqxx.
#pragma once

#include <memory>
#include <string>

#include <pqxx/connection>
#include <pqxx/cursor>
#include <pqxx/result>
#include <pqxx/transaction>

// The COPY writer's deprecation concerns its escaping, which is not used: lines are built by pgs_copy_line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <pqxx/tablewriter>
#pragma GCC diagnostic pop

#include "postgres/pgs_copy_stream.h"
#include "postgres/pgs_recordset.h"

struct pgs_recordset::client {
  // A statement prepared on the session's connection for the current column plan.
  struct prepared_statement {
    std::string name;                           // empty until prepared
    const pqxx::connection_base* on = nullptr;  // the connection it was prepared on
    bool current = false;                       // prepared for the current plan
  };
  // Prepares the statement under a new name (dropping the old one); throws pgs_exception.
  static void prepare(prepared_statement& statement, pqxx::connection_base& connection, const std::u16string& sql);
  static void release(prepared_statement& statement) noexcept;

  // Reading: the block fetched last, the cursor and its transaction.
  pqxx::result block;
  // The fast append's COPY stream.
  std::unique_ptr<pqxx::tablewriter> copy_writer;
  std::unique_ptr<pqxx::work> copy_tx;
  std::unique_ptr<pqxx::work> read_tx;  // declared first: the cursor goes before its transaction
  std::unique_ptr<pqxx::icursorstream> cursor;
  prepared_statement insert;
  prepared_statement update;
  prepared_statement update_earlier;  // synchronize's update of a row from before the run
  // Merge's row alone and its question whether a row from before the run holds a key (pgs_conflict_sets).
  prepared_statement merge_insert;
  prepared_statement earlier_key;
  // The batch's COPY stream.
  std::unique_ptr<pqxx::work> batch_tx;  // declared first: the stream goes before its transaction
  std::unique_ptr<pgs_copy_stream> batch_stream;
};
