// The pieces of an open workbook, shared by the reader's source files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/xlsx/cell_range.hpp"
#include "platform/xlsx/number_formats.hpp"
#include "platform/xlsx/text_arena.hpp"
#include "platform/xlsx/xlsx_reader.hpp"
#include "platform/xlsx/zip_archive.hpp"

namespace velk {

struct SheetEntry {
  std::string name;
  std::string part;  // zip entry name of the sheet's XML, empty when unknown
};

struct XlsxWorkbook::Parts {
  ZipArchive zip;
  XlsxLimits limits;
  std::vector<SheetEntry> sheets;
  std::vector<std::string> names;
  std::string shared_strings_part;       // empty when the workbook has none
  std::vector<TimeFormat> time_formats;  // per cell style (xf index): what it shows of a number
  bool date1904 = false;
  std::shared_ptr<const SharedTexts> shared;  // parsed on first use
};

/// Reads the shared-string table of `part`.
Result<std::shared_ptr<const SharedTexts>> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                                                const XlsxLimits& limits);

/// Reads the worksheet XML at `part` into a range.
Result<CellRange> read_worksheet(const XlsxWorkbook::Parts& parts, const std::string& part);

/// The text of a rich-text container (a shared string's <si>, an inline
/// string's <is>): its <t> pieces joined, those inside phonetic runs <rPh>
/// left out. Fed the container's inner element events.
struct RichTextCollector {
  std::string text;
  int phonetic_depth = 0;
  bool in_text = false;

  void reset() {
    text.clear();
    phonetic_depth = 0;
    in_text = false;
  }
  void start(std::string_view name) {
    if (name == "rPh") ++phonetic_depth;
    else if (name == "t" && phonetic_depth == 0) in_text = true;
  }
  void end(std::string_view name) {
    if (name == "rPh") --phonetic_depth;
    else if (name == "t") in_text = false;
  }
  void append(std::string_view piece) {
    if (in_text) text.append(piece);
  }
};

}  // namespace velk
