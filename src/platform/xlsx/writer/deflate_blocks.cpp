#include "platform/xlsx/writer/deflate_blocks.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/xlsx/writer/deflate_format.hpp"
#include "platform/xlsx/writer/huffman_decode_table.hpp"

namespace velk {
namespace {


// What each symbol is to the walk. Length symbols 286 and 287 have codes in
// the fixed code but no meaning: decoding one fails.
constexpr auto kLiteralLengthSymbols = [] {
  std::array<std::uint32_t, 288> symbols{};
  for (unsigned s = 0; s < 256; ++s) symbols[s] = symbol_entry(kLiteralEntry, 0);
  symbols[256] = symbol_entry(kEndOfBlockEntry, 0);
  for (unsigned s = 0; s < kDeflateLengthExtra.size(); ++s) {
    symbols[257 + s] = symbol_entry(kValueEntry, kDeflateLengthExtra[s]);
  }
  return symbols;
}();
constexpr auto kDistanceSymbols = [] {
  std::array<std::uint32_t, 30> symbols{};
  for (unsigned s = 0; s < symbols.size(); ++s) symbols[s] = symbol_entry(kValueEntry, kDeflateDistanceExtra[s]);
  return symbols;
}();
constexpr auto kCodeLengthSymbols = [] {
  std::array<std::uint32_t, 19> symbols{};
  for (unsigned s = 0; s < symbols.size(); ++s) symbols[s] = symbol_entry(kValueEntry, 0, s);
  return symbols;
}();

// The most bits a literal/length symbol takes (a 15-bit code, 5 extra bits)
// and a distance symbol (a 15-bit code, 13 extra bits).
constexpr unsigned kLengthBits = 15 + 5;
constexpr unsigned kDistanceBits = 15 + 13;
// The most bits one symbol of the code-length code takes, with its extra bits.
constexpr unsigned kCodeLengthSymbolBits = 7 + 7;

/// Reads bits least significant first, as deflate packs them, from a 64-bit
/// buffer topped up eight bytes at a time. Bits past the end read as zero;
/// overrun() tells when any of them were consumed.
class BitStream {
 public:
  explicit BitStream(std::string_view bytes)
      : begin_(reinterpret_cast<const unsigned char*>(bytes.data())), next_(begin_), end_(begin_ + bytes.size()) {}

  /// Tops the buffer up to at least 56 bits. Bits of the buffer above
  /// available() are the stream's next bits or zero, so a load may overlap
  /// bytes already in it.
  void refill() {
    if (!refill_from_middle()) refill_near_end();
  }
  /// refill(), then false when bits past the end were consumed already.
  bool refill_within() {
    if (refill_from_middle()) return true;
    refill_near_end();
    return !overrun();
  }
  unsigned available() const { return available_; }
  /// The next available() bits, lowest first.
  std::uint64_t bits() const { return buffer_; }
  /// Consumes `count` bits, at most available().
  void consume(unsigned count) {
    buffer_ >>= count;
    available_ -= count;
  }
  std::uint32_t take(unsigned count) {
    const auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    consume(count);
    return value;
  }
  void align_to_byte() { consume(available_ & 7); }
  std::size_t position() const { return static_cast<std::size_t>(next_ - begin_) * 8 + padding_ - available_; }
  std::size_t size_in_bits() const { return static_cast<std::size_t>(end_ - begin_) * 8; }
  bool overrun() const { return padding_ > available_; }
  /// Moves to bit `position`, at most size_in_bits().
  void seek(std::size_t position) {
    next_ = begin_ + position / 8;
    buffer_ = 0;
    available_ = 0;
    padding_ = 0;
    refill();
    consume(static_cast<unsigned>(position % 8));
  }

