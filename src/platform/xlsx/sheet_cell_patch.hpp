// Replacing the content of chosen cells in a worksheet of a saved package.
//
// A workbook writer that cannot write some cell exactly (a number whose
// shortest text needs 17 digits, a text that its own length check refuses)
// writes a stand-in there and has the cell's true content put in after the
// save. Only the worksheet part is written anew; every other part keeps its
// bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace velk {

/// One cell to set right: its position (0-based) and the XML that replaces
/// everything between the cell's start tag and its "</c>" ("<v>0.1</v>").
struct CellPatch {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::string content;
};

/// Replaces the content of the cells `patches` name in the worksheet part
/// `sheet_part` of the package at `package`, in place. The patches come in
/// the order the cells stand in the sheet (row by row, left to right); each
/// cell must be in the sheet, written as `<c r="A1" ...>...</c>`. Errors: the
/// system's text, or one naming the cell that is missing.
Result<void> patch_sheet_cells(const std::filesystem::path& package, const std::string& sheet_part,
                               const std::vector<CellPatch>& patches);

}  // namespace velk
