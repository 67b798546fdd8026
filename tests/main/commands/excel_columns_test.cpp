// get_excel_columns: the header row of CSV and xlsx inputs, directly and
// through the command router.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/write_workbook.hpp"
#include "support/zip_package.hpp"
#include "main/commands/excel_columns.hpp"
#include "support/fake_app.hpp"

namespace velk {
namespace {

using Headers = std::vector<std::string>;

// VELK_SOURCE_DIR is joined to the literal at compile time, pointing at the fixtures in the source
// tree.
std::string fixture(const std::string& name) { return VELK_SOURCE_DIR "/tests/fixtures/xlsx/" + name; }

class ExcelColumnsTest : public ::testing::Test {
 protected:
  // On failure it returns an empty list, so the caller's comparison also fails next to the printed
  // error.
  Headers headers(const std::string& path) {
    auto result = get_excel_columns(app, path);
    EXPECT_TRUE(result.ok()) << result.error();
    return result ? *result : Headers{};
  }
  // The mirror of headers: it expects failure and returns an empty string if the call succeeds.
  std::string error(const std::string& path) {
    auto result = get_excel_columns(app, path);
    EXPECT_FALSE(result.ok()) << path;
    return result ? std::string() : result.error();
  }
  test::FakeAppHandle app;
  test::TempDir dir;
};

TEST_F(ExcelColumnsTest, CsvFilesByTheirEndingInAnyCase) {
  for (const char* name : {"in.csv", "IN.CSV", "in.Csv"})
    EXPECT_EQ(headers(dir.write(name, "a,,c\n1,2,3\n").string()), (Headers{"a", "列2", "c"})) << name;
  EXPECT_EQ(error(dir.write("empty.csv", "").string()), "CSV file is empty");
  // The header has one field and the next record two, so parsing fails at record 1; only the
  // prefix of the message is compared.
  EXPECT_EQ(error(dir.write("ragged.CSV", "a\nb,c\n").string()).rfind("Failed to parse CSV row: CSV error: record 1", 0), 0u);
  // Not CSV by name: opened as a workbook.
  EXPECT_EQ(error(dir.write("in.txt", "a,b\n").string()),
            "Failed to open Excel file: the file is not an xlsx workbook (not a zip archive)");
}

// Headers start at the row's first value and placeholders count from there, so the seventh empty
// cell is 列7. Large and tiny numbers are written out in full, and spaces, line breaks and _x0041_
// are kept literally.
TEST_F(ExcelColumnsTest, HeaderTextOfEveryCellKind) {
  // The hand-made sheet's first row lies in C3..T3.
  EXPECT_EQ(headers(fixture("hand_cell_kinds.xlsx")),
            (Headers{"見出し", "標本番号", "12", "2.5", "1000000000000000000000", "true", "列7", "列8", "abc",
                     "列10", "列11", "1234.5", "列13", "  blanks kept ", "line\r\nbreak _x0041_", "列16",
                     "0.00000015", "-7"}));
}

TEST_F(ExcelColumnsTest, FirstSheetOnlyFromItsFirstValue) {
  // Only a .csv ending is treated by name; every other ending, .xls included, is opened as xlsx.
  const auto shifted = dir / "shifted.xls";  // any name is opened as xlsx
  ASSERT_TRUE(test::write_workbook(shifted, {{"S", {{"x", test::FixtureCell(), 1.0, 25, true, test::FixtureCell::date(45292)},
                                                    {"data"}}, 2, 2}}));
  // 1.0 becomes "1". The date-typed cell gets a placeholder, like the empty one.
  EXPECT_EQ(headers(shifted.string()), (Headers{"x", "列2", "1", "25", "true", "列6"}));

  const auto empty_first = dir / "empty_first.xlsx";
  // Only the first sheet is read, so an empty first sheet gives no headers even though a later one
  // has values.
  ASSERT_TRUE(test::write_workbook(empty_first, {{"Empty", {}}, {"Later", {{"ignored"}}}}));
  EXPECT_EQ(headers(empty_first.string()), Headers{});
}

TEST_F(ExcelColumnsTest, WorkbookErrors) {
  // Eight fixed bytes padded with zeros to 512 bytes get the message that covers
  // password-protected and legacy workbooks.
  const std::string old_xls = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
  EXPECT_EQ(error(dir.write("old.xls", old_xls).string()),
            "Failed to open Excel file: the file is a password-protected workbook or a legacy .xls workbook, "
            "not an xlsx workbook (save it as an .xlsx workbook without a password)");
  // The real fixture gets exactly the same message; writing old.xls again just overwrites it.
  EXPECT_EQ(error(fixture("libreoffice_legacy.xls")), error(dir.write("old.xls", old_xls).string()));
  EXPECT_EQ(error((dir / "missing.xlsx").string()), "Failed to open Excel file: No such file or directory");
  const std::string sheet = test::sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  // Two entries whose names differ only in letter case count as the same part and are refused.
  const std::string part_twice = test::zip_bytes({{"xl/workbook.xml", R"(<workbook><sheets><sheet name="S" sheetId="1"/></sheets></workbook>)"},
                                                  {"xl/worksheets/sheet1.xml", sheet},
                                                  {"xl/worksheets/Sheet1.xml", sheet}});
  EXPECT_EQ(error(dir.write("twice.xlsx", part_twice).string()),
            "Failed to open Excel file: the package holds the part xl/worksheets/sheet1.xml twice");
  EXPECT_EQ(error(fixture("hand_no_sheets.xlsx")), "No sheets found in the Excel file");
  // Only the prefix is checked, since the rest names where the XML broke.
  EXPECT_EQ(error(fixture("hostile_bad_xml.xlsx")).rfind("Failed to read sheet: malformed XML in ", 0), 0u);
}

TEST_F(ExcelColumnsTest, ThroughTheRouter) {
  const std::string path = dir.write("in.csv", "コード,名前\n").string();
  auto answer = test::call_command(app, "get_excel_columns", {{"path", path}});
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->text : "declined");
  // The router answers the header list as a JSON array text.
  EXPECT_EQ(answer->text, R"(["コード","名前"])");
  auto failed = test::call_command(app, "get_excel_columns", {{"path", (dir / "none.xlsx").string()}});
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->text, "Failed to open Excel file: No such file or directory");
  // Both a missing path and a non-string path are refused with a message naming `path`.
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"path", 3}}}) {
    auto bad = test::call_command(app, "get_excel_columns", args);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->ok);
    EXPECT_NE(bad->text.find("`path`"), std::string::npos) << bad->text;
  }
}

}  // namespace
}  // namespace velk
