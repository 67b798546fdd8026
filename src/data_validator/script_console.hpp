// Where the lines that scripts and their evaluation print go.
//
// Scripts print through `print` and the `is_valid_date` native; a failing
// check prints a warning. Run on one thread these lines go straight to
// standard output and standard error. When the rows are shared out among
// threads, each thread captures its lines instead, and whoever follows the
// finished work writes them out in the order one thread would have printed
// them, so the console reads the same however many threads ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class ConsoleStream : std::uint8_t { Output, Error };

/// Writes `text` to the stream, or into the capture running on this thread;
/// `flush` flushes the stream after it (when the text is written out).
void console_write(ConsoleStream stream, std::string_view text, bool flush = false);

/// How many pieces this thread has written through console_write so far:
/// whether an evaluation printed anything.
std::uint64_t console_writes_on_this_thread();

/// The lines one thread printed while it captured them, in order.
class ConsoleCapture {
 public:
  ConsoleCapture() = default;
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  ConsoleCapture(ConsoleCapture&&) = default;
  ConsoleCapture& operator=(ConsoleCapture&&) = default;

  /// Everything this thread prints from now on lands here, until the
  /// returned guard goes; captures do not nest.
  class Scope {
   public:
    explicit Scope(ConsoleCapture& capture);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  void append(ConsoleStream stream, std::string_view text, bool flush);

  /// Number of pieces captured so far; a position for write_out.
  std::size_t size() const { return pieces_.size(); }
  bool empty() const { return pieces_.empty(); }

  /// Writes the pieces [from, to) to their streams (or to the capture
  /// running on the calling thread, if any).
  void write_out(std::size_t from, std::size_t to) const;
  void write_out() const { write_out(0, pieces_.size()); }

 private:
  struct Piece {
    ConsoleStream stream;
    bool flush;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Piece> pieces_;
  std::string bytes_;
};

}  // namespace velk
