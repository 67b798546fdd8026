// The first sheet of a workbook, as the readers of a conversion's input, of
// the input's header row and of the dataset workbook take it: the workbook
// opened, one without sheets refused, and its first sheet read whole or only
// its first row. Their error texts differ, so each reader gives its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/grid/cell_range.hpp"
#include "platform/xlsx/reader/xlsx_options.hpp"

namespace velk {

/// The errors of reading a first sheet, in the caller's words.
struct FirstSheetTexts {
  /// Put before the reader's text when the workbook does not open.
  std::string_view open_failed;
  /// The whole error of a workbook that holds no sheet.
  std::string_view no_sheets;
  /// Put before the reader's text when the sheet does not read.
  std::string_view read_failed;
};

/// How much of the first sheet is read.
enum class FirstSheetPart {
  Whole,     ///< every row (XlsxWorkbook::read_sheet)
  FirstRow,  ///< its first row only (XlsxWorkbook::read_first_row)
};

struct FirstSheetRead {
  FirstSheetTexts texts;
  FirstSheetPart part = FirstSheetPart::Whole;
  XlsxParallelRead parallel = {};
};

/// The first sheet (workbook order) of the workbook file at `path`.
Result<CellRange> read_first_sheet_of_file(const std::filesystem::path& path, const FirstSheetRead& read);
/// The first sheet of a workbook held in memory.
Result<CellRange> read_first_sheet_of_bytes(std::string bytes, const FirstSheetRead& read);

}  // namespace velk
