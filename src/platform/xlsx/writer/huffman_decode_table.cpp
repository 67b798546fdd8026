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

/// Orders the symbols by length, then by value, and gives them their codes:
/// each is the one before plus one, shifted left as the length grows.
void assign_codes(std::span<const std::uint8_t> lengths, const std::array<std::uint16_t, kMaxHuffmanBits + 1>& per_length,
                  CanonicalCode& canonical) {
  std::array<std::uint16_t, kMaxHuffmanBits + 1> next{};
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

}  // namespace

bool build_huffman_table(std::span<std::uint32_t> table, unsigned root_bits, std::span<const std::uint8_t> lengths,
                         std::span<const std::uint32_t> symbols) {
  std::array<std::uint16_t, kMaxHuffmanBits + 1> per_length{};
  for (const std::uint8_t length : lengths) ++per_length[length];
  per_length[0] = 0;
  int left = 1;
  for (unsigned bits = 1; bits <= kMaxHuffmanBits; ++bits) {
    left = left * 2 - per_length[bits];
    if (left < 0) return false;
  }
  CanonicalCode canonical;
  assign_codes(lengths, per_length, canonical);
  // A complete code covers every entry it uses; an incomplete one leaves
  // holes that must read as "no code".
  const std::size_t root_size = std::size_t{1} << root_bits;
  const bool complete = left == 0;
  if (!complete) std::fill_n(table.begin(), root_size, 0);

  std::size_t k = 0;
  for (; k < canonical.count && lengths[canonical.symbol[k]] <= root_bits; ++k) {
    const unsigned length = lengths[canonical.symbol[k]];
    const std::uint32_t value = entry(symbols[canonical.symbol[k]], length);
    for (std::size_t at = reversed(canonical.code[k], length); at < root_size; at += std::size_t{1} << length) {
      table[at] = value;
    }
  }
  // Longer codes sharing their first root_bits bits are neighbours in
  // canonical order; each such run gets one subtable, as wide as its last
  // (longest) code needs.
  const auto prefix_of = [&](std::size_t at) -> unsigned {
    return canonical.code[at] >> (lengths[canonical.symbol[at]] - root_bits);
  };
  std::size_t free = root_size;
  while (k < canonical.count) {
    const unsigned prefix = prefix_of(k);
    std::size_t end = k + 1;
    while (end < canonical.count && prefix_of(end) == prefix) ++end;
    const unsigned sub_bits = lengths[canonical.symbol[end - 1]] - root_bits;
    const std::size_t sub_size = std::size_t{1} << sub_bits;
    table[reversed(prefix, root_bits)] = static_cast<std::uint32_t>(free << 16) | kLinkEntry | sub_bits;
    if (!complete) std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(free), sub_size, 0);
    for (; k < end; ++k) {
      const unsigned length = lengths[canonical.symbol[k]];
      const std::uint32_t value = entry(symbols[canonical.symbol[k]], length);
      const std::size_t step = std::size_t{1} << (length - root_bits);
      for (std::size_t at = reversed(canonical.code[k], length) >> root_bits; at < sub_size; at += step) {
        table[free + at] = value;
      }
    }
    free += sub_size;
  }
  return true;
}

}  // namespace velk
