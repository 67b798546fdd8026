// Pieces deflated one by one must join into one deflate stream that an
// independent inflater (zlib) reads back as their data, with the CRC-32 of
// the whole; the block walker must find the final block of whatever the
// compressor makes, and refuse what is not deflate, giving the same answers
// as a plain reference walker.
#include "platform/xlsx/writer/deflate_pieces.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/xlsx/writer/deflate_blocks.hpp"
#include "support/deflate_walk_reference.hpp"

namespace velk {
namespace {

/// Inflates a raw deflate stream with zlib; nothing when zlib refuses it or
/// it does not end exactly at the end of its bytes.
std::optional<std::string> inflate_raw(const std::string& stream) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  char buffer[65536];
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::string sheet_like_xml(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::string xml;
  for (std::size_t r = 1; r <= rows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
           std::to_string(random() % 1000) + "</v></c><c r=\"B" + std::to_string(r) +
           "\" t=\"inlineStr\"><is><t>ヤマネ " + std::to_string(random()) + "</t></is></c></row>";
  }
  return xml;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(DeflatePieces, JoinedPiecesInflateToTheirDataWithItsCrc) {
  struct Case {
    const char* name;
    std::vector<std::string> data;
  };
  const Case cases[] = {
      {"one empty piece", {""}},
      {"empty pieces between others", {"", "a", "", "bc", ""}},
      {"single bytes", {"x", "y", "z"}},
      {"sheet XML, several blocks per piece", {sheet_like_xml(6000, 1), sheet_like_xml(9000, 2)}},
      {"incompressible pieces (stored blocks)", {random_bytes(100000, 3), "tail", random_bytes(7, 4)}},
      {"mixed", {sheet_like_xml(10, 5), random_bytes(70000, 6), std::string(300000, 'a'), "end"}},
  };
  for (int level : {1, 6, 12}) {
    PieceDeflater deflater(level);
    for (const Case& c : cases) {
      std::string stream;
      std::string whole;
      std::uint32_t crc = 0;
      for (const std::string& data : c.data) {
        DeflatedPiece piece;
        deflater.deflate(data, piece);
        EXPECT_EQ(piece.data_size, data.size());
        stream += piece.bytes;
        whole += data;
        crc = combine_crc32(crc, piece.crc32, piece.data_size);
      }
      stream += kDeflateStreamEnd;
      const auto inflated = inflate_raw(stream);
      ASSERT_TRUE(inflated) << c.name << " level " << level;
      EXPECT_TRUE(*inflated == whole) << c.name << " level " << level;
      EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size())))
          << c.name;
    }
  }
}

TEST(DeflateBlocks, FinalBlockOfCompressedDataAndRefusalOfOtherBytes) {
  // zlib's own streams: one final block, and several blocks where a full
  // flush in the middle forces a block boundary.
  auto zlib_raw = [](const std::string& data, bool flush_in_middle) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const std::size_t half = flush_in_middle ? data.size() / 2 : 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(half);
    if (half) deflate(&z, Z_FULL_FLUSH);
    z.avail_in = static_cast<uInt>(data.size() - half);
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  const std::string xml = sheet_like_xml(3000, 7);
  for (bool flush : {false, true}) {
    const std::string stream = zlib_raw(xml, flush);
    const auto block = find_final_block(stream);
    ASSERT_TRUE(block) << flush;
    EXPECT_EQ((block->end_bit + 7) / 8, stream.size());
    // The final flag is the block's first bit, and it is set.
    EXPECT_TRUE((stream[block->header_bit / 8] >> (block->header_bit % 8)) & 1);
    if (flush) {
      EXPECT_GT(block->header_bit, 0u);
    }
  }
  // A stream cut short, a reserved block type, and a stored block whose
  // length and complement disagree.
  const std::string stream = zlib_raw(xml, false);
  EXPECT_FALSE(find_final_block(stream.substr(0, stream.size() / 2)));
  EXPECT_FALSE(find_final_block(std::string("\x07\x00", 2)));
  EXPECT_FALSE(find_final_block(std::string("\x01\x05\x00\x00\x00hello", 10)));
  EXPECT_FALSE(find_final_block(""));
}

std::string describe(const std::optional<FinalBlock>& block) {
  if (!block) return "none";
  return "bits " + std::to_string(block->header_bit) + ".." + std::to_string(block->end_bit);
}

/// Writes bits least significant first, as deflate packs them.
class BitWriter {
 public:
  /// `count` bits of `value`, zeros past its 32nd.
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned b = 0; b < count; ++b) push(b < 32 && ((value >> b) & 1));
  }
  /// A Huffman code, sent most significant bit first.
  void code(std::uint32_t code, unsigned length) {
    for (unsigned b = length; b-- > 0;) push((code >> b) & 1);
  }
  void align() {
    while (size_ % 8) push(false);
  }
  std::size_t size() const { return size_; }
  const std::string& bytes() const { return bytes_; }

 private:
  void push(bool bit) {
    if (size_ % 8 == 0) bytes_.push_back('\0');
    if (bit) bytes_.back() = static_cast<char>(bytes_.back() | 1 << (size_ % 8));
    ++size_;
  }
  std::string bytes_;
  std::size_t size_ = 0;
};

