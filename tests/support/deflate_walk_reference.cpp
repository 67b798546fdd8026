/*
 * Walks a deflate stream block by block without producing output, to find the bit where the final
 * block's header starts and the bit just after it ends. BitReader hands out bits least significant
 * first. HuffmanTable decodes each symbol with one lookup over the next 15 bits. read_dynamic
 * rebuilds both tables from a dynamic block's header, and skip_coded_data steps over symbols and
 * their extra bits up to end-of-block. A bad header, an unmatched code or reading past the data
 * gives nullopt.
 */
#include "support/deflate_walk_reference.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/xlsx/writer/deflate_format.hpp"

namespace velk::test {
namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr std::size_t kTableSize = std::size_t{1} << kMaxCodeBits;


/// Reads bits least significant first, as deflate packs them.
class BitReader {
 public:
  explicit BitReader(std::string_view bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

  /// The next `count` bits (at most 32) without consuming them; bits past
  /// the end read as zero (overrun() tells when they were consumed).
  std::uint32_t peek(unsigned count) const {
    const std::size_t byte = position_ >> 3;
    std::uint64_t word = 0;
    // Reads eight bytes at once where they exist, and otherwise only the bytes left, so bits past
    // the end read as zero. After the shift by at most 7, at least 57 bits remain, which covers
    // any count up to 32.
    if (byte + 8 <= size_) {
      std::memcpy(&word, data_ + byte, 8);
    } else if (byte < size_) {
      std::memcpy(&word, data_ + byte, size_ - byte);
    }
    word >>= position_ & 7;
    return static_cast<std::uint32_t>(word & ((std::uint64_t{1} << count) - 1));
  }
  std::uint32_t take(unsigned count) {
    const std::uint32_t bits = peek(count);
    position_ += count;
    return bits;
  }
  void skip(std::size_t count) { position_ += count; }
  // Rounds up to the next byte boundary: 13 becomes 16, and 16 stays 16.
  void align_to_byte() { position_ = (position_ + 7) & ~std::size_t{7}; }
  std::size_t position() const { return position_; }
  // Reading exactly up to the last bit is not an overrun; only a position beyond size * 8 is.
  bool overrun() const { return position_ > size_ * 8; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

/// A canonical Huffman code as one lookup table over the next 15 bits: each
/// entry holds symbol << 4 | code length, 0 where no code matches.
class HuffmanTable {
 public:
  /// Builds the table from code lengths; false for an oversubscribed code.
  bool build(const std::uint8_t* lengths, unsigned count) {
    std::array<unsigned, kMaxCodeBits + 1> per_length{};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    // A length of 0 marks an unused symbol, so it is dropped before the count check.
    per_length[0] = 0;
    int left = 1;
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
      // left is the number of unused code patterns at each length: it doubles per extra bit and
      // loses one per code of that length. Three codes of length 1 give 2 - 3 = -1 and are
      // refused. An incomplete code passes this check.
      left = left * 2 - static_cast<int>(per_length[bits]);
      if (left < 0) return false;
    }
    std::array<unsigned, kMaxCodeBits + 2> next{};
    // next[bits] becomes the first canonical code of each length. For lengths {2,1,3,3}:
    // next[1]=0, next[2]=(0+1)<<1=2 and next[3]=(2+1)<<1=6, so the codes are 10, 0, 110 and 111.
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) next[bits + 1] = (next[bits] + per_length[bits]) << 1;
    entries_.fill(0);
    for (unsigned s = 0; s < count; ++s) {
      const unsigned bits = lengths[s];
      if (!bits) continue;
      const unsigned code = next[bits]++;
      unsigned reversed = 0;
      // Codes are defined most significant bit first but arrive least significant first, so each
      // code is bit-reversed before it indexes the table.
      for (unsigned b = 0; b < bits; ++b) reversed |= ((code >> b) & 1) << (bits - 1 - b);
      const auto entry = static_cast<std::uint16_t>(s << 4 | bits);
      // The entry repeats every 2^bits slots, so it matches whatever bits follow the code.
      for (std::size_t at = reversed; at < kTableSize; at += std::size_t{1} << bits) entries_[at] = entry;
    }
    return true;
  }

  /// The next symbol, or -1 where the bits match no code.
  int decode(BitReader& bits) const {
    // A peek near the end sees zeros and may still match a code. The callers' overrun checks catch
    // that case.
    const std::uint16_t entry = entries_[bits.peek(kMaxCodeBits)];
    if (!entry) return -1;
    bits.skip(entry & 15);
    return entry >> 4;
  }

 private:
  std::array<std::uint16_t, kTableSize> entries_{};
};

struct Tables {
  HuffmanTable literal_length;
  HuffmanTable distance;
};

bool build_fixed(Tables& tables) {
  std::array<std::uint8_t, 288> lengths{};
  // These are the fixed literal/length code lengths the deflate format defines; every distance
  // code is 5 bits long.
  for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::array<std::uint8_t, 30> distances{};
  distances.fill(5);
  return tables.literal_length.build(lengths.data(), 288) && tables.distance.build(distances.data(), 30);
}

bool read_dynamic(BitReader& bits, Tables& tables) {
  // The header counts are stored as offsets: a 5-bit field of 29 means 286 literal/length codes.
  const unsigned literal_codes = bits.take(5) + 257;
  const unsigned distance_codes = bits.take(5) + 1;
  const unsigned length_codes = bits.take(4) + 4;
  if (literal_codes > 286 || distance_codes > 30) return false;
  std::array<std::uint8_t, 19> code_lengths{};
  for (unsigned k = 0; k < length_codes; ++k) {
    // Code-length lengths arrive in the format's permuted order, not by symbol number.
    code_lengths[kDeflateCodeLengthOrder[k]] = static_cast<std::uint8_t>(bits.take(3));
  }
  HuffmanTable length_code;
  if (!length_code.build(code_lengths.data(), 19)) return false;

  std::array<std::uint8_t, 286 + 30> lengths{};
  unsigned filled = 0;
  while (filled < literal_codes + distance_codes) {
    const int symbol = length_code.decode(bits);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[filled++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length, so it cannot come first.
      if (filled == 0) return false;
      value = lengths[filled - 1];
      repeat = 3 + bits.take(2);
    } else if (symbol == 17) {
      // Symbols 17 and 18 repeat zero, so value stays 0 for them.
      repeat = 3 + bits.take(3);
    } else {
      repeat = 11 + bits.take(7);
    }
    // Runs may cross from the literal lengths into the distance lengths, because both share one
    // array, but they may not pass the total count.
    if (filled + repeat > literal_codes + distance_codes) return false;
    while (repeat--) lengths[filled++] = value;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code
  return tables.literal_length.build(lengths.data(), literal_codes) &&
         tables.distance.build(lengths.data() + literal_codes, distance_codes);
}

/// Walks the symbols of one Huffman-coded block up to its end-of-block code.
bool skip_coded_data(BitReader& bits, const Tables& tables) {
  for (;;) {
    const int symbol = tables.literal_length.decode(bits);
    if (symbol < 0) return false;
    // Literals past the end would run on forever through the zeros there.
    if (symbol < 256 && !bits.overrun()) continue;
    if (symbol < 256) return false;
    if (symbol == 256) return !bits.overrun();
    const unsigned length = static_cast<unsigned>(symbol) - 257;
    if (length >= kDeflateLengthExtra.size()) return false;
    // Only positions matter here, so the extra bits of each length and distance are skipped
    // unread.
    bits.skip(kDeflateLengthExtra[length]);
    const int distance = tables.distance.decode(bits);
    if (distance < 0 || distance >= static_cast<int>(kDeflateDistanceExtra.size())) return false;
    bits.skip(kDeflateDistanceExtra[distance]);
    if (bits.overrun()) return false;
  }
}

}  // namespace

std::optional<FinalBlock> reference_final_block(std::string_view stream) {
  BitReader bits(stream);
  // The tables take 256 KiB: made once per thread, on the heap.
  struct Walker {
    Tables dynamic;
    Tables fixed;
    bool fixed_built = build_fixed(fixed);
  };
  // One walker per thread keeps parallel tests apart, and it is built on first use. The fixed
  // tables are built once, inside Walker's initializer.
  static thread_local std::unique_ptr<Walker> walker;
  if (!walker) walker = std::make_unique<Walker>();
  if (!walker->fixed_built) return std::nullopt;
  Tables* dynamic = &walker->dynamic;
  const Tables* fixed = &walker->fixed;
  for (;;) {
    const std::size_t header = bits.position();
    const bool final_block = bits.take(1);
    const unsigned type = bits.take(2);
    if (type == 0) {
      bits.align_to_byte();
      const std::uint32_t length = bits.take(16);
      const std::uint32_t complement = bits.take(16);
      // A stored block's length must be followed by its bitwise complement.
      if ((length ^ 0xFFFF) != complement) return std::nullopt;
      bits.skip(std::size_t{length} * 8);
    } else if (type == 1) {
      if (!skip_coded_data(bits, *fixed)) return std::nullopt;
    } else if (type == 2) {
      if (!read_dynamic(bits, *dynamic) || !skip_coded_data(bits, *dynamic)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (bits.overrun()) return std::nullopt;
    // header is the position of the final block's first header bit. The second value is the bit
    // just after its end-of-block code, or after its stored bytes.
    if (final_block) return FinalBlock{header, bits.position()};
  }
}

}  // namespace velk::test
