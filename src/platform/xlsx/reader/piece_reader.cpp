#include "platform/xlsx/reader/piece_reader.hpp"

#include <string.h>  // memmem

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>


namespace velk {
namespace {

constexpr std::size_t kReadSize = std::size_t{1} << 18;
constexpr std::size_t kLeastReadSize = std::size_t{1} << 12;
constexpr std::size_t kReadsAhead = 16;
// Bytes after a candidate cut that may_begin() sees when the part has them.
constexpr std::size_t kTagLook = 512;
// A piece that finds no cut grows up to this many times its size (and this
// much more), then the read gives up: memory must not grow with the part.
constexpr std::size_t kMostPieces = 4;
constexpr std::size_t kPieceSlack = std::size_t{16} << 20;

bool ends_name(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>' || c == '/'; }

// The buffers of pieces parsed, for the pieces cut after them: a fresh page
// costs a fault, dear on these machines, and the pieces of a large part
// would otherwise each take fresh ones. A few are kept; more are freed.
class SpareBuffers {
 public:
  void give(std::string&& buffer) {
    std::lock_guard lock(mutex_);
    if (buffers_.size() < kKept) buffers_.push_back(std::move(buffer));
  }
  // A buffer kept, emptied; an empty string when none is.
  std::string take() {
    std::string buffer;
    {
      std::lock_guard lock(mutex_);
      if (buffers_.empty()) return buffer;
      buffer = std::move(buffers_.back());
      buffers_.pop_back();
    }
    buffer.clear();
    return buffer;
  }

 private:
  static constexpr std::size_t kKept = 4;
  std::mutex mutex_;
  std::vector<std::string> buffers_;
};

// The parsing threads and the pieces handed to them, and the thread that
// joins them in order, so that the joining never holds up the reading.
class PiecePool {
 public:
  PiecePool(PieceWork& work, const XmlPieceState& start, unsigned threads, SpareBuffers& spare)
      : work_(work), start_(start), most_in_flight_(2 * std::size_t{threads}), spare_(spare) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { parse_pieces(); });
    threads_.emplace_back([this] { join_pieces(); });
  }

  ~PiecePool() {
    {
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    notify_all();
    for (auto& thread : threads_) thread.join();
  }

  // Hands piece `index` (the next one) to the threads, once few enough are
  // in flight; false when the read failed.
  bool submit(std::size_t index, std::string bytes, bool last) {
    std::unique_lock lock(mutex_);
    piece_joined_.wait(lock, [&] { return failed_ || index - joined_ < most_in_flight_; });
    if (failed_) return false;
    parsed_.push_back(false);
    queue_.push_back({index, std::move(bytes), last});
    lock.unlock();
    piece_queued_.notify_one();
    return true;
  }

  // Waits until the `count` pieces (the head included) are joined; false
  // when the read failed.
  bool finish(std::size_t count) {
    std::unique_lock lock(mutex_);
    piece_joined_.wait(lock, [&] { return failed_ || joined_ == count; });
    return !failed_;
  }

 private:
  struct Task {
    std::size_t index;
    std::string bytes;
    bool last;
  };

  void parse_pieces() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        piece_queued_.wait(lock, [&] { return failed_ || !queue_.empty(); });
        if (failed_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      bool ok = false;
      try {
        auto end = work_.parse(task.index, task.bytes, &start_, task.last);
        // The cut before the next piece holds only if this one ends where
        // that one was made to begin.
        ok = end && (task.last || *end == start_);
        spare_.give(std::move(task.bytes));
      } catch (...) {
        ok = false;
      }
      std::unique_lock lock(mutex_);
      if (!ok) {
        failed_ = true;
        lock.unlock();
        notify_all();
        return;
      }
      parsed_[task.index - 1] = true;
      // Only the piece the joiner waits for wakes it.
      const bool next = task.index == joined_;
      lock.unlock();
      if (next) piece_parsed_.notify_one();
    }
  }

  // Joins the pieces in order as they are parsed (parsed_[i] is piece
  // i + 1's; the head was joined before the pool started).
  void join_pieces() {
    std::unique_lock lock(mutex_);
    for (;;) {
      piece_parsed_.wait(lock, [&] { return failed_ || (joined_ - 1 < parsed_.size() && parsed_[joined_ - 1]); });
      if (failed_) return;
      const std::size_t index = joined_;
      lock.unlock();
      bool ok = false;
      try {
        ok = work_.join(index);
      } catch (...) {
        ok = false;
      }
      lock.lock();
      if (!ok) {
        failed_ = true;
        lock.unlock();
        notify_all();
        return;
      }
      ++joined_;
      piece_joined_.notify_one();  // the calling thread is the only one that waits for joins
    }
  }

  void notify_all() {
    piece_queued_.notify_all();
    piece_parsed_.notify_all();
    piece_joined_.notify_all();
  }

