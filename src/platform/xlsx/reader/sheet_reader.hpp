// Reading a worksheet part: into a whole cell range, or streamed once for
// its first row and the columns the range would span (the header read).
// Both decide every cell the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/grid/cell_range.hpp"
#include "platform/xlsx/reader/shared_strings.hpp"
#include "platform/xlsx/reader/xlsx_parts.hpp"

namespace velk {

/// Reads the worksheet XML at `part` into a range: a large part in pieces
/// on several threads as `parts.parallel` asks, which gives the same range
/// and the same errors as reading it on one. Answers in `pieces` how many
/// pieces that was, 0 for a read on one thread, and in `plain_rows` how
/// many rows it took straight from the bytes (plain_row_skim.hpp).
Result<CellRange> read_worksheet(const XlsxWorkbook::Parts& parts, const std::string& part, std::size_t& pieces,
                                 std::uint64_t& plain_rows);

/// One cell of a sheet's first row as the first-row scan keeps it; a shared
/// string by its index, resolved by the caller.
struct FirstRowCell {
  std::uint32_t col = 0;
  CellKind kind = CellKind::Empty;
  std::string text;
  bool shared = false;
  std::uint32_t shared_index = 0;
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
};

/// What read_worksheet's range would hold in its first row, and the
/// columns it would span.
struct FirstRowCells {
  std::vector<FirstRowCell> cells;  ///< by column, each column once; empty for an empty sheet
  std::uint32_t first_col = 0;      ///< absolute columns of the whole range
  std::uint32_t last_col = 0;
  /// At least as many cells as read_worksheet would store; when this
  /// passes the cell limit, only read_worksheet tells what the limit does.
  std::uint64_t stored_cells_bound = 0;
};

/// Streams the worksheet XML at `part` once, deciding every cell as
/// read_worksheet does (and failing where it fails) but keeping only the
/// first row's cells: a large part in pieces on several threads as
/// `parts.parallel` asks, each piece scanned on its own and the scans
/// joined in order, which gives the same cells, bound and errors as the
/// scan on one thread. Answers in `pieces` how many pieces that was, 0 for
/// a scan on one thread.
Result<FirstRowCells> scan_first_row(const XlsxWorkbook::Parts& parts, const std::string& part,
                                     const SharedStringFacts& shared, std::size_t& pieces);

}  // namespace velk
