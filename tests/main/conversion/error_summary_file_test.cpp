// The error-summary workbook filled from the shipped template, read back
// with our reader, with openpyxl and with LibreOffice.
#include "main/conversion/error_summary_file.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/style_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_probe.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The shipped template under VELK_APP_DIR; each test writes its output to a temporary folder
// instead.
const fs::path kTemplate = fs::path(VELK_APP_DIR) / "resources" / "error_summary_template.xlsx";

// Builds an ErrorSummary with its first member empty. Arguments follow member order, so two
// swapped strings would still compile.
ErrorSummary group(std::string code, std::string type, std::string colour, std::string message,
                   std::string summary, std::optional<std::string> column, std::size_t count) {
  return ErrorSummary{std::nullopt, std::move(code),    std::move(type),   std::move(colour),
                      std::move(message), std::move(summary), std::move(column), count};
}

// Every optional field is set here, so tests can reset single ones. institution_number "17" lands
// in A4 as the number 17.
DatasetInfo full_info() {
  DatasetInfo info;
  info.dataset_id = "DS-0042";
  info.institution_name = "Natural History Museum";
  info.institution_name_japanese = "自然史博物館";
  info.institution_code = "NHM";
  info.institution_number = "17";
  info.dataset_acronym = "VP-01";
  info.title = "Vascular plants";
  info.title_japanese = "維管束植物標本";
  return info;
}

// A probe error fails the test and yields an empty object, so value_of then finds no cells.
json first_sheet_cells(const fs::path& workbook) {
  const json probe = test::probe_styles_with_openpyxl(workbook);
  EXPECT_FALSE(probe.contains("error")) << probe.dump();
  return probe.contains("error") ? json::object() : probe["sheets"][0]["cells"];
}

/// value and type of a cell as openpyxl reads it; null value for a cell the
/// sheet holds without a value.
json value_of(const json& cells, const char* ref) { return cells.contains(ref) ? cells[ref]["value"] : json(); }

// Row 4 holds the dataset, with G left empty and the record count in H. Group rows start at row 6,
// numbered from 1 in A, with the type in B, the count in D, the message in E and the summary in G;
// C and F stay empty.
TEST(ErrorSummaryFile, FillsTheDatasetRowAndOneRowPerGroup) {
  ASSERT_TRUE(fs::exists(kTemplate)) << kTemplate;
  test::TempDir dir;
  const auto out = dir / "specimens_error_summary.xlsx";
  const std::vector<ErrorSummary> groups = {
      group("E001", "必須項目エラー", "red", "必須項目が空です", "必須項目の欠落", std::nullopt, 3),
      group("W003", "形式エラー", "yellow", "形式が不正です", "和名\u3000形式", "和名", 1),
      group("W003", "形式エラー", "", "形式が不正です", "学名\u3000形式", "学名", 12),
  };
  ASSERT_TRUE(generate_error_summary_file(kTemplate, out, groups, "42", full_info(), 250).ok());

  const json cells = first_sheet_cells(out);
  // A group with a column gets "(column): " before its message, as in E7, while its summary is
  // copied unchanged. Empty A9 and B9 show that no fourth row is written.
  const std::vector<std::pair<const char*, json>> expected = {
      {"A4", 17}, {"B4", "自然史博物館"}, {"C4", "NHM"}, {"D4", 42}, {"E4", "VP-01"},
      {"F4", "維管束植物標本"}, {"G4", nullptr}, {"H4", 250},
      {"A6", 1}, {"B6", "必須項目エラー"}, {"C6", nullptr}, {"D6", 3}, {"E6", "必須項目が空です"},
      {"F6", nullptr}, {"G6", "必須項目の欠落"},
      {"A7", 2}, {"B7", "形式エラー"}, {"D7", 1}, {"E7", "(和名): 形式が不正です"}, {"G7", "和名\u3000形式"},
      {"A8", 3}, {"D8", 12}, {"E8", "(学名): 形式が不正です"},
      {"A9", nullptr}, {"B9", nullptr},
  };
  for (const auto& [ref, value] : expected) EXPECT_EQ(value_of(cells, ref), value) << ref;
  EXPECT_EQ(cells["D4"]["type"], "n");
  EXPECT_EQ(cells["H4"]["type"], "n");
  EXPECT_EQ(cells["D6"]["type"], "n");
  EXPECT_EQ(cells["B4"]["type"], "s");
  // The colour fills the type cell in column B, with the same values summary_fill_colour gives in
  // the colour test.
  EXPECT_EQ(cells["B6"]["fill"], "FFF9A1A7");
  EXPECT_EQ(cells["B7"]["fill"], "FFFFFF99");
  EXPECT_EQ(cells["B8"]["fill"], nullptr);  // an empty colour: no fill
  EXPECT_EQ(cells["B6"]["border"], "thin");  // the template's style stays
  EXPECT_EQ(cells["A5"]["value"], "No.");    // and so do its headings

  // Our own reader sees the same numbers and texts.
  auto book = XlsxWorkbook::open(out);
  ASSERT_TRUE(book.ok()) << book.error();
  auto range = book->read_sheet(std::size_t{0});
  ASSERT_TRUE(range.ok()) << range.error();
  // get is zero-based: (3, 3) is D4, (3, 7) is H4 and (6, 4) is E7.
  EXPECT_EQ(range->get(3, 3).kind, CellKind::Integer);
  EXPECT_EQ(cell_text(range->get(3, 7)), "250");
  EXPECT_EQ(cell_text(range->get(6, 4)), "(和名): 形式が不正です");
}

