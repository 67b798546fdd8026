#include "data_validator/script_console.hpp"

#include <algorithm>
#include <cstdio>

namespace velk {
namespace {

thread_local ConsoleCapture* t_capture = nullptr;
thread_local std::uint64_t t_writes = 0;

std::FILE* file_of(ConsoleStream stream) { return stream == ConsoleStream::Output ? stdout : stderr; }

}  // namespace

std::uint64_t console_writes_on_this_thread() { return t_writes; }

void console_write(ConsoleStream stream, std::string_view text, bool flush) {
  ++t_writes;
  if (t_capture) return t_capture->append(stream, text, flush);
  // One write per piece, so that whole lines from other threads do not
  // interleave with it.
  std::FILE* file = file_of(stream);
  std::fwrite(text.data(), 1, text.size(), file);
  if (flush) std::fflush(file);
}

ConsoleCapture::Scope::Scope(ConsoleCapture& capture) { t_capture = &capture; }

ConsoleCapture::Scope::~Scope() { t_capture = nullptr; }

void ConsoleCapture::append(ConsoleStream stream, std::string_view text, bool flush) {
  pieces_.push_back(Piece{stream, flush, bytes_.size(), text.size()});
  bytes_.append(text);
}

void ConsoleCapture::write_out(std::size_t from, std::size_t to) const {
  to = std::min(to, pieces_.size());
  // Neighbouring pieces of one stream lie back to back: one write for them all.
  for (std::size_t i = from; i < to;) {
    std::size_t end = i + 1;
    bool flush = pieces_[i].flush;
    for (; end < to && pieces_[end].stream == pieces_[i].stream; ++end) flush = flush || pieces_[end].flush;
    const std::size_t offset = pieces_[i].offset;
    const std::size_t size = pieces_[end - 1].offset + pieces_[end - 1].size - offset;
    console_write(pieces_[i].stream, std::string_view(bytes_).substr(offset, size), flush);
    i = end;
  }
}

}  // namespace velk
