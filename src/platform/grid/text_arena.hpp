// TextArena: the texts of many cells in a few large chunks.
//
// A text is referred to by one 64-bit value (chunk, offset, length), so a cell
// needs no pointer of its own, and chunks never move once written, so growing
// the arena never copies what is already there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

class TextArena {
 public:
  /// Stores `text` and answers its reference.
  std::uint64_t add(std::string_view text);
  /// The text of a reference made by add().
  std::string_view view(std::uint64_t ref) const {
    const std::string& chunk = chunks_[ref >> (kOffsetBits + kLengthBits)];
    const std::uint64_t length = ref & kLengthMask;
    if (length == kLengthMask) return chunk;  // a text with a chunk of its own
    return std::string_view(chunk.data() + ((ref >> kLengthBits) & kOffsetMask), length);
  }
  /// Bytes of text stored.
  std::uint64_t size() const { return stored_; }
  /// True when no text was stored.
  bool empty() const { return chunks_.empty(); }

  /// Takes the texts of `other` (left empty), whose references then read
  /// here once passed through `moved(ref, base)` with the base answered.
  std::uint64_t append(TextArena&& other);
  static std::uint64_t moved(std::uint64_t ref, std::uint64_t base) {
    return ref + (base << (kOffsetBits + kLengthBits));
  }

 private:
  static constexpr unsigned kOffsetBits = 22;  // chunks of at most 4 MiB
  static constexpr unsigned kLengthBits = 24;
  static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
  static constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kLengthBits) - 1;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kOffsetBits;

  std::vector<std::string> chunks_;
  std::uint64_t stored_ = 0;
};

/// The shared strings of a workbook: one arena and the reference of each.
struct SharedTexts {
  TextArena arena;
  std::vector<std::uint64_t> refs;
  std::string_view at(std::uint32_t index) const { return arena.view(refs[index]); }
};

}  // namespace velk