// With no groups, no number and no information, G4 gets the new-dataset mark and B6 gets a
// no-errors text in place of group rows.
TEST(ErrorSummaryFile, NewDatasetWithoutErrors) {
  test::TempDir dir;
  const auto out = dir / "new_error_summary.xlsx";
  ASSERT_TRUE(generate_error_summary_file(kTemplate, out, {}, "", std::nullopt, 0).ok());
  const json cells = first_sheet_cells(out);
  EXPECT_EQ(value_of(cells, "D4"), nullptr);
  EXPECT_EQ(value_of(cells, "A4"), nullptr);
  EXPECT_EQ(value_of(cells, "G4"), "新規");
  // A zero count is still written, not left blank.
  EXPECT_EQ(value_of(cells, "H4"), 0);
  EXPECT_EQ(value_of(cells, "B6"), "エラーなし");
  EXPECT_EQ(value_of(cells, "A6"), nullptr);
  EXPECT_EQ(value_of(cells, "D6"), nullptr);

  // Information without acronym or title leaves E4 and F4 as they were; a
  // dataset number that is not a number stays text.
  DatasetInfo partial = full_info();
  partial.dataset_acronym.reset();
  partial.title_japanese.reset();
  const auto second = dir / "partial_error_summary.xlsx";
  ASSERT_TRUE(generate_error_summary_file(kTemplate, second, {}, "A-7", partial, 5).ok());
  const json partial_cells = first_sheet_cells(second);
  EXPECT_EQ(value_of(partial_cells, "E4"), nullptr);
  EXPECT_EQ(value_of(partial_cells, "F4"), nullptr);
  // G4 stays empty whenever information is given, even partial information.
  EXPECT_EQ(value_of(partial_cells, "G4"), nullptr);
  // D4 becomes a number only when its text is one; "A-7" keeps type s.
  EXPECT_EQ(value_of(partial_cells, "D4"), "A-7");
  EXPECT_EQ(partial_cells["D4"]["type"], "s");
}

// Spaces, tabs, U+3000 and U+00A0 are trimmed, but matching is case-sensitive: "Red", "RED", a hex
// code, an unknown name and blank text all get the same default.
TEST(ErrorSummaryFile, FillColourReadsOnlyTheTrimmedLowerCaseNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"red", "FFF9A1A7"},         {" red\t", "FFF9A1A7"},   {"\u3000blue\u00A0", "FF02B5F0"},
      {"yellow", "FFFFFF99"},      {"Red", "FFFFFFFF"},      {"RED", "FFFFFFFF"},
      {"ff0000", "FFFFFFFF"},      {"orange", "FFFFFFFF"},   {"  ", "FFFFFFFF"},
  };
  for (const auto& [colour, argb] : cases) EXPECT_EQ(summary_fill_colour(colour), argb) << colour;
}

// Each message names the failed step; read failures append the system text.
TEST(ErrorSummaryFile, FailuresNameTheirStep) {
  test::TempDir dir;
  const auto missing = generate_error_summary_file(dir / "absent.xlsx", dir / "out.xlsx", {}, "", std::nullopt, 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read template file: No such file or directory");

  const auto not_a_workbook = dir.write("text.xlsx", "plain text");
  const auto bad = generate_error_summary_file(not_a_workbook, dir / "out.xlsx", {}, "", std::nullopt, 0);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("Failed to read template file: ", 0), 0u) << bad.error();

  // A workbook without worksheets.
  const auto sheetless = dir / "sheetless.xlsx";
  {
    // A package whose workbook has an empty sheets element: reading succeeds, but there is no
    // first worksheet.
    int error = 0;
    zip_t* archive = zip_open(sheetless.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::pair<const char*, const char*> parts[] = {
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)"},
    };
    for (const auto& [name, text] : parts)
      zip_file_add(archive, name, zip_source_buffer(archive, text, std::strlen(text), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
  }
  const auto no_sheet = generate_error_summary_file(sheetless, dir / "out.xlsx", {}, "", std::nullopt, 0);
  ASSERT_FALSE(no_sheet.ok());
  EXPECT_EQ(no_sheet.error(), "Failed to get worksheet");
  // The worksheet failure leaves no output file.
  EXPECT_FALSE(fs::exists(dir / "out.xlsx"));

  // Only the parent folder is missing, so the template and worksheet steps pass and the write
  // fails.
  const auto unwritable = generate_error_summary_file(kTemplate, dir / "missing" / "out.xlsx", {}, "", std::nullopt, 0);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error(), "Failed to write error summary file: No such file or directory");
}

// LibreOffice's CSV shows the dataset row with an empty G field, and the group row with empty C, F
// and H. The padded " red " checks trimming.
TEST(ErrorSummaryFile, LibreOfficeOpensTheSummary) {
  test::TempDir dir;
  const auto out = dir / "summary.xlsx";
  const std::vector<ErrorSummary> groups = {
      group("W001", "桁数エラー", " red ", "桁数超過", "和名\u3000桁数", "和名", 2),
  };
  ASSERT_TRUE(generate_error_summary_file(kTemplate, out, groups, "42", full_info(), 9).ok());
  const auto csv = test::convert_with_libreoffice(out, dir.path());
  ASSERT_TRUE(csv.has_value()) << "LibreOffice could not convert the summary";
  EXPECT_NE(csv->find("17,自然史博物館,NHM,42,VP-01,維管束植物標本,,9"), std::string::npos) << *csv;
  EXPECT_NE(csv->find("1,桁数エラー,,2,(和名): 桁数超過,,和名\u3000桁数,"), std::string::npos) << *csv;
}

}  // namespace
}  // namespace velk
