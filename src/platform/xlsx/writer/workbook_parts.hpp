// WorkbookParts: every part of a one-sheet workbook except the sheet's rows,
// made by the xlsx writer library (libxlsxwriter): content types,
// relationships, document properties, theme, styles, and the workbook with
// the autofilter's defined name; and the sheet part's XML before and after
// its rows (dimension, views, column widths; autofilter, margins).
//
// The library writes a package of its own into a scratch file, which is read
// back and removed. It is the part of the writing that does not grow with
// the rows; the rows themselves are formatted elsewhere (sheet_xml.hpp) and
// spliced in between the head and the tail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "platform/xlsx/writer/sheet_xml.hpp"

namespace velk {

/// A cell format: a solid fill, a font colour, bold, wrapped text.
struct CellFormat {
  std::optional<std::uint32_t> fill;         ///< RGB, e.g. 0xADD8E6
  std::optional<std::uint32_t> font_colour;  ///< RGB
  bool bold = false;
  bool wrap = false;
};

/// The parts made, in the library's package order.
struct MadeParts {
  std::vector<std::pair<std::string, std::string>> parts;  ///< name, bytes; the sheet part not among them
  std::string sheet_part;  ///< the sheet part's name
  std::string sheet_head;  ///< its XML up to and including "<sheetData>"
  std::string sheet_tail;  ///< its XML from "</sheetData>" on
};

class WorkbookParts {
 public:
  /// A workbook with one sheet under the library's default name. The scratch
  /// file is made at `scratch_path` by make() and removed again; make()
  /// fails, touching nothing, when a file of that name exists already.
  static Result<std::unique_ptr<WorkbookParts>> create(std::filesystem::path scratch_path);
  ~WorkbookParts();
  WorkbookParts(const WorkbookParts&) = delete;
  WorkbookParts& operator=(const WorkbookParts&) = delete;

  /// Adds a format; its style id is what cells written with it carry.
  StyleId add_format(const CellFormat& format);

  /// Sets the width of one column, in characters.
  void set_column_width(std::size_t column, double width);

  /// Sets the autofilter over a range (zero-based, inclusive); the range
  /// becomes the sheet's dimension too. Error: the library's text.
  Result<void> set_autofilter(std::size_t first_row, std::size_t first_column, std::size_t last_row,
                              std::size_t last_column);

  /// Makes the parts. Only once. Error: the library's text.
  Result<MadeParts> make();

 private:
  WorkbookParts() = default;
  struct Library;
  std::filesystem::path scratch_path_;
  std::unique_ptr<Library> library_;
};

}  // namespace velk
