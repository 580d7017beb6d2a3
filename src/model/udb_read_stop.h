// A stop that a long read of a source looks at between its pieces (a large LOB value), on the thread that reads.
#pragma once

#include <atomic>

// The thread that reads a source ahead of the run holds one for as long as it reads: a value read in many pieces
// looks at `flag` between two of them, so that a read that is no longer wanted ends within a piece, not at the
// value's end. Only the thread that built it sees it.
class udb_read_stop {
 public:
  explicit udb_read_stop(const std::atomic<bool>& flag) noexcept;
  ~udb_read_stop();
  udb_read_stop(const udb_read_stop&) = delete;
  udb_read_stop& operator=(const udb_read_stop&) = delete;

  // Whether the flag that the calling thread watches is set; false on a thread that watches none.
  static bool requested() noexcept;

 private:
  const std::atomic<bool>* previous_;
};
