// The pieces of an open workbook, shared by the reader's source files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/xlsx/reader/cell_range.hpp"
#include "platform/xlsx/reader/number_formats.hpp"
#include "platform/xlsx/reader/text_arena.hpp"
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

/// Of a shared-string table, how many strings it holds and the texts of
/// some of them, by index.
struct SharedStringPicks {
  std::size_t count = 0;
  std::map<std::uint32_t, std::string> texts;
  std::vector<bool> empty;  ///< per string: its text is empty
};

/// What the sheet reader needs of the shared strings to decide a cell: how
/// many there are and whether one is empty (an empty one holds no value).
struct SharedStringFacts {
  std::size_t count = 0;
  const SharedTexts* texts = nullptr;        ///< the whole table, when it was read
  const std::vector<bool>* empty = nullptr;  ///< else a flag per string
  bool is_empty(std::uint32_t index) const { return texts ? texts->at(index).empty() : (*empty)[index]; }
};

/// Parses the shared-string table at `part` as read_shared_strings does
/// (failing where it fails; a missing part holds no string), building only
/// the texts of the strings for which `keep` answers true.
Result<SharedStringPicks> pick_shared_strings(const ZipArchive& zip, const std::string& part, const XlsxLimits& limits,
                                              const std::function<bool(std::uint32_t)>& keep);

/// Reads the worksheet XML at `part` into a range.
Result<CellRange> read_worksheet(const XlsxWorkbook::Parts& parts, const std::string& part);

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
/// first row's cells.
Result<FirstRowCells> scan_first_row(const XlsxWorkbook::Parts& parts, const std::string& part,
                                     const SharedStringFacts& shared);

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
