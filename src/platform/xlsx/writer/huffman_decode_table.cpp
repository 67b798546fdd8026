#include "platform/xlsx/writer/huffman_decode_table.hpp"

#include <algorithm>

namespace velk {
namespace {

/// The most symbols a deflate code has (the literal/length code's 288).
constexpr std::size_t kMaxSymbols = 288;

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> reversed{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned bit = 0; bit < 8; ++bit) reversed[b] |= static_cast<std::uint8_t>(((b >> bit) & 1) << (7 - bit));
  }
  return reversed;
}();

/// `code`'s `length` bits in the opposite order: deflate sends codes most
/// significant bit first into a stream read least significant bit first.
unsigned reversed(unsigned code, unsigned length) {
  return (unsigned{kReversedBytes[code & 0xFF]} << 8 | kReversedBytes[code >> 8]) >> (16 - length);
}

std::uint32_t entry(std::uint32_t symbol, unsigned length) { return symbol ? symbol + length : 0; }

/// A code's symbols (those of nonzero length) in canonical order, with their
/// codes.
struct CanonicalCode {
  std::array<std::uint16_t, kMaxSymbols> symbol;
  std::array<std::uint16_t, kMaxSymbols> code;
  std::size_t count = 0;
};

using LengthCounts = std::array<std::uint16_t, kMaxHuffmanBits + 1>;

/// Orders the symbols by length, then by value, and gives them their codes:
/// each is the one before plus one, shifted left as the length grows.
void assign_codes(std::span<const std::uint8_t> lengths, const LengthCounts& per_length, CanonicalCode& canonical) {
  LengthCounts next{};
  for (unsigned bits = 1; bits < kMaxHuffmanBits; ++bits) next[bits + 1] = next[bits] + per_length[bits];
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s]) canonical.symbol[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  canonical.count = next[kMaxHuffmanBits];
  unsigned code = 0;
  unsigned previous = canonical.count ? lengths[canonical.symbol[0]] : 0;
  for (std::size_t k = 0; k < canonical.count; ++k) {
    const unsigned length = lengths[canonical.symbol[k]];
    if (k) code = (code + 1) << (length - previous);
    previous = length;
    canonical.code[k] = static_cast<std::uint16_t>(code);
  }
}

/// Counts the codes of each length; false for an over-subscribed code.
/// `complete` tells whether the code leaves no bit pattern unused.
bool count_lengths(std::span<const std::uint8_t> lengths, LengthCounts& per_length, bool& complete) {
  for (const std::uint8_t length : lengths) ++per_length[length];
  per_length[0] = 0;
  int left = 1;
  for (unsigned bits = 1; bits <= kMaxHuffmanBits; ++bits) {
    left = left * 2 - per_length[bits];
    if (left < 0) return false;
  }
  complete = left == 0;
  return true;
}

/// Writes `value` at `first`, first + step, ... below `size` in `table`:
/// every index whose low bits are a code.
void spread(std::uint32_t* table, std::size_t size, std::size_t first, std::size_t step, std::uint32_t value) {
  for (std::size_t at = first; at < size; at += step) table[at] = value;
}

/// The filling of one table from a code in canonical order.
struct TableFill {
  std::span<std::uint32_t> table;
  unsigned root_bits;
  std::span<const std::uint8_t> lengths;
  std::span<const std::uint32_t> symbols;
  const CanonicalCode& canonical;
  bool complete;

  unsigned length(std::size_t k) const { return lengths[canonical.symbol[k]]; }
  std::uint32_t value(std::size_t k) const { return entry(symbols[canonical.symbol[k]], length(k)); }
  unsigned prefix(std::size_t k) const { return canonical.code[k] >> (length(k) - root_bits); }

  /// Fills the first level with the codes of up to root_bits bits; the
  /// index of the first longer code.
  std::size_t fill_root() const {
    const std::size_t root_size = std::size_t{1} << root_bits;
    // An incomplete code leaves holes, which must read as "no code".
    if (!complete) std::fill_n(table.begin(), root_size, 0);
    std::size_t k = 0;
    for (; k < canonical.count && length(k) <= root_bits; ++k) {
      spread(table.data(), root_size, reversed(canonical.code[k], length(k)), std::size_t{1} << length(k), value(k));
    }
    return k;
  }

  /// Fills a subtable per run of longer codes from `k` on. Codes sharing
  /// their first root_bits bits are neighbours in canonical order; the last
  /// of a run is its longest, and sets the subtable's width.
  void fill_subtables(std::size_t k) const {
    std::size_t free = std::size_t{1} << root_bits;
    while (k < canonical.count) {
      std::size_t end = k + 1;
      while (end < canonical.count && prefix(end) == prefix(k)) ++end;
      const unsigned sub_bits = length(end - 1) - root_bits;
      const std::size_t sub_size = std::size_t{1} << sub_bits;
      table[reversed(prefix(k), root_bits)] = static_cast<std::uint32_t>(free << 16) | kLinkEntry | sub_bits;
      std::uint32_t* sub = table.data() + free;
      if (!complete) std::fill_n(sub, sub_size, 0);
      for (; k < end; ++k) {
        spread(sub, sub_size, reversed(canonical.code[k], length(k)) >> root_bits,
               std::size_t{1} << (length(k) - root_bits), value(k));
      }
      free += sub_size;
    }
  }
};

}  // namespace

bool build_huffman_table(std::span<std::uint32_t> table, unsigned root_bits, std::span<const std::uint8_t> lengths,
                         std::span<const std::uint32_t> symbols) {
  LengthCounts per_length{};
  bool complete = false;
  if (!count_lengths(lengths, per_length, complete)) return false;
  CanonicalCode canonical;
  assign_codes(lengths, per_length, canonical);
  const TableFill fill{table, root_bits, lengths, symbols, canonical, complete};
  fill.fill_subtables(fill.fill_root());
  return true;
}

}  // namespace velk