/// A code with the lengths given (0: unused), its codes numbered as the
/// format numbers them.
struct Code {
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint32_t> codes;

  explicit Code(std::vector<std::uint8_t> of) : lengths(std::move(of)), codes(lengths.size()) {
    std::array<std::uint32_t, 17> count{};
    std::array<std::uint32_t, 17> next{};
    for (const std::uint8_t length : lengths) ++count[length];
    count[0] = 0;
    for (unsigned bits = 1; bits < 16; ++bits) next[bits + 1] = (next[bits] + count[bits]) << 1;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s]) codes[s] = next[lengths[s]]++;
    }
  }
  void send(BitWriter& out, unsigned symbol) const { out.code(codes[symbol], lengths[symbol]); }
  /// A distance symbol and its extra bits (distances 2k + 4 and 2k + 5 have
  /// k + 1), all zero.
  void send_distance(BitWriter& out, unsigned symbol) const {
    send(out, symbol);
    out.bits(0, symbol < 4 ? 0 : symbol / 2 - 1);
  }
};

/// `count` lengths, all 0 but those given.
std::vector<std::uint8_t> lengths_of(std::size_t count, std::initializer_list<std::pair<unsigned, unsigned>> set) {
  std::vector<std::uint8_t> lengths(count, 0);
  for (const auto& [symbol, length] : set) lengths[symbol] = static_cast<std::uint8_t>(length);
  return lengths;
}

/// A code-length symbol of a dynamic block's header and its extra bits.
struct LengthSymbol {
  unsigned symbol;
  unsigned extra = 0;
};

/// The header of a dynamic block whose code lengths are sent as `sent`,
/// through a code-length code that has a code for each of its 19 symbols.
void dynamic_header(BitWriter& out, bool final, unsigned literal_codes, unsigned distance_codes,
                    const std::vector<LengthSymbol>& sent) {
  static const Code kLengthCode(lengths_of(19, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4},
                                                {9, 4}, {10, 4}, {11, 4}, {12, 4}, {13, 5}, {14, 5}, {15, 5},
                                                {16, 5}, {17, 5}, {18, 5}}));
  static const unsigned kOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  static const unsigned kExtraBits[] = {2, 3, 7};
  out.bits(final, 1);
  out.bits(2, 2);
  out.bits(literal_codes - 257, 5);
  out.bits(distance_codes - 1, 5);
  out.bits(19 - 4, 4);
  for (const unsigned symbol : kOrder) out.bits(kLengthCode.lengths[symbol], 3);
  for (const LengthSymbol& s : sent) {
    kLengthCode.send(out, s.symbol);
    if (s.symbol >= 16) out.bits(s.extra, kExtraBits[s.symbol - 16]);
  }
}

/// A dynamic block's header for these two codes, each length sent plainly.
void dynamic_header(BitWriter& out, bool final, const Code& literal_length, const Code& distance) {
  std::vector<LengthSymbol> sent;
  for (const std::uint8_t length : literal_length.lengths) sent.push_back({length});
  for (const std::uint8_t length : distance.lengths) sent.push_back({length});
  dynamic_header(out, final, static_cast<unsigned>(literal_length.lengths.size()),
                 static_cast<unsigned>(distance.lengths.size()), sent);
}

// The fixed code: literals 0..143 in 8 bits from 0x30, 144..255 in 9 bits
// from 0x190, 256..279 in 7 bits from 0, 280..287 in 8 bits from 0xC0;
// distances in 5 bits.
void send_fixed(BitWriter& out, unsigned symbol) {
  if (symbol < 144) out.code(0x30 + symbol, 8);
  else if (symbol < 256) out.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) out.code(symbol - 256, 7);
  else out.code(0xC0 + symbol - 280, 8);
}

struct HandMadeCase {
  const char* name;
  std::string stream;
  std::optional<FinalBlock> expected;
};

/// A final block walked to its end, after whatever `out` holds.
HandMadeCase walked(const char* name, const BitWriter& out, std::size_t header) {
  return {name, out.bytes(), FinalBlock{header, out.size()}};
}
HandMadeCase refused(const char* name, const BitWriter& out) { return {name, out.bytes(), std::nullopt}; }

// A complete code whose lengths run from 1 to 15 bits, longer than any
// first-level table; symbol 257 is a match of length 3 (no extra bits).
const Code kLongLiterals(lengths_of(258, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9},
                                         {9, 10}, {10, 11}, {11, 12}, {12, 13}, {257, 14}, {14, 15}, {256, 15}}));
