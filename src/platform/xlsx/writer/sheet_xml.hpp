// SheetXml: the XML of worksheet rows, formatted into one reused buffer.
//
// Cells are written row by row, left to right, as a spreadsheet program
// stores them: numbers as numbers, texts as inline strings, blanks only
// where they carry a style. Texts are written as they should read back:
// XML markup characters and control characters are escaped, and every "_"
// that would begin an escape "_xHHHH_" in the output gets escaped itself
// ("_x005F_"): a literal "_x0041_", and also "_x0041" before a character
// that is written as an escape. A reader that decodes the escapes once, left
// to right, gets back exactly the text that was written.
//
// The limits of the format are checked per cell and answered as a
// CellError: rows 0..1,048,575, columns 0..16,383, texts of at most 32,767
// characters (counted on the text itself, before any escaping).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xlsx/cell_reference.hpp"

namespace velk {

/// A cell format of the workbook, as its index in the styles (0: none).
using StyleId = std::uint32_t;

enum class CellError { kNone, kIndexOutOfRange, kTextTooLong };

/// The error's text, as the xlsx writer words it.
std::string_view cell_error_text(CellError error);

inline constexpr std::uint32_t kSheetMaxRow = kSheetRows - 1;
inline constexpr std::uint32_t kSheetMaxColumn = kSheetColumns - 1;
inline constexpr std::size_t kCellMaxCharacters = 32767;

class SheetXml {
 public:
  /// Empties the buffer, keeping its storage.
  void clear() { xml_.clear(); }
  const std::string& xml() const { return xml_; }

  /// Opens sheet row `row` (zero-based); its cells follow, then end_row().
  /// A row beyond the sheet is opened too; its cells fail.
  void begin_row(std::size_t row);
  void end_row() { xml_ += "</row>"; }

  /// Cells of the open row, in ascending column order.
  CellError number(std::size_t column, double value, StyleId style);
  CellError text(std::size_t column, std::string_view text, StyleId style);
  /// A blank cell; without a style nothing is written.
  CellError blank(std::size_t column, StyleId style);

 private:
  static constexpr std::size_t kRowDigits = 12;
  bool in_range(std::size_t column) const { return row_ <= kSheetMaxRow && column <= kSheetMaxColumn; }
  /// The most a cell's start takes: "<c r=\"", its reference, "\"" and
  /// " s=\"" with up to ten digits and "\"".
  static constexpr std::size_t kCellStartSize = 6 + kMaxColumnLetters + kRowDigits + 1 + 4 + 10 + 1;
  /// Writes the start of a cell, "<c r=... s=...", to `out`; past its end.
  char* put_cell_start(char* out, std::size_t column, StyleId style) const;

  std::string xml_;
  std::size_t row_ = 0;
  char row_number_[kRowDigits] = {};  // row_ + 1 in decimal, for the cell references
  std::size_t row_number_size_ = 0;
};

}  // namespace velk
