#include "platform/grid/text_arena.hpp"

#include <algorithm>
#include <stdexcept>

namespace velk {
namespace {
constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
}

std::uint64_t TextArena::add(std::string_view text) {
  const std::uint64_t length = text.size();
  stored_ += length;
  // A text too long for a shared chunk gets one of its own; its length field
  // then reads "the whole chunk" when the text is too long for the field.
  if (length > kChunkSize) {
    chunks_.emplace_back(text);
    const std::uint64_t chunk = chunks_.size() - 1;
    return chunk << (kOffsetBits + kLengthBits) | std::min(length, kLengthMask);
  }
  const bool fits = !chunks_.empty() && chunks_.back().capacity() >= chunks_.back().size() + length &&
                    chunks_.back().size() + length <= kChunkSize;
  if (!fits) {
    const std::size_t previous = chunks_.empty() ? kFirstChunk / 2 : chunks_.back().capacity();
    std::string chunk;
    chunk.reserve(std::max<std::size_t>(length, std::min(kChunkSize, previous * 2)));
    chunks_.push_back(std::move(chunk));
  }
  if (chunks_.size() > (std::size_t{1} << (64 - kOffsetBits - kLengthBits)))
    throw std::length_error("text arena full");
  std::string& chunk = chunks_.back();
  const std::uint64_t offset = chunk.size();
  chunk.append(text);  // within the reserved capacity: never moves
  const std::uint64_t index = chunks_.size() - 1;
  return index << (kOffsetBits + kLengthBits) | offset << kLengthBits | length;
}

std::uint64_t TextArena::append(TextArena&& other) {
  const std::uint64_t base = chunks_.size();
  if (base + other.chunks_.size() > (std::size_t{1} << (64 - kOffsetBits - kLengthBits)))
    throw std::length_error("text arena full");
  // The last chunk of a finished arena keeps room it will not use. (A
  // short one stays as it is: shrunk into the string itself, it would move
  // with it.)
  if (!other.chunks_.empty()) {
    std::string& last = other.chunks_.back();
    if (last.size() >= 4096 && last.capacity() - last.size() > last.size() / 8) last.shrink_to_fit();
  }
  for (std::string& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
  stored_ += other.stored_;
  other.chunks_.clear();
  other.stored_ = 0;
  return base;
}

}  // namespace velk