  PieceWork& work_;
  const XmlPieceState& start_;
  const std::size_t most_in_flight_;
  SpareBuffers& spare_;
  std::mutex mutex_;
  // A piece handed over, parsed, joined; each also tells of the read failing.
  std::condition_variable piece_queued_;
  std::condition_variable piece_parsed_;
  std::condition_variable piece_joined_;
  std::deque<Task> queue_;
  std::deque<bool> parsed_;  // per piece after the head
  std::size_t joined_ = 1;   // pieces joined, the head first
  bool failed_ = false;
  std::vector<std::thread> threads_;
};

// The bytes of the part as they are inflated, and where the pieces are cut.
class PieceCutter {
 public:
  // The entry is read a quarter MB at a time (less for pieces of a few
  // bytes, which tests make), inflated ahead on a thread of its own.
  PieceCutter(ZipEntryReader& reader, std::string_view tag, const PieceWork& work, std::size_t piece_bytes,
              SpareBuffers& spare)
      : reader_(reader),
        marker_("<" + std::string(tag)),
        work_(work),
        spare_(spare),
        piece_bytes_(piece_bytes),
        read_size_(std::clamp(piece_bytes / 4, kLeastReadSize, kReadSize)) {
    buf_.reserve(capacity());
    reader_.read_ahead(read_size_, read_size_, kReadsAhead);
  }

  // The next piece: from the first cut on for the head (`head`), else from
  // piece_bytes on; `last` when the part ends with it. False on a read
  // error or a piece that grows too large without a cut.
  bool next(bool head, std::string& piece, bool& last) {
    const std::size_t from = head ? 0 : piece_bytes_;
    std::size_t search = from;
    for (;;) {
      const std::size_t cut = find_cut(std::max(search, from), search);
      if (cut != std::string::npos) {
        std::string rest = spare_.take();
        rest.reserve(capacity());
        rest.append(buf_, cut);
        buf_.resize(cut);
        piece = std::move(buf_);
        buf_ = std::move(rest);
        last = false;
        return true;
      }
      if (eof_) {
        piece = std::move(buf_);
        buf_.clear();
        last = true;
        return true;
      }
      if (buf_.size() > most()) return false;
      if (!read_more()) return false;
    }
  }

 private:
  // What a piece holds as it is cut, but for one of long rows: its bytes,
  // the bytes of a read past them and of one read more before the cut.
  std::size_t capacity() const { return piece_bytes_ + 2 * read_size_ + kTagLook; }
  // The bytes a piece may hold before the read gives up on a cut.
  std::size_t most() const { return kMostPieces * piece_bytes_ + kPieceSlack; }

  bool read_more() {
    const std::size_t had = buf_.size();
    // A piece of long rows goes on to the most it may hold in one step:
    // growing twofold would copy it and fault in pages over and over.
    if (had + read_size_ > buf_.capacity()) buf_.reserve(std::max(had, most()) + read_size_);
    buf_.resize(had + read_size_);
    auto got = reader_.read(buf_.data() + had, read_size_);
    if (!got) return false;
    buf_.resize(had + *got);
    if (*got == 0) eof_ = true;
    return true;
  }

  // The first cut at or after `from`; npos when none lies in the bytes read
  // so far, with `resume` where the search is to go on once more are read.
  std::size_t find_cut(std::size_t from, std::size_t& resume) const {
    const std::string_view bytes(buf_);
    for (std::size_t at = from;;) {
      // memmem, not find(): a part dense with '<' but without the tag
      // (a long row) is searched far faster.
      const void* found =
          at <= bytes.size() ? memmem(bytes.data() + at, bytes.size() - at, marker_.data(), marker_.size()) : nullptr;
      const std::size_t hit =
          found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : std::string_view::npos;
      if (hit == std::string_view::npos) {
        resume = std::max(from, bytes.size() >= marker_.size() ? bytes.size() - marker_.size() + 1 : 0);
        return hit;
      }
      const std::size_t after = hit + marker_.size();
      if (!eof_ && bytes.size() - hit < marker_.size() + kTagLook) {
        resume = hit;
        return std::string_view::npos;
      }
      if (after < bytes.size() && ends_name(bytes[after]) &&
          work_.may_begin(bytes.substr(hit, std::min(bytes.size() - hit, marker_.size() + kTagLook))))
        return hit;
      at = hit + 1;
    }
  }

  ZipEntryReader& reader_;
  const std::string marker_;
  const PieceWork& work_;
  SpareBuffers& spare_;
  const std::size_t piece_bytes_;
  const std::size_t read_size_;
  std::string buf_;
  bool eof_ = false;
};

}  // namespace

std::optional<PieceSplit> piece_split(const XlsxParallelRead& parallel, std::uint64_t declared_bytes) {
  const unsigned threads = parallel.threads;
  if (threads < 2 || declared_bytes < parallel.min_part_bytes) return std::nullopt;
  // One thread inflates; the others parse (at least one).
  return PieceSplit{threads - 1, parallel.piece_bytes};
}

bool read_in_pieces(ZipEntryReader& reader, std::string_view tag, const PieceSplit& split, PieceWork& work,
                    std::size_t& pieces) {
  pieces = 0;
  SpareBuffers spare;
  PieceCutter cutter(reader, tag, work, std::max<std::size_t>(1, split.piece_bytes), spare);
  std::string bytes;
  bool last = false;
  if (!cutter.next(true, bytes, last)) return false;
  // The head is parsed first: where it ends, every other piece begins.
  auto start = work.parse(0, bytes, nullptr, last);
  if (!start || !work.join(0)) return false;
  spare.give(std::move(bytes));
  pieces = 1;
  if (last) return true;
  PiecePool pool(work, *start, std::max(1u, split.threads), spare);
  for (;;) {
    if (!cutter.next(false, bytes, last)) return false;
    if (!pool.submit(pieces, std::move(bytes), last)) return false;
    ++pieces;
    if (last) break;
  }
  return pool.finish(pieces);
}

}  // namespace velk
