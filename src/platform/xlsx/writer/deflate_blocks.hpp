// Block boundaries of a raw deflate stream, found by walking its blocks
// without producing output.
//
// Joining independently compressed pieces into one stream needs the bit
// where each piece's last block begins (its "final block" flag is cleared
// there) and the bit where that block ends. The compressor we use does not
// report either, so we read them back from its output.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velk {

/// Where the final block of a deflate stream lies, in bits from the start
/// of the stream (bit 0 is the lowest bit of the first byte).
struct FinalBlock {
  std::size_t header_bit = 0;  ///< its first header bit, the "final" flag
  std::size_t end_bit = 0;     ///< the first bit after its end-of-block code or data
};

/// The final block of the raw deflate stream `stream`, or nothing when the
/// stream is malformed or ends before a final block.
std::optional<FinalBlock> find_final_block(std::string_view stream);

}  // namespace velk
