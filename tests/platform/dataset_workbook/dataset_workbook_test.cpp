// The dataset workbook as both its readers see it: columns by header, the
// row of a DatasetNumber, the texts of cells and the acronym's two rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset_workbook/dataset_workbook.hpp"
#include "support/temp_dir.hpp"
#include "support/write_workbook.hpp"

namespace velk {
namespace {

using test::FixtureCell;

// Writes rows into a Datasets sheet starting at column first_col, plus an Other sheet that also
// has a DatasetNumber header; the empty case below shows that only Datasets is searched. The
// workbook is read from the file's bytes before the temp dir is removed.
DatasetWorkbook read_rows(const test::FixtureRows& rows, std::uint16_t first_col = 0) {
  test::TempDir dir;
  const auto path = dir / "datasets.xlsx";
  EXPECT_TRUE(test::write_workbook(path, {{"Datasets", rows, 0, first_col}, {"Other", {{"DatasetNumber"}}}}));
  auto workbook = DatasetWorkbook::read(test::read_file(path));
  EXPECT_TRUE(workbook.ok()) << workbook.error();
  return std::move(workbook).value();
}

TEST(DatasetWorkbook, ColumnsByHeaderTheRightmostOfEqualOnes) {
  // The range begins at column C; a number heads a column as its text does.
  const DatasetWorkbook workbook =
      read_rows({{"DatasetID", "DatasetNumber", 7, "DatasetID", "Line_x000D_Break"}, {"left", "1", "", "right"}}, 2);
  // DatasetID heads columns 0 and 3 and the rightmost wins, so headers_by_column lists 1 to 4 and
  // leaves out 0.
  EXPECT_EQ(workbook.column("DatasetID"), 3u);
  EXPECT_EQ(workbook.column("7"), 2u);
  // The header's _x000D_ escape reads as a carriage return.
  EXPECT_EQ(workbook.column("Line\rBreak"), 4u);
  EXPECT_EQ(workbook.column("Title"), std::nullopt);
  EXPECT_EQ(workbook.required_column("DatasetNumber").value(), 1u);
  EXPECT_EQ(workbook.required_column("Title(Japanese)").error(), "Title(Japanese) column not found");
  const std::vector<std::pair<std::size_t, std::string>> by_column = {
      {1, "DatasetNumber"}, {2, "7"}, {3, "DatasetID"}, {4, "Line\rBreak"}};
  EXPECT_EQ(workbook.headers_by_column(), by_column);
  // Row indexes include the header row, so row 1 is the first data row.
  EXPECT_EQ(workbook.text(1, *workbook.column("DatasetID")), "right");

  const DatasetWorkbook empty = read_rows({});
  EXPECT_EQ(empty.height(), 0u);
  EXPECT_TRUE(empty.headers_by_column().empty());
  EXPECT_EQ(empty.required_column("DatasetNumber").error(), "DatasetNumber column not found");
}

TEST(DatasetWorkbook, TheRowOfADatasetNumberIsTheFirstWhoseTextEqualsIt) {
  const DatasetWorkbook workbook = read_rows({{"DatasetNumber", "DatasetID"},
                                              {12.0, "twelve"},
                                              {" 13", "spaced"},
                                              {"12", "second twelve"},
                                              {12.5, "a half"},
                                              {FixtureCell(), "no number"}});
  // The height counts the header row along with the five data rows.
  ASSERT_EQ(workbook.height(), 6u);
  struct Case {
    const char* number;
    std::optional<std::size_t> row;
  };
  // Matching is on exact text: 12.0 and "12" both read as "12", and the first of them, row 1,
  // wins; " 13" matches but "13" does not; an empty cell matches "".
  const Case cases[] = {{"12", 1}, {"12.5", 4}, {" 13", 2}, {"13", std::nullopt},
                        {"", 5},   {"DatasetNumber", std::nullopt}};  // the header row holds no dataset
  for (const Case& c : cases) EXPECT_EQ(workbook.dataset_row(0, c.number), c.row) << '"' << c.number << '"';
}

TEST(DatasetWorkbook, TheAcronymAfterItsFirstHyphenUnderEitherRule) {
  struct Case {
    const char* acronym;
    std::optional<std::string> no_value;
    std::string empty_text;
  };
  // The text after the first hyphen is kept. The two rules differ only when there is no hyphen:
  // NoValue gives no value, EmptyText gives an empty text.
  const Case cases[] = {{"AB-CD-01", "CD-01", "CD-01"}, {"AB-", "", ""}, {"-X", "X", "X"},
                        {"ABCD", std::nullopt, ""},     {"", std::nullopt, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(acronym_after_hyphen(c.acronym, AcronymWithoutHyphen::NoValue), c.no_value) << c.acronym;
    EXPECT_EQ(acronym_after_hyphen(c.acronym, AcronymWithoutHyphen::EmptyText), c.empty_text) << c.acronym;
  }
}

}  // namespace
}  // namespace velk
