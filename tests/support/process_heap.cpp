#include "support/process_heap.h"

#include <atomic>
#include <cstddef>
#include <mutex>

// The sanitizers' allocator interface (AddressSanitizer and ThreadSanitizer both provide it); weak, so that a
// program built without one still links and start() says so.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace process_heap {
namespace {

std::atomic<long long> held{0};
std::atomic<long long> high{0};

void raise_peak(long long now) {
  long long seen = high.load(std::memory_order_relaxed);
  while (now > seen && !high.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// Called inside the allocator: nothing here may allocate.
void on_malloc(const volatile void*, std::size_t size) {
  const auto n = static_cast<long long>(size);
  raise_peak(held.fetch_add(n, std::memory_order_relaxed) + n);
}

// Called before the block is released, while its size can still be asked.
void on_free(const volatile void* p) {
  held.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

}  // namespace

bool start() {
  if (__sanitizer_install_malloc_and_free_hooks == nullptr || __sanitizer_get_allocated_size == nullptr) return false;
  static std::once_flag once;
  std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); });
  return true;
}

long long current() { return held.load(); }
long long peak() { return high.load(); }
void reset_peak() { high.store(held.load()); }

}  // namespace process_heap