// Distances 0..13 in 1..14 bits, 14 and 15 in 15 bits.
const Code kLongDistances(lengths_of(16, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9},
                                          {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 15}}));

/// A block of long codes: literals and matches whose codes take up to 15
/// bits, then its end.
void long_codes_block(BitWriter& out, bool final) {
  dynamic_header(out, final, kLongLiterals, kLongDistances);
  for (const unsigned s : {14u, 12u, 0u}) kLongLiterals.send(out, s);
  for (const unsigned distance : {15u, 13u}) {
    kLongLiterals.send(out, 257);
    kLongDistances.send_distance(out, distance);
  }
  kLongLiterals.send(out, 256);
}

/// A non-final block of long codes, so that a block after it must not see
/// what its tables held.
BitWriter after_long_codes() {
  BitWriter out;
  long_codes_block(out, false);
  return out;
}

std::vector<HandMadeCase> hand_made_cases() {
  std::vector<HandMadeCase> cases;
  {
    BitWriter out;
    long_codes_block(out, true);
    cases.push_back(walked("codes of up to 15 bits", out, 0));
  }
  // 'a' in 1 bit, end of block in 2; the code 11 is unused.
  const Code incomplete(lengths_of(257, {{'a', 1}, {256, 2}}));
  const Code no_distances(lengths_of(1, {}));
  {
    BitWriter out = after_long_codes();
    const std::size_t header = out.size();
    dynamic_header(out, true, incomplete, no_distances);
    for (const unsigned s : {unsigned{'a'}, unsigned{'a'}, 256u}) incomplete.send(out, s);
    cases.push_back(walked("an incomplete code after long ones, walked through its codes", out, header));
  }
  {
    BitWriter out = after_long_codes();
    dynamic_header(out, true, incomplete, no_distances);
    // The unused code, then what the last block's tables would read on as
    // a literal and the end of block.
    incomplete.send(out, 'a');
    out.code(3, 2);
    for (const unsigned s : {unsigned{'a'}, 256u}) incomplete.send(out, s);
    cases.push_back(refused("bits where an incomplete code has no code", out));
  }
  {
    const Code with_length(lengths_of(258, {{'a', 1}, {257, 2}, {256, 2}}));
    BitWriter out;
    dynamic_header(out, true, with_length, no_distances);
    with_length.send(out, 257);
    out.bits(0, 16);
    cases.push_back(refused("a match in a block without distance codes", out));
  }
  {
    const Code oversubscribed(lengths_of(257, {{'a', 1}, {'b', 1}, {256, 1}}));
    BitWriter out;
    dynamic_header(out, true, oversubscribed, no_distances);
    out.bits(0, 16);
    cases.push_back(refused("an over-subscribed literal code", out));
  }
  {
    // Zeros decode as 'a': after the last byte, a walker that does not stop
    // at the end would read literals for ever.
    const Code a_first(lengths_of(257, {{'a', 1}, {256, 1}}));
    BitWriter out;
    dynamic_header(out, true, a_first, no_distances);
    for (int k = 0; k < 3; ++k) a_first.send(out, 'a');
    cases.push_back(refused("a stream ending where zeros decode as literals", out));
  }
  struct MalformedHeader {
    const char* name;
    unsigned literal_codes;
    std::vector<LengthSymbol> sent;
  };
  const MalformedHeader malformed_headers[] = {
      {"a repeat of the previous length with none before it", 257, {{16, 0}}},
      {"repeated lengths past the count of codes", 257, {{18, 127}, {18, 127}, {1}}},
      {"no code for the end of block", 257, {{1}, {1}, {18, 127}, {18, 105}}},
      {"more literal/length codes than there are", 287, {{18, 127}, {18, 127}, {8}}},
  };
  for (const MalformedHeader& header : malformed_headers) {
    BitWriter out;
    dynamic_header(out, true, header.literal_codes, 1, header.sent);
    out.bits(0, 32);
    cases.push_back(refused(header.name, out));
  }
  {
    // 'x', a match of length 3 at distance 1 (symbols 257 and 0), 'y'.
    BitWriter out;
    out.bits(1, 1);
    out.bits(1, 2);
    for (const unsigned s : {unsigned{'x'}, 257u}) send_fixed(out, s);
    out.code(0, 5);
    for (const unsigned s : {unsigned{'y'}, 256u}) send_fixed(out, s);
    cases.push_back(walked("a fixed-code block", out, 0));
  }
  for (const unsigned bad : {286u, 287u}) {
    BitWriter out;
    out.bits(1, 1);
    out.bits(1, 2);
    send_fixed(out, bad);
    out.bits(0, 16);
    cases.push_back(refused("a fixed-code length symbol without a meaning", out));
  }
  {
    BitWriter out;
    out.bits(1, 1);
    out.bits(1, 2);
    send_fixed(out, 257);
    out.code(30, 5);
    out.bits(0, 16);
    cases.push_back(refused("a fixed-code distance symbol without a meaning", out));
  }
  for (const bool with_data : {false, true}) {
    BitWriter out;
    out.bits(0, 1);
    out.bits(1, 2);
    send_fixed(out, 'z');
    send_fixed(out, 256);
    const std::size_t header = out.size();
    out.bits(1, 1);
    out.bits(0, 2);
    out.align();
    const std::string data = with_data ? "hello" : "";
    out.bits(static_cast<std::uint32_t>(data.size()), 16);
    out.bits(static_cast<std::uint32_t>(data.size()) ^ 0xFFFF, 16);
    for (const char c : data) out.bits(static_cast<unsigned char>(c), 8);
    cases.push_back(walked(with_data ? "a stored block at the end" : "an empty stored block at the end", out, header));
  }
  {
    BitWriter out;
    out.bits(1, 1);
    out.bits(0, 2);
    out.align();
    out.bits(10, 16);
    out.bits(10 ^ 0xFFFF, 16);
    out.bits(0, 9 * 8);
    cases.push_back(refused("a stored block longer than the stream", out));
  }
  return cases;
}

