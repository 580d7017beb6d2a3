// The run's read-ahead: a thread that fetches the source's rows into a bounded queue.
#include "converter/read_ahead.h"

#include <new>
#include <utility>

#include "oracle/ora_exception.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"

namespace {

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
    : source_(source), bounds_(bounds), thread_([this] { read_all(); }) {}

read_ahead::~read_ahead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void read_ahead::push(item next) {
  {
    std::lock_guard lock(mutex_);
    if (next.record) {
      rows_read_.fetch_add(1);
      if (!caller_waits_) rows_read_while_busy_.fetch_add(1);
    }
    waiting_bytes_ += next.bytes;
    waiting_.push_back(std::move(next));
  }
  changed_.notify_all();
}

void read_ahead::read_all() noexcept {
  try {
    source_.reset();
  } catch (...) {
    push(item{nullptr, std::current_exception(), true, 0});
    return;
  }
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ ||
               (waiting_.size() < bounds_.rows && (waiting_.empty() || waiting_bytes_ + held_bytes_ < bounds_.bytes) &&
                held_bytes_ < bounds_.bytes);
      });
      if (stopping_) return;
    }
    item next;
    try {
      if (source_.is_eof()) {
        next.end = true;
        push(std::move(next));
        return;
      }
    } catch (...) {
      push(item{nullptr, std::current_exception(), true, 0});
      return;
    }
    try {
      udb_record* record = source_.get_item();
      TK_ASSERT(record != nullptr);
      // The row's fields move to the queue; the source fills a record of its own for the next row.
      next.record = std::make_unique<udb_record>(std::move(*record));
      next.bytes = record_bytes(*next.record);
    } catch (...) {
      next.error = std::current_exception();
      next.end = !row_alone(next.error);
    }
    const bool end = next.end;
    if (!end) {
      try {
        source_.next();
      } catch (...) {
        push(std::move(next));
        push(item{nullptr, std::current_exception(), true, 0});
        return;
      }
    }
    push(std::move(next));
    if (end) return;
  }
}

read_ahead::item& read_ahead::front() {
  std::unique_lock lock(mutex_);
  caller_waits_ = true;
  changed_.wait(lock, [&] { return !waiting_.empty(); });
  caller_waits_ = false;
  return waiting_.front();
}

bool read_ahead::is_eof() {
  const item& next = front();
  return next.end && !next.error;
}

udb_record* read_ahead::get_item() {
  item& next = front();
  if (next.error) std::rethrow_exception(next.error);
  if (next.end) return nullptr;
  std::unique_ptr<udb_record> done;
  {
    std::lock_guard lock(mutex_);
    done = std::move(held_);
    held_ = std::move(next.record);
    held_bytes_ = next.bytes;
    waiting_bytes_ -= next.bytes;
    waiting_.pop_front();
    taken_ = true;
  }
  changed_.notify_all();
  return held_.get();
}

void read_ahead::next() {
  std::unique_ptr<udb_record> done;
  {
    std::lock_guard lock(mutex_);
    if (taken_) {
      taken_ = false;
    } else if (!waiting_.empty() && !(waiting_.front().end && !waiting_.front().error)) {
      // A row not taken, or the failure of one: passed over.
      waiting_bytes_ -= waiting_.front().bytes;
      waiting_.pop_front();
    }
    done = std::move(held_);
    held_bytes_ = 0;
  }
  changed_.notify_all();
}