 private:
  /// Tops the buffer up with one load while eight bytes remain; false when
  /// fewer do (and then no bit past the end was consumed).
  bool refill_from_middle() {
    if (end_ - next_ < 8) return false;
    std::uint64_t word;
    std::memcpy(&word, next_, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    buffer_ |= word << available_;
    next_ += (63 - available_) >> 3;
    available_ |= 56;
    return true;
  }
  void refill_near_end() {
    while (available_ <= 56) {
      if (next_ != end_) {
        buffer_ |= std::uint64_t{*next_++} << available_;
      } else {
        padding_ += 8;
      }
      available_ += 8;
    }
  }

  const unsigned char* begin_;
  const unsigned char* next_;
  const unsigned char* end_;
  std::uint64_t buffer_ = 0;
  unsigned available_ = 0;
  std::size_t padding_ = 0;  // zero bits put into the buffer past the end
};

struct Tables {
  HuffmanTable<10, kMaxHuffmanBits, 288> literal_length;
  HuffmanTable<8, kMaxHuffmanBits, 30> distance;
};

const Tables& fixed_tables() {
  static const auto tables = [] {
    auto made = std::make_unique<Tables>();
    std::array<std::uint8_t, 288> lengths{};
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::array<std::uint8_t, 30> distances{};
    distances.fill(5);
    made->literal_length.build(lengths, kLiteralLengthSymbols);
    made->distance.build(distances, kDistanceSymbols);
    return made;
  }();
  return *tables;
}

/// The code lengths of a dynamic block: its literal/length code's, then its
/// distance code's.
struct CodeLengths {
  std::array<std::uint8_t, 286 + 30> lengths{};
  unsigned literal_codes = 0;
  unsigned distance_codes = 0;
};

using CodeLengthTable = HuffmanTable<7, 7, 19>;

/// Reads the counts of a dynamic block's codes and the code their lengths
/// are coded with; false when they are malformed.
bool read_code_length_code(BitStream& bits, CodeLengths& read, CodeLengthTable& length_code) {
  bits.refill();
  read.literal_codes = bits.take(5) + 257;
  read.distance_codes = bits.take(5) + 1;
  const unsigned length_codes = bits.take(4) + 4;
  if (read.literal_codes > 286 || read.distance_codes > 30) return false;
  std::array<std::uint8_t, 19> code_lengths{};
  for (unsigned k = 0; k < length_codes; ++k) {
    if (bits.available() < 3) bits.refill();
    code_lengths[kDeflateCodeLengthOrder[k]] = static_cast<std::uint8_t>(bits.take(3));
  }
  return length_code.build(code_lengths, kCodeLengthSymbols);
}

/// Reads a dynamic block's header up to its coded data; false when it is
/// malformed.
bool read_code_lengths(BitStream& bits, CodeLengths& read) {
  CodeLengthTable length_code;
  if (!read_code_length_code(bits, read, length_code)) return false;
  const unsigned total = read.literal_codes + read.distance_codes;
  unsigned filled = 0;
  while (filled < total) {
    if (bits.available() < kCodeLengthSymbolBits) bits.refill();
    const std::uint32_t entry = length_code.lookup(bits.bits());
    if (!entry) return false;
    bits.consume(entry & kEntryBits);
    const unsigned symbol = entry >> 16;
    if (symbol < 16) {
      read.lengths[filled++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (filled == 0) return false;
      value = read.lengths[filled - 1];
      repeat = 3 + bits.take(2);
    } else if (symbol == 17) {
      repeat = 3 + bits.take(3);
    } else {
      repeat = 11 + bits.take(7);
    }
    if (filled + repeat > total) return false;
    while (repeat--) read.lengths[filled++] = value;
  }
  if (read.lengths[256] == 0) return false;  // no end-of-block code
  return true;
}

bool read_dynamic(BitStream& bits, Tables& tables) {
  CodeLengths read;
  if (!read_code_lengths(bits, read)) return false;
  const std::span<const std::uint8_t> lengths(read.lengths);
  return tables.literal_length.build(lengths.first(read.literal_codes), kLiteralLengthSymbols) &&
         tables.distance.build(lengths.subspan(read.literal_codes, read.distance_codes), kDistanceSymbols);
}

/// Walks the symbols of one Huffman-coded block up to its end-of-block code.
/// A walk that runs past the end fails at its next refill at the latest.
bool skip_coded_data(BitStream& stream, const Tables& tables) {
  BitStream bits = stream;  // a copy of its own, which stays in registers
  bool ended = false;
  for (;;) {
    if (bits.available() < kLengthBits && !bits.refill_within()) break;
    const std::uint32_t symbol = tables.literal_length.lookup(bits.bits());
    bits.consume(symbol & kEntryBits);
    if (symbol & kLiteralEntry) continue;
    if (!(symbol & kValueEntry)) {
      ended = (symbol & kEndOfBlockEntry) && !bits.overrun();
      break;
    }
    if (bits.available() < kDistanceBits && !bits.refill_within()) break;
    const std::uint32_t distance = tables.distance.lookup(bits.bits());
    if (!distance) break;
    bits.consume(distance & kEntryBits);
  }
  stream = bits;
  return ended;
}

bool skip_stored(BitStream& bits) {
  bits.align_to_byte();
  const std::uint32_t length = bits.take(16);
  const std::uint32_t complement = bits.take(16);
  if ((length ^ 0xFFFF) != complement || bits.overrun()) return false;
  const std::size_t end = bits.position() + std::size_t{length} * 8;
  if (end > bits.size_in_bits()) return false;
  bits.seek(end);
  return true;
}

}  // namespace

std::optional<FinalBlock> find_final_block(std::string_view stream) {
  // The dynamic tables take some 57 KiB: made once per thread, on the heap.
  static thread_local std::unique_ptr<Tables> dynamic;
  if (!dynamic) dynamic = std::make_unique<Tables>();
  const Tables& fixed = fixed_tables();
  BitStream bits(stream);
  for (;;) {
    bits.refill();
    const std::size_t header = bits.position();
    const bool final_block = bits.take(1);
    const unsigned type = bits.take(2);
    bool walked = false;
    if (type == 0) {
      walked = skip_stored(bits);
    } else if (type == 1) {
      walked = skip_coded_data(bits, fixed);
    } else if (type == 2) {
      walked = read_dynamic(bits, *dynamic) && skip_coded_data(bits, *dynamic);
    }
    if (!walked || bits.overrun()) return std::nullopt;
    if (final_block) return FinalBlock{header, bits.position()};
  }
}

}  // namespace velk
