// Pieces deflated one by one must join into one deflate stream that an
// independent inflater (zlib) reads back as their data, with the CRC-32 of
// the whole; the block walker must find the final block of whatever the
// compressor makes, and refuse what is not deflate.
#include "platform/xlsx/writer/deflate_pieces.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "platform/xlsx/writer/deflate_blocks.hpp"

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

}  // namespace
}  // namespace velk
