#include "common/in_order_hand_on.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/worker_threads.hpp"

namespace velk {
namespace {

// Chunks finish out of order (later ones faster); each piece must still be
// handed on once, in index order, one hand-on at a time, and all of them by
// the time the threads are done.
TEST(InOrderHandOn, PiecesFinishedInAnyOrderAreHandedOnInOrderOneAtATime) {
  constexpr std::size_t kChunks = 200;
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    std::vector<std::size_t> seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    InOrderHandOn<std::vector<std::size_t>> order(kChunks, [&](std::size_t index, std::vector<std::size_t>& piece) {
      overlapped = overlapped || inside.fetch_add(1) != 0;
      EXPECT_EQ(piece.size(), 1u);
      if (!piece.empty()) EXPECT_EQ(piece[0], index);
      seen.push_back(index);
      std::this_thread::yield();
      inside.fetch_sub(1);
    });
    for_each_chunk(kChunks, 1, threads, [&](std::size_t begin, std::size_t) {
      if (begin % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      order.finish(begin, {begin});
    });
    EXPECT_FALSE(overlapped) << threads;
    ASSERT_EQ(seen.size(), kChunks) << threads;
    for (std::size_t i = 0; i < kChunks; ++i) ASSERT_EQ(seen[i], i) << threads;
  }
}

// A worker whose chunk is not at the front returns at once: while chunk 0
// is held back, every later chunk can be finished by a single thread.
TEST(InOrderHandOn, AWorkerAheadOfTheFrontDoesNotWait) {
  std::vector<std::size_t> seen;
  InOrderHandOn<int> order(4, [&](std::size_t index, int&) { seen.push_back(index); });
  order.finish(3, 0);
  order.finish(1, 0);
  order.finish(2, 0);
  EXPECT_TRUE(seen.empty());
  order.finish(0, 0);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace velk
