// A range as one text, cell by cell (position, kind and text of every cell
// that is not empty, and the extent), so that two reads of a sheet compare
// with one EXPECT_EQ that shows where they differ.
#pragma once

#include <string>

#include "platform/grid/cell_range.hpp"
#include "platform/grid/cell_text.hpp"

namespace velk::test {

inline std::string range_text(const CellRange& range) {
  std::string text = std::to_string(range.height()) + "x" + std::to_string(range.width()) +
                     (range.texts_escaped() ? " escaped" : "") + ":";
  for (std::size_t r = 0; r < range.height(); ++r)
    for (std::size_t c = 0; c < range.width(); ++c) {
      const CellValue cell = range.get(r, c);
      if (cell.kind == CellKind::Empty) continue;
      text += " " + std::to_string(r) + "," + std::to_string(c) + "=" + std::to_string(static_cast<int>(cell.kind)) +
              ":" + cell_text(cell);
    }
  return text;
}

}  // namespace velk::test