TEST(DeflateBlocks, HandMadeStreamsWalkOrAreRefused) {
  for (const HandMadeCase& c : hand_made_cases()) {
    EXPECT_EQ(describe(find_final_block(c.stream)), describe(c.expected)) << c.name;
    EXPECT_EQ(describe(test::reference_final_block(c.stream)), describe(c.expected)) << c.name;
    // Any stream cut short, even by a bit of the final block, has no final
    // block: the zeros read past its end must not complete it.
    if (!c.expected) continue;
    for (std::size_t size = 0; size < c.stream.size(); ++size) {
      EXPECT_FALSE(find_final_block(c.stream.substr(0, size))) << c.name << ", cut to " << size << " bytes";
    }
  }
}

/// Bytes whose symbols follow a steep distribution, so that the compressor
/// gives the rare ones codes as long as it may.
std::string skewed_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::geometric_distribution<int> symbol(0.45);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(std::min(symbol(random), 255));
  return bytes;
}

std::string libdeflate_raw(const std::string& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

/// zlib's raw stream in a given strategy, flushed as asked every `every`
/// bytes (empty stored or fixed-code blocks between the others).
std::string zlib_raw(const std::string& data, int strategy, int flush, std::size_t every) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  std::string out(compressBound(static_cast<uLong>(data.size())) + 64 * (data.size() / every + 2), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t at = 0; at < data.size() || at == 0; at += every) {
    const std::size_t size = std::min(every, data.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(size);
    deflate(&z, at + size >= data.size() ? Z_FINISH : flush);
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

TEST(DeflateBlocks, SameAnswersAsAPlainWalkerOnCompressedAndDamagedStreams) {
  std::vector<std::string> streams;
  const std::vector<std::string> inputs = {
      "", "a", sheet_like_xml(2500, 11), random_bytes(40000, 12), skewed_bytes(60000, 13), skewed_bytes(300, 14),
      std::string(70000, 'q') + sheet_like_xml(200, 15) + random_bytes(3000, 16)};
  for (const std::string& input : inputs) {
    for (const int level : {0, 1, 4, 6, 9, 12}) streams.push_back(libdeflate_raw(input, level));
    for (const int strategy : {Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
      streams.push_back(zlib_raw(input, strategy, Z_NO_FLUSH, 1 << 20));
    }
    for (const int flush : {Z_SYNC_FLUSH, Z_PARTIAL_FLUSH}) {
      streams.push_back(zlib_raw(input, Z_DEFAULT_STRATEGY, flush, 997));
    }
  }
  std::mt19937 random(17);
  for (const std::string& stream : streams) {
    const auto whole = find_final_block(stream);
    ASSERT_TRUE(whole) << stream.size();
    EXPECT_EQ((whole->end_bit + 7) / 8, stream.size());
    EXPECT_EQ(describe(whole), describe(test::reference_final_block(stream)));
    if (stream.empty()) continue;
    // Damaged copies: a few bits flipped, or cut at any point.
    for (int k = 0; k < 40; ++k) {
      std::string damaged = stream;
      for (int flip = 0; flip <= k % 3; ++flip) {
        const std::size_t bit = random() % (stream.size() * 8);
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
      }
      if (k % 4 == 0) damaged.resize(random() % damaged.size());
      EXPECT_EQ(describe(find_final_block(damaged)), describe(test::reference_final_block(damaged)))
          << "stream of " << stream.size() << " bytes, damage " << k;
    }
  }
}

}  // namespace
}  // namespace velk
