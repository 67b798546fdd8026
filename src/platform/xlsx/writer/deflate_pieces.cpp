#include "platform/xlsx/writer/deflate_pieces.hpp"

#include <stdexcept>

#include <libdeflate.h>
#include <zlib.h>

#include "platform/xlsx/writer/deflate_blocks.hpp"

namespace velk {

PieceDeflater::PieceDeflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
  if (!compressor_) throw std::bad_alloc();
}

PieceDeflater::~PieceDeflater() { libdeflate_free_compressor(compressor_); }

void PieceDeflater::deflate(std::string_view data, DeflatedPiece& piece) {
  piece.crc32 = libdeflate_crc32(0, data.data(), data.size());
  piece.data_size = data.size();
  // The compressor needs room for its worst case; the piece keeps only
  // what it used, plus the stored block that ends it.
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor_, data.size());
  if (scratch_.size() < bound) scratch_.resize(bound);
  const std::size_t size = libdeflate_deflate_compress(compressor_, data.data(), data.size(), scratch_.data(), bound);
  if (size == 0) throw std::logic_error("deflate output beyond its bound");

  // The compressor ends its output with a final block padded to a byte;
  // clear the flag and close the piece with an empty stored block instead.
  const auto final_block = find_final_block(std::string_view(scratch_.data(), size));
  if (!final_block || (final_block->end_bit + 7) / 8 != size) {
    throw std::logic_error("deflate output that does not walk back");
  }
  scratch_[final_block->header_bit / 8] &= static_cast<char>(~(1u << (final_block->header_bit % 8)));
  // The stored block's three header bits go into the padding when it has
  // room for them, else into one more byte; its length fields follow on the
  // next byte boundary.
  const std::size_t padding = (8 - final_block->end_bit % 8) % 8;
  piece.bytes.clear();
  piece.bytes.reserve(size + 5);
  piece.bytes.append(scratch_.data(), size);
  if (padding < 3) piece.bytes.push_back('\0');
  piece.bytes.append("\x00\x00\xff\xff", 4);
}

std::uint32_t combine_crc32(std::uint32_t a, std::uint32_t b, std::uint64_t b_size) {
  return static_cast<std::uint32_t>(crc32_combine(a, b, static_cast<z_off_t>(b_size)));
}

}  // namespace velk
