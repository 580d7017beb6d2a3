// Reads the rows of a source ahead of the run on a thread of its own, so that the next rows are fetched while
// the previous ones are written: round trips to the source server overlap the writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/udb_record.h"
#include "model/udb_recordset.h"

// From construction until destruction the source is used by the reading thread alone (its client handles
// serve one thread at a time). Read it as the source: while (!is_eof()) { get_item(); ...; next(); }, from
// one thread. What reading a row threw comes out of get_item at that row's place; a failure that leaves the
// source unreadable (its server, an internal error) ends the rows there.
//
// Rows cross between the threads in chunks (one lock per chunk, a wake-up only when the other side sleeps),
// and the records the caller is done with go back to the reader, whose source refills their fields: a row
// costs no new fields and no frees on the other thread.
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
  using records = std::vector<std::unique_ptr<udb_record>>;

  // Reader's side.
  void read_all() noexcept;
  // Room for `rows` more rows within the bounds.
  bool has_room(std::size_t rows) const noexcept;
  void publish(std::vector<item>& chunk, records& spares);
  bool wait_for_room(std::vector<item>& chunk, records& spares);
  // Caller's side.
  item& front();
  void let_go(std::unique_ptr<udb_record> record, std::size_t bytes);
  void wake_reader();

  udb_recordset& source_;
  const limits bounds_;
  const std::size_t wake_rows_;  // a sleeping reader is woken once there is room for this many rows
  const std::size_t max_spares_;  // finished records kept for refilling, on either side

  std::mutex mutex_;
  std::condition_variable reader_wakes_;
  std::condition_variable caller_wakes_;
  std::vector<item> ready_;  // published by the reader, not yet taken over by the caller
  records returned_;         // finished records on their way back to the reader
  std::atomic<bool> stopping_{false};
  std::atomic<bool> reader_waits_{false};
  std::atomic<bool> caller_waits_{false};

  // Where the bounds stand: items (rows and row failures) and bytes the reader made, the caller took off the
  // queue and let go of, and the bytes of the row the caller holds.
  // (made_* are written by the reader alone; the caller reads them only while the reader sleeps.)
  std::atomic<std::uint64_t> made_items_{0};
  std::atomic<std::size_t> made_bytes_{0};
  std::atomic<std::uint64_t> taken_items_{0};
  std::atomic<std::size_t> released_bytes_{0};
  std::atomic<std::size_t> held_bytes_{0};

  // The caller's alone: the chunk it took over, the row it holds and the records it is done with.
  std::vector<item> taken_chunk_;
  std::size_t taken_next_ = 0;
  std::unique_ptr<udb_record> held_;
  bool taken_ = false;  // the caller took the queue's first row (held_) and has not called next() yet
  records finished_;

  std::atomic<std::uint64_t> rows_read_{0};
  std::atomic<std::uint64_t> rows_read_while_busy_{0};
  std::thread thread_;  // last: started once every member is ready
};
