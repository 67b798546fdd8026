// InOrderHandOn: what the chunks of a parallel stage produce, handed on in
// chunk order however the threads finish them.
//
// Row building, validation and the workbook writer share their rows out in
// chunks (worker_threads.hpp), but their results must come out as a single
// thread would give them: cleaning-log lines and error lists in row order,
// progress events rising, the sheet's deflated pieces in sequence. Each
// worker gives its chunk's piece to finish(); the pieces at the front that
// are complete are handed on one at a time, in order.
//
//   InOrderHandOn<Piece> order(chunks, [&](std::size_t chunk, Piece& piece) { ... });
//   for_each_chunk(rows, chunk_rows, threads, [&](std::size_t begin, std::size_t end) {
//     order.finish(begin / chunk_rows, make_piece(begin, end));
//   });
//
// Threads: finish() may be called from any thread, each index once. The
// thread that finds the front ready hands on; a thread that finds another
// one handing on leaves its piece to that one and returns at once, so no
// worker waits while another hands on. Hand-ons never overlap, and each
// sees everything the earlier ones did. Once for_each_chunk returns, every
// piece given has been handed on.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velk {

template <class Piece>
class InOrderHandOn {
 public:
  using HandOn = std::function<void(std::size_t index, Piece& piece)>;

  /// For chunks [0, count); `hand_on` gets each piece in index order.
  InOrderHandOn(std::size_t count, HandOn hand_on) : waiting_(count), hand_on_(std::move(hand_on)) {}

  /// Gives the piece of chunk `index` and hands on every piece at the front
  /// that is complete, unless another thread is doing so already.
  void finish(std::size_t index, Piece piece) {
    std::unique_lock lock(mutex_);
    waiting_[index] = std::move(piece);
    if (handing_on_) return;
    handing_on_ = true;
    struct Release {
      bool& flag;
      std::unique_lock<std::mutex>& lock;
      ~Release() {
        if (!lock.owns_lock()) lock.lock();
        flag = false;
      }
    } release{handing_on_, lock};
    while (next_ < waiting_.size() && waiting_[next_]) {
      Piece ready = std::move(*waiting_[next_]);
      waiting_[next_].reset();
      const std::size_t at = next_++;
      lock.unlock();
      hand_on_(at, ready);
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::optional<Piece>> waiting_;
  std::size_t next_ = 0;
  bool handing_on_ = false;
  HandOn hand_on_;
};

}  // namespace velk
