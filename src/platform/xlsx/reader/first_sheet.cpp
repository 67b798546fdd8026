/*
 * Opens a workbook from a file or from bytes with default limits, then reads its first sheet whole
 * or only its first row; each failure returns the caller's text, prefixed to the reader's error
 * where one exists.
 */
#include "platform/xlsx/reader/first_sheet.hpp"

#include <cstddef>
#include <utility>

#include "platform/xlsx/reader/xlsx_reader.hpp"

namespace velk {
namespace {

Result<CellRange> first_sheet(Result<XlsxWorkbook> workbook, const FirstSheetRead& read) {
  if (!workbook) return fail(std::string(read.texts.open_failed) + workbook.error());
  if (workbook->sheet_names().empty()) return fail(std::string(read.texts.no_sheets));
  // Index 0 exists because a workbook without sheets was refused above.
  auto range = read.part == FirstSheetPart::FirstRow ? workbook->read_first_row(std::size_t{0})
                                                     : workbook->read_sheet(std::size_t{0});
  if (!range) return fail(std::string(read.texts.read_failed) + range.error());
  return std::move(range).value();
}

}  // namespace

Result<CellRange> read_first_sheet_of_file(const std::filesystem::path& path, const FirstSheetRead& read) {
  return first_sheet(XlsxWorkbook::open(path, XlsxLimits{}, read.parallel), read);
}

Result<CellRange> read_first_sheet_of_bytes(std::string bytes, const FirstSheetRead& read) {
  return first_sheet(XlsxWorkbook::open_bytes(std::move(bytes), XlsxLimits{}, read.parallel), read);
}

}  // namespace velk
