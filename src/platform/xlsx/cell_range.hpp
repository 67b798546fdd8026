// CellRange: a rectangular grid of cell values, as a sheet or a CSV file
// yields it.
//
// The range spans from the first to the last row and from the leftmost to the
// rightmost column that hold a value; positions count from the range's first
// row and column. Cells are stored compactly (all texts in one arena), so a
// range of millions of cells costs little more than its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

enum class CellKind : std::uint8_t {
  Empty,     ///< no value
  Text,      ///< shared string, inline string, formula text result, CSV field
  Integer,   ///< a whole number held as integer
  Float,     ///< any other number
  Boolean,   ///< TRUE / FALSE
  DateTime,  ///< a number whose cell style is a date/time format (serial days)
  DateText,  ///< a date-time held as text (ISO, t="d")
  Duration,  ///< a duration, held as its text
  Error,     ///< an error literal such as "#N/A"
};

/// One cell as read. `text` stays valid while the CellRange it came from lives.
struct CellValue {
  CellKind kind = CellKind::Empty;
  std::string_view text;    ///< Text, DateText, Duration, Error
  std::int64_t integer = 0; ///< Integer
  double number = 0;        ///< Float, DateTime (serial day number)
  bool boolean = false;     ///< Boolean
};

// class CellRange (defined by the reader module):
//   std::size_t height() const;   rows in the range
//   std::size_t width() const;    columns in the range
//   CellValue get(std::size_t row, std::size_t col) const;   Empty outside
// plus a builder used by the xlsx and CSV readers.

/// The cell text used wherever a workbook cell is read as text: empty → "",
/// text unchanged, integers in decimal, floats in shortest round-trip form
/// without exponent (12.0 → "12"), booleans "true"/"false", date-times as
/// their serial number written like a float, error cells as their literal.
std::string cell_text(const CellValue& cell);

}  // namespace velk
