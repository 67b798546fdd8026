// The per-conversion cell marks: one colour text per cell kept densely per
// coloured column, growing to take any cell, and a cell set of one bit per
// cell.
#include "main/conversion/conversion_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

TEST(CellColours, OneColourPerCellWhereverItIsSet) {
  CellColours colours;  // no room yet: every set below makes its own
  EXPECT_FALSE(colours.get(0, 0));
  colours.set(2, 1, "red");
  colours.set(0, 40, "yellow");   // a wider grid keeps the cells set before
  colours.set(900, 3, "f9a1a7");  // and so does a longer one
  colours.set(2, 1, "blue");      // replaces
  EXPECT_EQ(colours.get(2, 1), "blue");
  EXPECT_EQ(colours.get(0, 40), "yellow");
  EXPECT_EQ(colours.get(900, 3), "f9a1a7");
  EXPECT_FALSE(colours.get(2, 40));
  EXPECT_FALSE(colours.get(5000, 1));  // beyond the grid: no colour
  EXPECT_EQ(colours.size(), 3u);
  // cells hold numbers of the palette's distinct texts
  EXPECT_EQ(colours.palette(), (std::vector<std::string>{"red", "yellow", "f9a1a7", "blue"}));
  EXPECT_EQ(colours.number(2, 1), 4);
  EXPECT_EQ(colours.number(2, 2), CellColours::kNoColour);

  // A column coloured for the first time once the rows have grown has room
  // for all of them, and its other rows have no colour.
  CellColours sized(4, 10);
  sized.set(1, 2, "red");
  sized.set(3000, 2, "yellow");
  sized.set(2999, 7, "blue");
  sized.set(0, 7, "red");
  EXPECT_EQ(sized.get(1, 2), "red");
  EXPECT_EQ(sized.get(3000, 2), "yellow");
  EXPECT_EQ(sized.get(2999, 7), "blue");
  EXPECT_EQ(sized.get(0, 7), "red");
  for (std::size_t row : {0u, 2u, 3u, 4u, 2998u}) EXPECT_FALSE(sized.get(row, 2)) << row;
  for (std::size_t row : {1u, 3000u}) EXPECT_FALSE(sized.get(row, 7)) << row;
  EXPECT_EQ(sized.size(), 4u);
}

TEST(CellColours, MoreDistinctTextsThanTheGridNumbersStayExact) {
  CellColours colours(10, 400);
  for (ColumnIndex c = 0; c < 400; ++c) colours.set(c % 10, c, "colour " + std::to_string(c));
  for (ColumnIndex c = 0; c < 400; ++c) ASSERT_EQ(colours.get(c % 10, c), "colour " + std::to_string(c));
  EXPECT_EQ(colours.number(9, 399), CellColours::kOffPalette);
  colours.set(9, 399, "colour 0");  // an off-palette cell takes a numbered colour again
  EXPECT_EQ(colours.get(9, 399), "colour 0");
  EXPECT_EQ(colours.number(9, 399), 1);
  EXPECT_EQ(colours.size(), 400u);
}

}  // namespace
}  // namespace velk
