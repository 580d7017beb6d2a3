// The run's read-ahead: a thread that fetches the source's rows into a bounded queue.
#include "converter/read_ahead.h"

#include <chrono>
#include <new>
#include <utility>

#include "model/udb_read_stop.h"
#include "oracle/ora_exception.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"

namespace {

// A chunk goes over when it holds this many rows or bytes, or, while the caller waits, once its first row
// was asked for this long ago (a slow source still hands its rows over one by one).
constexpr std::size_t chunk_rows = 64;
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
constexpr std::chrono::milliseconds chunk_age{1};
// Records of rows up to this size go back to the reader to be refilled, as many as the queue may hold and two
// chunks more (the reader runs ahead while a batch commits, then the caller catches up); a larger row's
// values are freed with it, so that spare records hold a few MB at most.
constexpr std::size_t recycled_row_bytes = 4096;

// The bytes a record's values take: texts and byte arrays by their length, anything else a little.
std::size_t record_bytes(const udb_record& record) {
  std::size_t bytes = 0;
  for (const udb_field* field : record) {
    bytes += 32;
    const ole_variant& value = *field;
    if (value.vartype() == VT_BSTR) {
      bytes += value.text_view().size() * sizeof(char16_t);
    } else if (value.vartype() == ole_variant::byte_array) {
      const unsigned char* data = nullptr;
      bytes += value.get_bytes(data);
    }
  }
  return bytes;
}

// Whether the source can go on after this failure of one row: only a failure of that row's values can; the
// source's server, an internal error, memory or an Abort end the reading.
bool row_alone(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ora_exception&) {
    return false;
  } catch (const tk_exception& e) {
    return e.level() < 2;
  } catch (const tk_final_exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

read_ahead::read_ahead(udb_recordset& source, limits bounds)
    : source_(source),
      bounds_(bounds),
      // A deep queue refills by chunks, not by a wake-up per row taken.
      wake_rows_(bounds.rows >= 4 * chunk_rows ? chunk_rows : 1),
      max_spares_(bounds.rows + 2 * chunk_rows),
      thread_([this] { read_all(); }) {
  // The caller's lists never grow past these, so it never frees a buffer of theirs while rows go round.
  std::lock_guard lock(mutex_);
  returned_.reserve(max_spares_);
  finished_.reserve(chunk_rows);
}

read_ahead::~read_ahead() {
  stopping_.store(true);
  {
    std::lock_guard lock(mutex_);
    reader_wakes_.notify_all();
  }
  thread_.join();
}

// --- the reader's side ---

bool read_ahead::has_room(std::size_t rows) const noexcept {
  // The caller sets the bytes it holds before it counts a row taken, and counts bytes released before it
  // clears them, so a row seen taken is never seen without its bytes held.
  const std::uint64_t waiting = made_items_.load() - taken_items_.load();
  const std::size_t outstanding = made_bytes_.load() - released_bytes_.load();
  const std::size_t held = held_bytes_.load();
  return waiting + rows <= bounds_.rows && (waiting == 0 || outstanding < bounds_.bytes) && held < bounds_.bytes;
}

void read_ahead::publish(std::vector<item>& chunk, records& spares) {
  records back;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (!chunk.empty()) {
      if (ready_.empty()) {
        ready_.swap(chunk);
      } else {
        for (item& next : chunk) ready_.push_back(std::move(next));
      }
      chunk.clear();
      wake = caller_waits_.load();
    }
    // Moved one by one: each vector keeps its buffer on its own thread's side. What the reader cannot use
    // is freed outside the lock.
    for (auto& record : returned_) {
      if (spares.size() < max_spares_) {
        spares.push_back(std::move(record));
      } else {
        back.push_back(std::move(record));
      }
    }
    returned_.clear();
  }
  if (wake) caller_wakes_.notify_one();
}

bool read_ahead::wait_for_room(std::vector<item>& chunk, records& spares) {
  publish(chunk, spares);
  std::unique_lock lock(mutex_);
  reader_waits_.store(true);
  reader_wakes_.wait(lock, [&] { return stopping_.load() || has_room(1); });
  reader_waits_.store(false);
  return !stopping_.load();
}

void read_ahead::read_all() noexcept {
  std::vector<item> chunk;
  records spares;
  std::size_t bytes_in_chunk = 0;
  std::chrono::steady_clock::time_point chunk_start;
  const auto add = [&](item next) {
    if (next.record) {
      rows_read_.fetch_add(1);
      if (!caller_waits_.load()) rows_read_while_busy_.fetch_add(1);
    }
    made_items_.fetch_add(1);
    made_bytes_.fetch_add(next.bytes);
    bytes_in_chunk += next.bytes;
    chunk.push_back(std::move(next));
  };
  const auto end_with = [&](std::exception_ptr error) {
    add(item{nullptr, std::move(error), true, 0});
    publish(chunk, spares);
  };
  // A long value stops between its pieces once the caller lets go (the destructor), not at its end.
  const udb_read_stop watched(stopping_);
  try {
    source_.reset();
  } catch (...) {
    end_with(std::current_exception());
    return;
  }
  for (;;) {
    if (stopping_.load()) return;
    if (!has_room(1) && !wait_for_room(chunk, spares)) return;
    if (chunk.empty()) {
      chunk_start = std::chrono::steady_clock::now();
      bytes_in_chunk = 0;
    }
    item next;
    try {
      if (source_.is_eof()) {
        end_with(nullptr);
        return;
      }
    } catch (...) {
      end_with(std::current_exception());
      return;
    }
    try {
      udb_record* record = source_.get_item();
      TK_ASSERT(record != nullptr);
      // The row's fields go to the queue in a finished record, whose fields the source refills for the
      // next row (one the source cannot refill, it replaces).
      if (spares.empty()) {
        next.record = std::make_unique<udb_record>();
      } else {
        next.record = std::move(spares.back());
        spares.pop_back();
      }
      next.record->swap(*record);
      next.bytes = record_bytes(*next.record);
    } catch (...) {
      next.record.reset();
      next.error = std::current_exception();
      next.end = !row_alone(next.error);
    }
    if (next.end) {
      add(std::move(next));
      publish(chunk, spares);
      return;
    }
    try {
      source_.next();
    } catch (...) {
      add(std::move(next));
      end_with(std::current_exception());
      return;
    }
    add(std::move(next));
    if (chunk.size() >= chunk_rows || bytes_in_chunk >= chunk_bytes ||
        (caller_waits_.load() && std::chrono::steady_clock::now() - chunk_start >= chunk_age)) {
      publish(chunk, spares);
    }
  }
}

// --- the caller's side ---

void read_ahead::wake_reader() {
  // After the counters changed: a reader that went to sleep before seeing them is woken once it has room
  // for a chunk, or for a row when its queue is short (every change of the counters passes here, and the
  // caller waits only once every row made is taken, when there is room for all).
  if (reader_waits_.load() && has_room(wake_rows_)) {
    std::lock_guard lock(mutex_);
    reader_wakes_.notify_one();
  }
}

read_ahead::item& read_ahead::front() {
  if (taken_next_ < taken_chunk_.size()) return taken_chunk_[taken_next_];
  taken_chunk_.clear();
  taken_next_ = 0;
  std::unique_lock lock(mutex_);
  if (returned_.size() + finished_.size() <= max_spares_) {
    for (auto& record : finished_) returned_.push_back(std::move(record));
  }
  finished_.clear();
  if (ready_.empty()) {
    caller_waits_.store(true);
    caller_wakes_.wait(lock, [&] { return !ready_.empty(); });
    caller_waits_.store(false);
  }
  taken_chunk_.swap(ready_);
  return taken_chunk_.front();
}

void read_ahead::let_go(std::unique_ptr<udb_record> record, std::size_t bytes) {
  released_bytes_.fetch_add(bytes);
  if (!record || bytes > recycled_row_bytes) return;
  finished_.push_back(std::move(record));
  if (finished_.size() >= chunk_rows) {
    std::lock_guard lock(mutex_);
    if (returned_.size() + finished_.size() <= max_spares_) {
      for (auto& done : finished_) returned_.push_back(std::move(done));
    }
    finished_.clear();  // beyond what the reader can use: freed here
  }
}

bool read_ahead::is_eof() {
  const item& next = front();
  return next.end && !next.error;
}

udb_record* read_ahead::get_item() {
  item& next = front();
  if (next.error) std::rethrow_exception(next.error);
  if (next.end) return nullptr;
  if (taken_) {
    // Taken twice without next(): the row before is let go.
    let_go(std::move(held_), held_bytes_.load());
  }
  held_ = std::move(next.record);
  const std::size_t bytes = next.bytes;
  ++taken_next_;
  taken_ = true;
  held_bytes_.store(bytes);
  taken_items_.fetch_add(1);
  wake_reader();
  return held_.get();
}

void read_ahead::next() {
  if (taken_) {
    taken_ = false;
    let_go(std::move(held_), held_bytes_.load());
    held_bytes_.store(0);
  } else {
    item& next = front();
    if (next.end && !next.error) return;
    // A row not taken, or the failure of one: passed over.
    let_go(std::move(next.record), next.bytes);
    ++taken_next_;
    taken_items_.fetch_add(1);
  }
  wake_reader();
}
