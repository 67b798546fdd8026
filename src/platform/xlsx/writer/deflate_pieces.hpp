// One deflate stream made of pieces compressed independently, on as many
// threads as there are pieces in flight.
//
// Each piece is a raw deflate stream of its own whose final-block flag is
// cleared and which ends with an empty stored block, so that it stops on a
// byte boundary like a zlib sync flush. Pieces concatenated in order and
// followed by `kDeflateStreamEnd` form one valid deflate stream of their
// data concatenated. Each piece carries the CRC-32 and size of its data;
// `combine_crc32` joins them in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct libdeflate_compressor;

namespace velk {

/// A piece of a deflate stream and what the zip container needs of its data.
struct DeflatedPiece {
  std::string bytes;             ///< compressed, non-final, byte-aligned
  std::uint32_t crc32 = 0;       ///< of the uncompressed data
  std::uint64_t data_size = 0;   ///< uncompressed bytes
};

/// The bytes that end a stream of pieces: an empty final block.
inline constexpr std::string_view kDeflateStreamEnd{"\x03\x00", 2};

/// Compresses pieces; one per thread (it keeps the compressor's state).
class PieceDeflater {
 public:
  /// `level` as libdeflate counts it (1 fastest .. 12 smallest).
  explicit PieceDeflater(int level);
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  /// Compresses `data` into `piece`, which gets a buffer of its own size.
  void deflate(std::string_view data, DeflatedPiece& piece);

 private:
  libdeflate_compressor* compressor_;
  std::string scratch_;  // the compressor's output, reused
};

/// The CRC-32 of data `a` followed by data `b`, from their own CRC-32s and
/// the size of `b`.
std::uint32_t combine_crc32(std::uint32_t a, std::uint32_t b, std::uint64_t b_size);

}  // namespace velk
