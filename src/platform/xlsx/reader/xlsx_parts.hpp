// The pieces of an open workbook, shared by the reader's source files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/xlsx/reader/number_formats.hpp"
#include "platform/grid/text_arena.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "platform/zip/zip_archive.hpp"

namespace velk {

struct SheetEntry {
  std::string name;
  std::string part;  // zip entry name of the sheet's XML, empty when unknown
};

struct XlsxWorkbook::Parts {
  ZipArchive zip;
  XlsxLimits limits;
  XlsxParallelRead parallel;
  PiecesRead pieces_read;
  std::vector<SheetEntry> sheets;
  std::vector<std::string> names;
  std::string shared_strings_part;       // empty when the workbook has none
  std::vector<TimeFormat> time_formats;  // per cell style (xf index): what it shows of a number
  bool date1904 = false;
  std::shared_ptr<const SharedTexts> shared;  // parsed on first use
};

}  // namespace velk
