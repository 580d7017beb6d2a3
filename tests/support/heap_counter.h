// Counts the heap bytes a program holds through operator new, with the peak since the last reset, so that a
// test or benchmark can tell how much memory one step took. Replaces the global operator new and delete:
// include it in exactly one source file of a program. Works under AddressSanitizer, whose malloc it calls.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heap_counter {

inline std::atomic<long long> held{0};
inline std::atomic<long long> high{0};
// A benchmark switches counting off while it times: then operator new costs what the library's own costs.
// Blocks freed while counting that were taken while it was off lower the count.
inline std::atomic<bool> counting{true};
// Blocks freed by the calling thread (counting or not): which thread frees what another one took.
inline thread_local long long frees_here = 0;

// Bytes held now, and the most held since the last reset_peak().
inline long long current() { return held.load(); }
inline long long peak() { return high.load(); }
inline void reset_peak() { high.store(held.load()); }

inline void* take(std::size_t n) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr || !counting.load(std::memory_order_relaxed)) return p;
  const long long now = held.fetch_add(static_cast<long long>(::malloc_usable_size(p))) +
                        static_cast<long long>(::malloc_usable_size(p));
  long long seen = high.load();
  while (now > seen && !high.compare_exchange_weak(seen, now)) {
  }
  return p;
}

inline void give(void* p) noexcept {
  if (p == nullptr) return;
  ++frees_here;
  if (!counting.load(std::memory_order_relaxed)) {
    std::free(p);
    return;
  }
  held.fetch_sub(static_cast<long long>(::malloc_usable_size(p)));
  std::free(p);
}

}  // namespace heap_counter

void* operator new(std::size_t n) {
  void* p = heap_counter::take(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  void* p = heap_counter::take(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return heap_counter::take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return heap_counter::take(n); }
void operator delete(void* p) noexcept { heap_counter::give(p); }
void operator delete[](void* p) noexcept { heap_counter::give(p); }
void operator delete(void* p, std::size_t) noexcept { heap_counter::give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap_counter::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap_counter::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap_counter::give(p); }
