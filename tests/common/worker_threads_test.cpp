#include "common/worker_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace velk {
namespace {

// Every item is covered exactly once by whole chunks, whatever the thread
// count, including fewer items than threads and a last partial chunk.
TEST(ForEachChunk, CoversEveryItemOnceInWholeChunks) {
  struct Case {
    std::size_t count, chunk;
    unsigned threads;
  };
  for (const Case c : {Case{0, 4, 4}, Case{1, 4, 8}, Case{10, 3, 1}, Case{10, 3, 8},
                       Case{1000, 7, 4}, Case{5, 0, 2}}) {
    std::vector<std::atomic<int>> hits(c.count);
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    for_each_chunk(c.count, c.chunk, c.threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++hits[i];
      std::lock_guard lock(mutex);
      seen.emplace_back(begin, end);
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(hits[i], 1) << c.count << " item " << i;
    const std::size_t chunk = c.chunk == 0 ? 1 : c.chunk;
    for (auto [begin, end] : seen) {
      EXPECT_EQ(begin % chunk, 0u);
      EXPECT_TRUE(end - begin == chunk || end == c.count);
    }
  }
}

TEST(ForEachChunk, RethrowsTheFailureAfterAllThreadsStop) {
  std::atomic<int> running{0};
  EXPECT_THROW(for_each_chunk(100, 1, 4,
                              [&](std::size_t begin, std::size_t) {
                                ++running;
                                if (begin == 10) throw std::runtime_error("row 10");
                                --running;
                              }),
               std::runtime_error);
  EXPECT_EQ(running, 1);  // only the failing call did not finish
}

// Each thread keeps one number for all its chunks, the calling thread is 0,
// and no two threads share a number: per-thread state indexed by it is safe.
TEST(ForEachChunkOn, EachThreadHasANumberOfItsOwn) {
  const std::thread::id caller = std::this_thread::get_id();
  for (unsigned threads : {1u, 3u, 8u}) {
    std::mutex mutex;
    std::map<unsigned, std::thread::id> owner;
    bool clash = false;
    // The other threads wait in their first chunk (a second at most) until
    // number 0 has run one: they hold fewer chunks than there are, so the
    // calling thread always gets one, however the threads are scheduled.
    std::atomic<bool> zero_ran{false};
    for_each_chunk_on(200, 2, threads, [&](unsigned worker, std::size_t, std::size_t) {
      if (worker == 0) zero_ran = true;
      for (int waited = 0; !zero_ran && waited < 1000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard lock(mutex);
      EXPECT_LT(worker, threads);
      const auto [slot, added] = owner.try_emplace(worker, std::this_thread::get_id());
      clash = clash || slot->second != std::this_thread::get_id();
    });
    EXPECT_FALSE(clash) << threads;
    ASSERT_TRUE(owner.count(0)) << threads;
    for (const auto& [worker, thread] : owner)
      EXPECT_EQ(worker == 0, thread == caller) << threads << " threads, number " << worker;
  }
}

TEST(WorkerThreadCount, EnvironmentOverridesOnlyWithAPositiveNumber) {
  ::unsetenv("VELK_WORKER_THREADS");
  const unsigned machine = worker_threads_from_environment();
  EXPECT_GE(machine, 1u);
  ::setenv("VELK_WORKER_THREADS", "3", 1);
  EXPECT_EQ(worker_threads_from_environment(), 3u);
  for (const char* bad : {"0", "-2", "4x", ""}) {
    ::setenv("VELK_WORKER_THREADS", bad, 1);
    EXPECT_EQ(worker_threads_from_environment(), machine) << bad;
  }
  ::unsetenv("VELK_WORKER_THREADS");
}

}  // namespace
}  // namespace velk
