// The program's operator new and delete, counting what is held. Only this
// test program has them: it is built from this folder alone.
#include "heap_meter.hpp"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports ThreadSanitizer through __has_feature, and GCC through __SANITIZE_THREAD__ below.
// Either one turns the counting replacements off.
#define VELK_HEAP_METER_OFF 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VELK_HEAP_METER_OFF 1
#endif

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifndef VELK_HEAP_METER_OFF
namespace {

// `held` is the sum of malloc_usable_size over live blocks. `peak` is the highest `held` reached
// since peak_heap_growth last reset it.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};

void* allocate(std::size_t size) {
  // A zero-byte request asks malloc for 1 byte, so a non-null pointer comes back as operator new
  // requires.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  // The usable size is counted rather than the requested size, so release subtracts exactly what
  // allocate added for the same block.
  const auto usable = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = held.fetch_add(usable, std::memory_order_relaxed) + usable;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  // Raises `peak` only upward. A failed exchange reloads `seen`, and the loop ends once `peak` is
  // at least `now`, including when another thread stored a higher value.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms turn bad_alloc from allocate into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// Sized deletes ignore the size, because release measures the block itself.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace velk::test {

bool heap_metering_available() { return true; }

std::size_t peak_heap_growth(const std::function<void()>& body) {
  // `peak` is reset to the current `held`, so growth is measured from the start of `body`. If
  // `body` never holds more than at start, the result is 0.
  const std::int64_t start = held.load();
  peak.store(start);
  body();
  const std::int64_t most = peak.load();
  return most > start ? static_cast<std::size_t>(most - start) : 0;
}

}  // namespace velk::test

#else  // ThreadSanitizer's operator new stays

namespace velk::test {

bool heap_metering_available() { return false; }

// `body` still runs, so tests behave the same apart from the count.
std::size_t peak_heap_growth(const std::function<void()>& body) {
  body();
  return 0;
}

}  // namespace velk::test

#endif
