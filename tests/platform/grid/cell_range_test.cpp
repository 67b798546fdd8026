// CellRange building and the cell-text rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "platform/grid/cell_range.hpp"
#include "platform/grid/cell_text.hpp"
#include "support/bounded_run.hpp"
#include "support/range_text.hpp"

namespace velk {
namespace {

TEST(CellText, EveryKindAndTheFloatLayout) {
  auto number = [](double v) { return CellValue{CellKind::Float, {}, 0, v, false}; };
  struct Case {
    CellValue cell;
    std::string expected;
  };
  const Case cases[] = {
      {CellValue{}, ""},
      {CellValue{CellKind::Text, " 標本 ", 0, 0, false}, " 標本 "},
      {CellValue{CellKind::Integer, {}, -42, 0, false}, "-42"},
      {CellValue{CellKind::Boolean, {}, 0, 0, true}, "true"},
      {CellValue{CellKind::Boolean, {}, 0, 0, false}, "false"},
      {CellValue{CellKind::DateTime, {}, 0, 45292, false}, "45292"},
      {CellValue{CellKind::DateTime, {}, 0, 45292.5, false}, "45292.5"},
      {CellValue{CellKind::DateText, "2024-01-01T00:00:00", 0, 0, false}, "2024-01-01T00:00:00"},
      {CellValue{CellKind::Error, "#DIV/0!", 0, 0, false}, "#DIV/0!"},
      {number(12.0), "12"},
      {number(2.50), "2.5"},
      {number(0.1), "0.1"},
      {number(1e21), "1000000000000000000000"},
      {number(1.5e-7), "0.00000015"},
      {number(-1234.5678), "-1234.5678"},
      {number(123456789012345678.0), "123456789012345680"},
      {number(5e-324), "0." + std::string(323, '0') + "5"},
      {number(-0.0), "-0"},
      {number(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {number(-std::numeric_limits<double>::infinity()), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.expected);
  // Every layout reads back as the same double.
  for (double v : {0.1 + 0.2, 1.0 / 3, 6.02214076e23, 1e-300, 9007199254740993.0})
    EXPECT_EQ(std::stod(float_text(v)), v) << float_text(v);
}

TEST(CellRange, BoundingBoxOfTheCellsGiven) {
  CellRangeBuilder builder;
  builder.add_text(2, 3, "head");   // D3
  builder.add_integer(2, 5, 7);     // F3, a gap at E3
  builder.add_float(4, 2, 1.5);     // C5; row 4 stays empty
  builder.add_boolean(4, 2, true);  // the same cell again: the later wins
  const CellRange range = builder.finish();
  ASSERT_EQ(range.height(), 3u);
  ASSERT_EQ(range.width(), 4u);  // C..F
  EXPECT_EQ(range.get(0, 1).text, "head");
  EXPECT_EQ(range.get(0, 2).kind, CellKind::Empty);
  EXPECT_EQ(range.get(0, 3).integer, 7);
  EXPECT_EQ(range.get(1, 0).kind, CellKind::Empty);
  EXPECT_EQ(range.get(2, 0).kind, CellKind::Boolean);
  EXPECT_EQ(range.get(3, 0).kind, CellKind::Empty);   // below the range
  EXPECT_EQ(range.get(0, 99).kind, CellKind::Empty);  // right of it
  EXPECT_TRUE(CellRangeBuilder().finish().empty());
}

TEST(CellRange, FarApartRowsAndCellsCostOnlyTheirCells) {
  CellRangeBuilder builder;
  builder.set_cell_limit(100);
  builder.add_text(1048575, 16383, "corner");
  builder.add_text(0, 0, "origin");  // an earlier row given later
  builder.add_text(0, 16000, "far");
  const CellRange range = builder.finish();
  EXPECT_FALSE(builder.too_large());
  ASSERT_EQ(range.height(), 1048576u);
  ASSERT_EQ(range.width(), 16384u);
  EXPECT_EQ(range.get(0, 0).text, "origin");
  EXPECT_EQ(range.get(0, 16000).text, "far");
  EXPECT_EQ(range.get(0, 15999).kind, CellKind::Empty);
  EXPECT_EQ(range.get(1048575, 16383).text, "corner");
}

TEST(CellRange, CellLimitStopsTheBuild) {
  CellRangeBuilder builder;
  builder.set_cell_limit(5);
  for (std::uint32_t r = 0; r < 3; ++r)
    for (std::uint32_t c = 0; c < 3; ++c) builder.add_integer(r, c, 1);
  const CellRange range = builder.finish();
  EXPECT_TRUE(builder.too_large());
  EXPECT_TRUE(range.empty());
}

TEST(CellRange, ARowGivenTheSameColumnsOverAndOverKeepsOneCellEach) {
  // Twenty million cells into three columns of one row (a hostile sheet
  // whose cells all say r="A", r="B", r="C") cost three cells, not twenty
  // million pending ones; the last value of each column wins.
  const std::string outcome = test::run_bounded({64u << 20, 20}, [] {
    CellRangeBuilder builder;
    const std::uint32_t count = 20'000'000;
    for (std::uint32_t i = 0; i < count; ++i) builder.add_integer(0, i % 3, i);
    builder.add_text(1, 0, "next row");
    const CellRange range = builder.finish();
    return cell_text(range.get(0, 0)) + " " + cell_text(range.get(0, 1)) + " " + cell_text(range.get(0, 2)) +
           " | " + std::string(range.get(1, 0).text) + " | " + std::to_string(range.width());
  });
  EXPECT_EQ(outcome, "19999998 19999999 19999997 | next row | 3");
}

using test::range_text;

TEST(CellRange, BuildersJoinedInOrderBuildWhatOneBuilderGivenEveryCellBuilds) {
  // Cells as a sheet in pieces gives them: runs of one row cut anywhere
  // (so the row pending at a cut goes on in the next builder), rows out of
  // order and given twice, far-apart and repeated columns, texts in each
  // builder's own arena and shared ones. Every way of cutting them, at any
  // cell limit, must give one builder's range and limit.
  auto shared = std::make_shared<SharedTexts>();
  for (const char* text : {"s0", "s1", "s2"}) shared->refs.push_back(shared->arena.add(text));
  struct Cell {
    std::uint32_t row, col;
    int what;
  };
  std::mt19937 random(7);
  std::vector<Cell> cells;
  for (int run = 0; run < 60; ++run) {
    const std::uint32_t row = random() % 4 == 0 ? random() % 12 : static_cast<std::uint32_t>(run);
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t col = random() % 5 == 0 ? 40 + random() % 200 : random() % 8;
      cells.push_back({row, col, static_cast<int>(random() % 4)});
    }
  }
  auto give = [&](CellRangeBuilder& builder, std::size_t i) {
    const Cell& cell = cells[i];
    switch (cell.what) {
      case 0: builder.add_integer(cell.row, cell.col, static_cast<std::int64_t>(i)); break;
      case 1: builder.add_text(cell.row, cell.col, "t" + std::to_string(i)); break;
      case 2: builder.add_shared(cell.row, cell.col, static_cast<std::uint32_t>(i % 3)); break;
      default: builder.add_float(cell.row, cell.col, static_cast<double>(i) + 0.5); break;
    }
  };
  std::vector<std::uint64_t> limits = {std::uint64_t{1} << 31};
  for (std::uint64_t limit = 1; limit < 400; limit += 9) limits.push_back(limit);
  for (const std::uint64_t limit : limits) {
    for (const std::size_t every : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{40}}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", pieces of " + std::to_string(every));
      CellRangeBuilder one(shared);
      CellRangeBuilder joined(shared);
      one.set_cell_limit(limit);
      joined.set_cell_limit(limit);
      for (std::size_t begin = 0; begin < cells.size(); begin += every) {
        CellRangeBuilder piece(shared);
        for (std::size_t i = begin; i < std::min(cells.size(), begin + every); ++i) {
          give(one, i);
          give(piece, i);
        }
        // The limit is passed after the same cells.
        EXPECT_EQ(joined.append(std::move(piece)), !one.too_large()) << "cell " << begin;
      }
      EXPECT_EQ(range_text(joined.finish()), range_text(one.finish()));
      EXPECT_EQ(joined.too_large(), one.too_large());
    }
  }
}

// The cells with a value as for_each_value_in_row visits them row by row
// (and a row past the range), and as get() gives them over the whole range,
// in the same form.
std::string visited_text(const CellRange& range) {
  std::string text;
  for (std::size_t r = 0; r <= range.height(); ++r)
    range.for_each_value_in_row(r, [&](std::size_t c, const CellValue& cell) {
      text += " " + std::to_string(r) + "," + std::to_string(c) + "=" + std::to_string(static_cast<int>(cell.kind)) +
              ":" + cell_text(cell);
    });
  return text;
}
std::string got_text(const CellRange& range) {
  std::string text;
  for (std::size_t r = 0; r < range.height(); ++r)
    for (std::size_t c = 0; c < range.width(); ++c) {
      const CellValue cell = range.get(r, c);
      if (cell.kind != CellKind::Empty)
        text += " " + std::to_string(r) + "," + std::to_string(c) + "=" + std::to_string(static_cast<int>(cell.kind)) +
                ":" + cell_text(cell);
    }
  return text;
}

TEST(CellRange, EveryValueIsVisitedAsGetGivesIt) {
  // Dense rows with gaps, a sparse row, rows given out of order and twice,
  // shared and own texts, cells outside a fixed extent or span, a range
  // joined from pieces: each visited once, in order, with get()'s value.
  auto shared = std::make_shared<SharedTexts>();
  for (const char* text : {"s0", "s1"}) shared->refs.push_back(shared->arena.add(text));
  const auto fill = [&](CellRangeBuilder& builder) {
    builder.add_text(2, 3, "head");
    builder.add_integer(2, 5, 7);  // a gap at column 4
    builder.add_shared(3, 1, 1);
    builder.add_float(3, 900, 1.5);  // far right: a sparse row
    builder.add_boolean(1, 2, true);  // an earlier row given later
    builder.add_text(2, 4, "");       // an empty text is a value
    builder.add_date_time(2, 3, 45292);  // D3 again: the later wins
  };
  std::vector<std::pair<std::string, CellRange>> ranges;
  {
    CellRangeBuilder builder(shared);
    fill(builder);
    ranges.emplace_back("bounding box", builder.finish());
  }
  {
    CellRangeBuilder builder(shared);
    fill(builder);
    ranges.emplace_back("fixed extent cutting cells off", builder.finish_with_extent(3, 4));
  }
  {
    CellRangeBuilder builder(shared);
    fill(builder);
    ranges.emplace_back("span from column C", builder.finish_spanning(2, 900));
  }
  {
    CellRangeBuilder joined(shared);
    for (int part = 0; part < 2; ++part) {
      CellRangeBuilder piece(shared);
      if (part == 0) {
        piece.add_text(2, 3, "head");
        piece.add_integer(2, 5, 7);
      } else {
        piece.add_shared(3, 1, 1);
        piece.add_float(3, 900, 1.5);
        piece.add_boolean(1, 2, true);
        piece.add_text(2, 4, "");
        piece.add_date_time(2, 3, 45292);
      }
      ASSERT_TRUE(joined.append(std::move(piece)));
    }
    ranges.emplace_back("joined from pieces", joined.finish());
  }
  for (const auto& [name, range] : ranges) {
    EXPECT_FALSE(got_text(range).empty()) << name;
    EXPECT_EQ(visited_text(range), got_text(range)) << name;
  }
  EXPECT_EQ(visited_text(ranges[0].second), " 0,1=4:true 1,2=5:45292 1,3=1: 1,4=2:7 2,0=1:s1 2,899=3:1.5");
  EXPECT_EQ(visited_text(CellRangeBuilder().finish()), "");

  // Corners of the sheet: their rows visited at the cost of their cells.
  const std::string far = test::run_bounded({64u << 20, 5}, [] {
    CellRangeBuilder builder;
    builder.add_text(1048575, 16383, "corner");
    builder.add_text(0, 0, "origin");
    return visited_text(builder.finish());
  });
  EXPECT_EQ(far, " 0,0=1:origin 1048575,16383=1:corner");
}

TEST(CellRange, ColumnsEndAtXfd) {
  CellRangeBuilder builder;
  builder.add_integer(0, CellRangeBuilder::kMaxColumns - 1, 1);
  EXPECT_FALSE(builder.too_large());
  builder.add_integer(0, CellRangeBuilder::kMaxColumns, 2);
  EXPECT_TRUE(builder.too_large());
  EXPECT_TRUE(builder.finish().empty());
}

TEST(CellRange, FixedExtentKeepsEmptyEdgesAndLongTexts) {
  const std::string long_text(5u << 20, 'x');  // longer than an arena chunk
  CellRangeBuilder builder;
  builder.add_text(1, 0, long_text);
  builder.add_text(1, 1, "");
  const CellRange range = builder.finish_with_extent(3, 4);
  EXPECT_EQ(range.height(), 3u);
  EXPECT_EQ(range.width(), 4u);
  EXPECT_EQ(range.get(1, 0).text, long_text);
  EXPECT_EQ(range.get(1, 1).kind, CellKind::Text);
  EXPECT_EQ(range.get(2, 3).kind, CellKind::Empty);
  const CellRange copy = range;  // copies own their texts
  EXPECT_EQ(copy.get(1, 0).text.size(), long_text.size());
}

}  // namespace
}  // namespace velk
