// Reading the input of a conversion: a CSV file or the first sheet of an
// xlsx workbook, into one cell range.
#pragma once

#include <string>

#include "common/result.hpp"
#include "platform/input/input_readers.hpp"  // is_csv_path
#include "platform/grid/cell_range.hpp"

namespace velk {

/// Reads the input. A CSV file goes through the CSV reader (its texts
/// unchanged); any other file is opened as an xlsx workbook, whatever its
/// name ends in, and its first sheet is read. Errors: the CSV reader's
/// texts, "Failed to open Excel file: {}", "No sheets found in workbook",
/// "Failed to read worksheet: {}". A large sheet is read on up to
/// `threads` threads (xlsx_reader.hpp, XlsxParallelRead).
Result<CellRange> read_conversion_input(const std::string& path, unsigned threads);

/// Drops the input once the rows are built from it, and for a large input
/// hands the memory its cells took back to the system at once. Left to the
/// allocator, much of it would stay with the process to the end: the steps
/// after it allocate on other threads, which seldom reuse what the reading
/// thread freed.
void drop_conversion_input(CellRange& range);

}  // namespace velk
