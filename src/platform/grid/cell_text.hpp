// The texts of cells: a cell as the text it is read as, the text a user sees
// in it once the workbook's "_xHHHH_" escapes are decoded, and the layout of
// numbers as text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/grid/cell_range.hpp"

namespace velk {

/// The cell text used wherever a workbook cell is read as text: empty → "",
/// text unchanged (a sheet's texts as stored, escapes and all), integers in decimal, floats in shortest round-trip form
/// without exponent (12.0 → "12"), booleans "true"/"false", date-times as
/// their serial number written like a float, error cells as their literal.
std::string cell_text(const CellValue& cell);

/// The text a user sees in the cell at (row, col) where no cleaning step
/// follows that decodes the spreadsheet's escapes (header rows, the dataset
/// workbook, the red-list workbooks): cell_text, with the "_xHHHH_" escapes
/// of a sheet's texts decoded once ("_x000D_" gives CR, "_x005F_x0041_" gives
/// "_x0041_").
std::string shown_cell_text(const CellRange& range, std::size_t row, std::size_t col);

/// Decodes the "_xHHHH_" escapes by which a workbook stores characters that
/// XML cannot hold (control characters, mostly "_x000D_" for CR), left to
/// right without reading a decoded character again; an escaped surrogate
/// pair gives its character, a lone surrogate U+FFFD.
void decode_ooxml_escapes(std::string& text);

/// The shortest decimal text that reads back as `value`, laid out without
/// exponent and without a decimal point for a whole value (1e21 → "1" and 21
/// zeros, 1.5e-7 → "0.00000015"); "NaN", "inf" and "-inf" for the others.
std::string float_text(double value);

}  // namespace velk
