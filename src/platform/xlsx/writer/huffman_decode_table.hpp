// Lookup tables for the canonical Huffman codes of deflate, made to walk a
// stream quickly rather than to inflate it.
//
// A table is indexed by the next bits of the stream, least significant
// first. Its first level covers the next `root bits`; a code longer than
// that lands on a link to a subtable indexed by the bits after the root.
// Each entry says how many bits to consume for its symbol, the symbol's code
// together with the extra bits that follow it, so a walker skips both at
// once. Codes need not be complete: bits that match no code give entry 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velk {

/// The longest code deflate allows.
inline constexpr unsigned kMaxHuffmanBits = 15;

/// Entry layout: bits 0..7 the bits the symbol takes (for a link: the
/// subtable's index bits), bits 8..11 the kind, bits 16..31 the value given
/// for the symbol (for a link: the subtable's offset in the table).
inline constexpr std::uint32_t kEntryBits = 0xFF;
inline constexpr std::uint32_t kLiteralEntry = 1u << 8;
inline constexpr std::uint32_t kEndOfBlockEntry = 1u << 9;
inline constexpr std::uint32_t kValueEntry = 1u << 10;  ///< a length, distance or code-length symbol
inline constexpr std::uint32_t kLinkEntry = 1u << 11;

/// What a table says for one symbol before its code is known: a kind, the
/// number of extra bits after the code, and a value (bits 16..31); 0 makes
/// the symbol invalid, so that decoding it fails.
constexpr std::uint32_t symbol_entry(std::uint32_t kind, unsigned extra_bits, unsigned value = 0) {
  return kind | extra_bits | value << 16;
}

/// Fills `table` (first level of 2^root_bits entries, subtables after it)
/// for the code of `lengths` (0 = symbol unused), with `symbols[s]` for
/// symbol s. False for an oversubscribed code, which no walk can decode.
/// `table` must hold 2^root_bits + lengths.size() * 2^(longest - root_bits)
/// entries, `longest` being the longest length in `lengths`.
bool build_huffman_table(std::span<std::uint32_t> table, unsigned root_bits, std::span<const std::uint8_t> lengths,
                         std::span<const std::uint32_t> symbols);

/// A table for codes of up to `MaxBits` bits over at most `Symbols` symbols.
template <unsigned RootBits, unsigned MaxBits, std::size_t Symbols>
class HuffmanTable {
 public:
  static_assert(RootBits <= MaxBits && MaxBits <= kMaxHuffmanBits);

  bool build(std::span<const std::uint8_t> lengths, std::span<const std::uint32_t> symbols) {
    return lengths.size() <= Symbols && build_huffman_table(entries_, RootBits, lengths, symbols);
  }

  /// The entry for the code at the bottom of `bits` (which must hold at
  /// least MaxBits bits of the stream).
  std::uint32_t lookup(std::uint64_t bits) const {
    std::uint32_t entry = entries_[bits & kRootMask];
    if (entry & kLinkEntry) {
      const auto index = static_cast<std::uint32_t>(bits >> RootBits) & ((1u << (entry & kEntryBits)) - 1);
      entry = entries_[(entry >> 16) + index];
    }
    return entry;
  }

 private:
  static constexpr std::uint64_t kRootMask = (std::uint64_t{1} << RootBits) - 1;
  static constexpr std::size_t kCapacity = (std::size_t{1} << RootBits) + (Symbols << (MaxBits - RootBits));
  std::array<std::uint32_t, kCapacity> entries_{};
};

}  // namespace velk
