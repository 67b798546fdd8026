// The first sheet of a workbook, from a file or from memory: each reader's
// own error texts, and the whole sheet or only its first row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/first_sheet.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/write_workbook.hpp"

namespace velk {
namespace {

// Reads a fixture's bytes from the xlsx fixtures folder of the source tree. VELK_SOURCE_DIR is a
// string literal joined at compile time with the folder path, and `name` is appended at run time.
std::string fixture(const std::string& name) {
  return test::read_file(VELK_SOURCE_DIR "/tests/fixtures/xlsx/" + name);
}

// The conversion's input and the header row word two of their errors apart.
constexpr FirstSheetTexts kInputTexts{"Failed to open Excel file: ", "No sheets found in workbook",
                                      "Failed to read worksheet: "};
constexpr FirstSheetTexts kHeaderTexts{"Failed to open Excel file: ", "No sheets found in the Excel file",
                                       "Failed to read sheet: "};

// The bad-sheet errors are built from the workbook's own read_sheet error. The test therefore
// checks only that each reader puts its own prefix before that text, not how the XML error itself
// is worded.
TEST(FirstSheet, EachReaderGetsTheErrorsInItsOwnWords) {
  const std::string bad_xml = fixture("hostile_bad_xml.xlsx");
  auto bad_sheet = XlsxWorkbook::open_bytes(bad_xml);
  ASSERT_TRUE(bad_sheet.ok()) << bad_sheet.error();
  const std::string sheet_error = bad_sheet->read_sheet(std::size_t{0}).error();
  ASSERT_FALSE(sheet_error.empty());

  struct Case {
    const char* name;
    std::string bytes;
    FirstSheetTexts texts;
    std::string error;
  };
  // Each case is checked for both parts, Whole and FirstRow, and through both the bytes reader and
  // the file reader. Choosing only the first row must not change any error.
  const Case cases[] = {
      {"not a zip", "not a workbook", kInputTexts,
       "Failed to open Excel file: the file is not an xlsx workbook (not a zip archive)"},
      {"no sheets", fixture("hand_no_sheets.xlsx"), kInputTexts, "No sheets found in workbook"},
      {"no sheets", fixture("hand_no_sheets.xlsx"), kHeaderTexts, "No sheets found in the Excel file"},
      {"bad sheet", bad_xml, kInputTexts, "Failed to read worksheet: " + sheet_error},
      {"bad sheet", bad_xml, kHeaderTexts, "Failed to read sheet: " + sheet_error},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    for (const FirstSheetPart part : {FirstSheetPart::Whole, FirstSheetPart::FirstRow}) {
      const FirstSheetRead read{c.texts, part};
      EXPECT_EQ(read_first_sheet_of_bytes(c.bytes, read).error(), c.error) << c.name;
      // The case's bytes are written to input.xlsx in the one temporary folder, then read back
      // from that path.
      EXPECT_EQ(read_first_sheet_of_file(dir.write("input.xlsx", c.bytes), read).error(), c.error) << c.name;
    }
  }
  // A missing path fails at open, so the system's message follows the open prefix.
  // `{kHeaderTexts}` leaves the part at its default.
  EXPECT_EQ(read_first_sheet_of_file(dir / "missing.xlsx", {kHeaderTexts}).error(),
            "Failed to open Excel file: No such file or directory");
}

TEST(FirstSheet, TheWholeSheetOrItsFirstRowOfTheFirstSheetOnly) {
  test::TempDir dir;
  const auto path = dir / "two_sheets.xlsx";
  // The first sheet has three rows and cells up to column B: "A1" and 2 in row 1, "A2" in row 2,
  // and an empty cell before "B3" in row 3. The second sheet's cell must never appear in the
  // result.
  ASSERT_TRUE(test::write_workbook(path, {{"Later name", {{"A1", 2}, {"A2"}, {test::FixtureCell(), "B3"}}, 0, 1},
                                          {"Another", {{"other sheet"}}}}));
  struct Case {
    FirstSheetPart part;
    std::size_t height;
  };
  // Whole gives all 3 rows and FirstRow gives 1. The width is 2 either way, because row 1 already
  // reaches column B.
  for (const Case& c : {Case{FirstSheetPart::Whole, 3}, Case{FirstSheetPart::FirstRow, 1}}) {
    // The same workbook is read from its path and from its bytes, the latter with threads = 3.
    // Both must give the same extent and texts.
    for (auto range : {read_first_sheet_of_file(path, {kInputTexts, c.part}),
                       read_first_sheet_of_bytes(test::read_file(path), {kInputTexts, c.part, {.threads = 3}})}) {
      ASSERT_TRUE(range.ok()) << range.error();
      EXPECT_EQ(range->height(), c.height);
      EXPECT_EQ(range->width(), 2u);
      EXPECT_EQ(shown_cell_text(*range, 0, 0), "A1");
      EXPECT_EQ(shown_cell_text(*range, 0, 1), "2");
      // Only the whole read has a third row to check.
      if (c.height == 3) EXPECT_EQ(shown_cell_text(*range, 2, 1), "B3");
    }
  }
}

}  // namespace
}  // namespace velk
