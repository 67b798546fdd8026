// The options of a workbook's reading: the bounds that keep a hostile file
// in check and how a large part's reading is shared among threads. Kept
// apart from xlsx_reader.hpp, so that the reader's inner parts (the shared
// strings, the read in pieces) take them without the workbook's header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zip/zip_archive.hpp"

namespace velk {

/// Bounds that keep a hostile file from costing unbounded memory or time.
struct XlsxLimits {
  /// Inflated bytes of a worksheet or the shared strings.
  std::uint64_t max_large_part = std::uint64_t{8} << 30;
  /// Inflated bytes of the small parts (workbook, relationships, styles).
  std::uint64_t max_small_part = std::uint64_t{64} << 20;
  /// Cells stored for one sheet (about nine bytes each).
  std::uint64_t max_cells = std::uint64_t{1} << 30;
  /// Inflated bytes per compressed byte a part may reach once past
  /// `ratio_allowance` bytes (zip bombs inflate about a thousandfold).
  std::uint64_t max_inflate_ratio = 400;
  std::uint64_t ratio_allowance = std::uint64_t{64} << 20;

  InflateLimits large_part() const { return {max_large_part, max_inflate_ratio, ratio_allowance}; }
  InflateLimits small_part() const { return {max_small_part, max_inflate_ratio, ratio_allowance}; }
};

/// How the reading of a large worksheet or shared-string table is shared
/// among threads: the part is inflated on one and parsed in pieces on the
/// others (piece_reader.hpp), which gives exactly what reading it on one
/// thread gives.
struct XlsxParallelRead {
  /// Threads in all (the inflating one among them): 1 reads on one thread.
  /// The conversion passes its worker-thread count.
  unsigned threads = 1;
  /// Parts declared smaller than this are read on one thread.
  std::uint64_t min_part_bytes = std::uint64_t{8} << 20;
  /// Inflated bytes a piece holds at least (tests make it a few bytes, to
  /// cut a small part into many pieces).
  std::size_t piece_bytes = std::size_t{2} << 20;
  /// Whether read_sheet takes rows of the plain shape writers save straight
  /// from the sheet's bytes (plain_row_skim.hpp) instead of through the
  /// tokenizer's events, which gives the same range and the same errors at
  /// far less cost. Off only to compare the two.
  bool plain_rows = true;
};

}  // namespace velk
