// Reads the rows of a source ahead of the run on a thread of its own, so that the next rows are fetched while
// the previous ones are written: round trips to the source server overlap the writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "model/udb_record.h"
#include "model/udb_recordset.h"

// From construction until destruction the source is used by the reading thread alone (its client handles
// serve one thread at a time). Read it as the source: while (!is_eof()) { get_item(); ...; next(); }, from
// one thread. What reading a row threw comes out of get_item at that row's place; a failure that leaves the
// source unreadable (its server, an internal error) ends the rows there.
class read_ahead {
 public:
  // How far the reader runs ahead: rows waiting, and bytes of values waiting or in the caller's hands
  // (a single larger row is read once the caller has let go of the ones before it).
  struct limits {
    std::size_t rows = 2048;
    std::size_t bytes = std::size_t{16} << 20;
  };

  // Starts reading at once, from the source's reset().
  read_ahead(udb_recordset& source, limits bounds);
  explicit read_ahead(udb_recordset& source) : read_ahead(source, limits()) {}
  // Stops the reader after the row it is reading and waits for it.
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // Waits for the next row, an error or the end.
  bool is_eof();
  // The next row, valid until next(); or what reading it threw.
  udb_record* get_item();
  void next();

  // Rows fetched so far, and of those the ones fetched while the caller was busy (writing), not waiting for a row.
  std::uint64_t rows_read() const noexcept { return rows_read_.load(); }
  std::uint64_t rows_read_while_busy() const noexcept { return rows_read_while_busy_.load(); }

 private:
  struct item {
    std::unique_ptr<udb_record> record;
    std::exception_ptr error;
    bool end = false;  // nothing follows (with an error: the one that ended the reading)
    std::size_t bytes = 0;
  };
  void read_all() noexcept;
  void push(item next);
  item& front();

  udb_recordset& source_;
  const limits bounds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<item> waiting_;
  std::size_t waiting_bytes_ = 0;
  std::size_t held_bytes_ = 0;  // bytes of the row the caller holds
  bool caller_waits_ = false;
  bool taken_ = false;  // the caller took the queue's first row (held_) and has not called next() yet
  bool stopping_ = false;
  std::unique_ptr<udb_record> held_;
  std::atomic<std::uint64_t> rows_read_{0};
  std::atomic<std::uint64_t> rows_read_while_busy_{0};
  std::thread thread_;  // last: started once every member is ready
};
