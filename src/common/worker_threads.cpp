/*
 * Splits the indexes below count into fixed-size chunks and runs a callback over them on several
 * threads, the calling thread included. The thread count may come from the VELK_WORKER_THREADS
 * environment variable.
 */
#include "common/worker_threads.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velk {

unsigned worker_threads_from_environment() {
  if (const char* text = std::getenv("VELK_WORKER_THREADS")) {
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    // Only a whole positive decimal is accepted. Otherwise the hardware count is used, and since
    // that may be 0, at least 1.
    if (ec == std::errc() && ptr == end && value > 0) return value;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void for_each_chunk(std::size_t count, std::size_t chunk_size, unsigned threads,
                    const std::function<void(std::size_t, std::size_t)>& work) {
  for_each_chunk_on(count, chunk_size, threads,
                    [&work](unsigned, std::size_t begin, std::size_t end) { work(begin, end); });
}

void for_each_chunk_on(std::size_t count, std::size_t chunk_size, unsigned threads,
                       const std::function<void(unsigned, std::size_t, std::size_t)>& work) {
  if (count == 0) return;
  chunk_size = std::max<std::size_t>(1, chunk_size);
  // Rounds up. Example: count 10, chunk_size 4 gives 3 chunks: [0,4), [4,8), [8,10).
  const std::size_t chunks = (count + chunk_size - 1) / chunk_size;
  // No more threads are started than there are chunks.
  const std::size_t thread_total = std::clamp<std::size_t>(threads, 1, chunks);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;

  auto run = [&](unsigned worker) {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      // Each worker claims the next unclaimed chunk, so which thread gets which chunk varies from
      // run to run.
      const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) return;
      const std::size_t begin = chunk * chunk_size;
      try {
        work(worker, begin, std::min(count, begin + chunk_size));
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed = true;
        return;
      }
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(thread_total - 1);
  for (std::size_t i = 1; i < thread_total; ++i) helpers.emplace_back(run, static_cast<unsigned>(i));
  // The caller works as worker 0. All helpers are joined before any rethrow, because they refer to
  // this function's locals.
  run(0);
  for (auto& helper : helpers) helper.join();
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace velk
