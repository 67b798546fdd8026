// The xlsx reader on hand-made fixtures (what libxlsxwriter never writes),
// on workbooks written by libxlsxwriter, openpyxl and LibreOffice, and on
// hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/write_workbook.hpp"
#include "support/zip_package.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "platform/zip/zip_archive.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

// Tests XlsxWorkbook on hand-made fixtures, on other writers' workbooks, on packages built in
// memory, and on hostile or foreign files. first_sheet opens a path and reads sheet 0, recording a
// failed open or read as a test failure and returning an empty range so later checks still run.
// expect_cells compares the kind and cell_text of cells given by zero-based row and column within
// the range. SmallWorkbook and package_of assemble one-sheet packages from part texts, while
// support helpers build, rename or falsify zip entries. Errors are matched as whole texts,
// prefixes or substrings, depending on how much of each message is fixed.
std::string fixture(const std::string& name) { return VELK_SOURCE_DIR "/tests/fixtures/xlsx/" + name; }

CellRange first_sheet(const std::string& path, const XlsxLimits& limits = {}) {
  auto workbook = XlsxWorkbook::open(path, limits);
  EXPECT_TRUE(workbook.ok()) << workbook.error();
  // A failed open is already recorded by EXPECT_TRUE; the empty range lets the caller's checks run
  // and report too, instead of the test stopping.
  if (!workbook) return {};
  auto range = workbook->read_sheet(std::size_t{0});
  EXPECT_TRUE(range.ok()) << range.error();
  return range ? std::move(range).value() : CellRange();
}

struct Expected {
  // Zero-based within the range, which starts at its first row and column holding a value, not at
  // A1.
  std::size_t row, col;
  CellKind kind;
  std::string text;  // cell_text of the cell
};

void expect_cells(const CellRange& range, const std::vector<Expected>& cells) {
  for (const auto& e : cells) {
    const CellValue cell = range.get(e.row, e.col);
    // Both checks name the cell, so a failure shows which one differs.
    EXPECT_EQ(cell.kind, e.kind) << "(" << e.row << "," << e.col << ")";
    EXPECT_EQ(cell_text(cell), e.text) << "(" << e.row << "," << e.col << ")";
  }
}

TEST(XlsxReader, HandMadeCellKinds) {
  const CellRange range = first_sheet(fixture("hand_cell_kinds.xlsx"));
  // Values from C3 to T6: leading empty rows and columns are not in the range.
  EXPECT_EQ(range.height(), 4u);
  // Columns C to T, the 3rd to the 20th, give 20 - 3 + 1 = 18.
  EXPECT_EQ(range.width(), 18u);
  expect_cells(range, {
      {0, 0, CellKind::Text, "見出し"},  // inline string, phonetic run left out
      {0, 1, CellKind::Text, "標本番号"},  // rich runs joined, phonetic run left out
      {0, 2, CellKind::Integer, "12"},
      {0, 3, CellKind::Float, "2.5"},
      {0, 4, CellKind::Float, "1000000000000000000000"},
      {0, 5, CellKind::Boolean, "true"},
      {0, 6, CellKind::Error, "#N/A"},
      {0, 7, CellKind::DateText, "2024-01-01T00:00:00"},
      {0, 8, CellKind::Text, "abc"},         // formula text result
      {0, 9, CellKind::DateTime, "45292"},   // built-in date format 14
      {0, 10, CellKind::DateTime, "45292.5"},  // custom yyyy/mm/dd
      {0, 11, CellKind::Float, "1234.5"},    // custom format with quoted text: no date
      {0, 12, CellKind::DateTime, "1.25"},   // elapsed time [h]:mm:ss
      {0, 13, CellKind::Text, "  blanks kept "},
      {0, 14, CellKind::Text, "line_x000D_\nbreak _x005F_x0041_"},  // as stored: escapes kept
      {0, 15, CellKind::Error, "#DATA!"},
      {0, 16, CellKind::Float, "0.00000015"},
      {0, 17, CellKind::Integer, "-7"},
      {1, 0, CellKind::Empty, ""},  // rows 4 and 5 hold nothing
      {3, 0, CellKind::Boolean, "false"},
      {3, 1, CellKind::Empty, ""},  // a formula without a cached value
  });
}

TEST(XlsxReader, EscapesAreDecodedOnceWhereTheTextIsShown) {
  // cell_text hands the stored text to the cleaning step, which decodes it;
  // the readers that no cleaning follows decode it once themselves.
  const CellRange range = first_sheet(fixture("hand_cell_kinds.xlsx"));
  // Stored as "line_x000D_\nbreak _x005F_x0041_": _x000D_ becomes a CR before the LF and _x005F_
  // an underscore, while the "_x0041_" this leaves stays as it is, since decoding runs once.
  EXPECT_EQ(shown_cell_text(range, 0, 14), "line\r\nbreak _x0041_");
  // Text without escapes, and numbers, show unchanged.
  EXPECT_EQ(shown_cell_text(range, 0, 13), "  blanks kept ");
  EXPECT_EQ(shown_cell_text(range, 0, 2), "12");
  // A CSV file's texts hold no escapes.
  CellRangeBuilder csv;
  // A range built directly, as a CSV read would build it; its escape-like text shows unchanged.
  csv.add_text(0, 0, "_x0041_");
  EXPECT_EQ(shown_cell_text(csv.finish(), 0, 0), "_x0041_");
}

// The "Sequential" sheet of the same fixture holds rows and cells with no references, which take
// the places after the ones before them.
TEST(XlsxReader, CellsAndRowsWithoutReferencesFollowOneAnother) {
  auto workbook = XlsxWorkbook::open(fixture("hand_cell_kinds.xlsx"));
  ASSERT_TRUE(workbook.ok()) << workbook.error();
  // Sheet names come in workbook order.
  EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Kinds", "Sequential"}));
  auto range = workbook->read_sheet("Sequential");
  ASSERT_TRUE(range.ok()) << range.error();
  // Height 6 spans rows 1 to 6, though rows 3 and 4 hold nothing.
  EXPECT_EQ(range->height(), 6u);  // rows 1, 2, 5 and 6
  EXPECT_EQ(range->width(), 6u);   // A..F
  expect_cells(*range, {
      {0, 0, CellKind::Text, "a"}, {0, 1, CellKind::Text, "b"}, {0, 2, CellKind::Empty, ""},
      {0, 4, CellKind::Text, "e"}, {0, 5, CellKind::Text, "f"}, {1, 0, CellKind::Integer, "1"},
      {4, 0, CellKind::Integer, "5"}, {5, 1, CellKind::Integer, "6"},
  });
}

TEST(XlsxReader, DateSystem1904GivesSerialsOf1900) {
  expect_cells(first_sheet(fixture("hand_1904.xlsx")),
               {
                   {0, 0, CellKind::DateTime, "45292"},               // built-in date 14
                   {0, 1, CellKind::DateTime, "45292.5"},             // yyyy/mm/dd
                   {0, 2, CellKind::DateTime, "1.5208333333333333"},  // [h]:mm:ss, 36:30 is no date
                   {0, 3, CellKind::DateTime, "0.25"},                // [mm]:ss
                   {0, 4, CellKind::DateTime, "0.125"},               // [ss]
                   {0, 5, CellKind::DateTime, "2.75"},                // built-in 46, [h]:mm:ss
                   {0, 6, CellKind::DateTime, "0.5"},                 // h:mm, a time without a date
                   {0, 7, CellKind::DateTime, "1463.25"},             // h:mm of a value with a day
                   {0, 8, CellKind::DateTime, "1462.5"},              // m/d/yy h:mm on day 0
               });
}

// The parts of a one-sheet workbook "S" under the usual part names; no
// workbook relationships unless `package_rels` names the workbook.
struct SmallWorkbook {
  std::string workbook;
  std::string styles;
  std::string sheet;
  std::string shared;
  std::string package_rels;
};

std::string package_of(const SmallWorkbook& book) {
  std::vector<test::ZipPart> parts = {{"xl/workbook.xml", book.workbook},
                                      {"xl/styles.xml", book.styles},
                                      {"xl/worksheets/sheet1.xml", book.sheet}};
  if (!book.shared.empty()) parts.push_back({"xl/sharedStrings.xml", book.shared});
  if (!book.package_rels.empty()) parts.push_back({"_rels/.rels", book.package_rels});
  return test::zip_bytes(parts);
}

TEST(XlsxReader, ElementsOfOtherNamespacesAreNotTheWorkbooks) {
  // Excel and other programs put elements of their own namespaces, with
  // the local names of the format's elements, into extension lists and
  // alternate content. Only the format's elements (in its transitional or
  // strict namespace, under any prefix) describe the workbook.
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  // An extension holding a workbookPr of another namespace without date1904, which must not undo
  // the main workbookPr's setting.
  const std::string x15_ext =
      R"(<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" )"
      R"(xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">)"
      R"(<x15:workbookPr chartTrackingRefBase="1"/></ext></extLst>)";
  // Declares the r prefix that the r:id of one_sheet uses.
  auto workbook = [](const std::string& ns, const std::string& inside) {
    return R"(<workbook xmlns=")" + ns + R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
           inside + "</workbook>";
  };
  const std::string one_sheet = R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)";
  auto styles = [](const std::string& ns, const std::string& cell_formats) {
    // count="2", so style 1 is the second xf given.
    return R"(<styleSheet xmlns=")" + ns + R"("><cellXfs count="2">)" + cell_formats + "</cellXfs></styleSheet>";
  };
  // Style 1 is built-in format 14, a date.
  const std::string date_style = R"(<xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/>)";
  auto sheet = [](const std::string& ns, const std::string& rows) {
    return R"(<worksheet xmlns=")" + ns + R"("><sheetData>)" + rows + "</sheetData></worksheet>";
  };
  // A part of ASCII text in UTF-16, which the expat parser reads.
  auto utf16 = [](const std::string& ascii) {
    // A two-byte prefix, then each ASCII character followed by a zero byte.
    std::string out = "\xFF\xFE";
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  // 26 Feb 2017: serial 41331 in the 1904 date system, 42793 in the 1900 one.
  const std::string dated_row = R"(<row r="1"><c r="A1" s="1"><v>41331</v></c><c r="B1"><v>7</v></c></row>)";
  struct Case {
    const char* name;
    SmallWorkbook book;
    std::vector<Expected> first_row;
    // Expected range width: 1 where the second cell belongs to another namespace and is left out.
    std::size_t width;
    // Expected sheet names; the extension's "Ghost" sheet must not join them.
    std::vector<std::string> sheets = {"S"};
  };
  // The first four cases set date1904 in the format's namespace and read A1 as 42793. The rest do
  // not, so A1 keeps 41331, and in the alternate-content case A1 stays a date only if the xf
  // inside mc:Choice is not counted as style 1. In the string case the e:si is not counted, so
  // index 0 is the second si, and its e:t is skipped: "re" + "al".
  const Case cases[] = {
      {"1904 workbook with the workbookPr of a later Excel",
       {workbook(main, R"(<workbookPr date1904="1" defaultThemeVersion="166925"/><bookViews><workbookView/></bookViews>)" +
                           one_sheet + R"(<calcPr calcId="191029"/>)" + x15_ext),
        styles(main, date_style), sheet(main, dated_row)},
       {{0, 0, CellKind::DateTime, "42793"}, {0, 1, CellKind::Integer, "7"}}, 2},
      {"the same in the strict namespace",
       {workbook(strict, R"(<workbookPr date1904="true"/>)" + one_sheet + x15_ext), styles(strict, date_style),
        sheet(strict, dated_row)},
       {{0, 0, CellKind::DateTime, "42793"}}, 2},
      {"the same in UTF-16",
       {utf16(workbook(main, R"(<workbookPr date1904="1"/>)" + one_sheet + x15_ext)), styles(main, date_style),
        utf16(sheet(main, R"(<row r="1"><c r="A1" s="1"><v>41331</v></c><e:c r="B1" xmlns:e="urn:example:e"><e:v>2</e:v></e:c></row>)"))},
       {{0, 0, CellKind::DateTime, "42793"}}, 1},
      {"the same under a prefix",
       {"<x:workbook xmlns:x=\"" + main + "\"><x:workbookPr date1904=\"1\"/><x:sheets><x:sheet name=\"S\" sheetId=\"1\"/>"
            "</x:sheets><x:extLst><x:ext xmlns:x15=\"urn:example:x15\"><x15:workbookPr/></x:ext></x:extLst></x:workbook>",
        styles(main, date_style), sheet(main, dated_row)},
       {{0, 0, CellKind::DateTime, "42793"}}, 2},
      {"a sheet of an extension",
       {workbook(main, one_sheet + R"(<extLst><ext xmlns:e="urn:example:e"><e:sheets><e:sheet name="Ghost"/></e:sheets></ext></extLst>)"),
        styles(main, date_style), sheet(main, dated_row)},
       {{0, 0, CellKind::DateTime, "41331"}}, 2},
      {"a cell format of alternate content",
       {workbook(main, one_sheet),
        styles(main, R"(<xf numFmtId="0"/><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
                     R"(xmlns:e="urn:example:e"><mc:Choice Requires="e"><e:xf numFmtId="0"/></mc:Choice></mc:AlternateContent>)"
                     R"(<xf numFmtId="14"/>)"),
        sheet(main, dated_row)},
       {{0, 0, CellKind::DateTime, "41331"}}, 2},
      {"shared strings and texts of another namespace",
       {workbook(main, one_sheet), styles(main, date_style),
        sheet(main, R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"),
        "<sst xmlns=\"" + main + R"("><e:si xmlns:e="urn:example:e"><e:t>ghost</e:t></e:si>)"
            R"(<si><t>re</t><e:t xmlns:e="urn:example:e">st</e:t><r><t>al</t></r></si></sst>)"},
       {{0, 0, CellKind::Text, "real"}}, 1},
      {"cells and values of another namespace",
       {workbook(main, one_sheet), styles(main, date_style),
        sheet(main, R"(<row r="1"><c r="A1"><e:v xmlns:e="urn:example:e">9</e:v><v>1</v></c>)"
                    R"(<e:c r="B1" xmlns:e="urn:example:e"><e:v>2</e:v></e:c></row>)")},
       {{0, 0, CellKind::Integer, "1"}}, 1},
      {"a relationship of another namespace",
       {workbook(main, one_sheet), styles(main, date_style), sheet(main, dated_row), "",
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<e:Relationship xmlns:e="urn:example:e" Id="rId9" Target="xl/none.xml" )"
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/>)"
        R"(<Relationship Id="rId1" Target="xl/workbook.xml" )"
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/></Relationships>)"},
       {{0, 0, CellKind::DateTime, "41331"}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = package_of(c.book);
    auto whole = XlsxWorkbook::open_bytes(package);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole->sheet_names(), c.sheets);
    // Opened a second time, so the first-row read runs on a fresh workbook, not one that has
    // already read the sheet.
    auto streamed = XlsxWorkbook::open_bytes(package);
    ASSERT_TRUE(streamed.ok()) << streamed.error();
    // The whole read and the first-row read must give the same width and cells.
    const Result<CellRange> ranges[] = {whole->read_sheet(std::size_t{0}), streamed->read_first_row(0)};
    for (const auto& range : ranges) {
      ASSERT_TRUE(range.ok()) << range.error();
      EXPECT_EQ(range->width(), c.width);
      expect_cells(*range, c.first_row);
    }
  }
}

TEST(XlsxReader, BlankLookingTextsDoNotBoundTheRange) {
  auto workbook = XlsxWorkbook::open(fixture("hand_blank_texts.xlsx"));
  ASSERT_TRUE(workbook.ok()) << workbook.error();
  // Empty shared, inline and formula texts in row 1, beside the values in
  // columns F and G and below them down to row 50: the range is B2:C3.
  auto blank = workbook->read_sheet(std::size_t{0});
  ASSERT_TRUE(blank.ok()) << blank.error();
  // Blank-looking texts count as no value: the range is B2:C3, 2 by 2.
  EXPECT_EQ(blank->height(), 2u);
  EXPECT_EQ(blank->width(), 2u);
  // C3 lies inside the range but is empty.
  expect_cells(*blank, {{0, 0, CellKind::Text, "head"}, {0, 1, CellKind::Text, "x"},
                        {1, 0, CellKind::Integer, "3"}, {1, 1, CellKind::Empty, ""}});
}

TEST(XlsxReader, CellReferencesInLowerCase) {
  auto workbook = XlsxWorkbook::open(fixture("hand_blank_texts.xlsx"));
  ASSERT_TRUE(workbook.ok()) << workbook.error();
  auto lower = workbook->read_sheet("Lower");  // a1, Ab1, xfd2
  ASSERT_TRUE(lower.ok()) << lower.error();
  EXPECT_EQ(lower->height(), 2u);
  // a1 to xfd2 spans every column from A to XFD: 16384.
  EXPECT_EQ(lower->width(), 16384u);
  // Ab is column 1 * 26 + 2 = 28, index 27; xfd is the last column, index 16383.
  expect_cells(*lower, {{0, 0, CellKind::Integer, "1"}, {0, 27, CellKind::Integer, "2"},
                        {1, 16383, CellKind::Integer, "3"}});
}

TEST(XlsxReader, PrefixedNamespacesAndWorkbookOrder) {
  auto workbook = XlsxWorkbook::open(fixture("hand_prefixed.xlsx"));
  ASSERT_TRUE(workbook.ok()) << workbook.error();
  // Names come in the workbook's order, so sheet 0 is "Zweite".
  EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Zweite", "Erste"}));
  auto first = workbook->read_sheet(std::size_t{0});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->height(), 1u);
  expect_cells(*first, {{0, 0, CellKind::Text, "second part"}});
  auto second = workbook->read_sheet("Erste");
  ASSERT_TRUE(second.ok()) << second.error();
  expect_cells(*second, {{0, 0, CellKind::Integer, "1"}});
  // A name the workbook lacks gives an error.
  EXPECT_FALSE(workbook->read_sheet("Dritte").ok());
}

TEST(XlsxReader, RowsOutOfOrderAreMergedAndFarCellsKept) {
  const CellRange range = first_sheet(fixture("hand_unordered.xlsx"));
  EXPECT_EQ(range.height(), 3u);
  // A cell in the last column stretches the width to 16384; column 101, in between, stays empty.
  EXPECT_EQ(range.width(), 16384u);
  expect_cells(range, {
      {0, 0, CellKind::Integer, "1"}, {0, 1, CellKind::Integer, "11"},
      {1, 0, CellKind::Integer, "2"}, {1, 16383, CellKind::Integer, "22"}, {1, 100, CellKind::Empty, ""},
      {2, 0, CellKind::Integer, "3"}, {2, 1, CellKind::Integer, "33"},
  });
}

TEST(XlsxReader, WorkbookWrittenByLibxlsxwriterFromFileAndMemory) {
  test::TempDir dir;
  const auto path = dir / "written.xlsx";
  ASSERT_TRUE(test::write_workbook(path, {
      {"Data", {{"name", "count", "when", "ok"},
                {"ニホンザル", 12, test::FixtureCell::date(45292.5), true},
                {" padded ", -0.25, test::FixtureCell(), false}}, 1, 2},
      {"Later", {{"x"}}},
  }));
  // The same expectations hold whether the package is read from the file or from its bytes.
  auto from_file = XlsxWorkbook::open(path);
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  auto from_memory = XlsxWorkbook::open_bytes(test::read_file(path));
  ASSERT_TRUE(from_memory.ok()) << from_memory.error();
  for (auto* workbook : {&*from_file, &*from_memory}) {
    EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Data", "Later"}));
    auto range = workbook->read_sheet(std::size_t{0});
    ASSERT_TRUE(range.ok()) << range.error();
    // A header and two rows; in the last row, the missing value of column C reads Empty.
    EXPECT_EQ(range->height(), 3u);
    EXPECT_EQ(range->width(), 4u);
    expect_cells(*range, {
        {0, 0, CellKind::Text, "name"}, {1, 0, CellKind::Text, "ニホンザル"},
        {1, 1, CellKind::Integer, "12"}, {1, 2, CellKind::DateTime, "45292.5"},
        {1, 3, CellKind::Boolean, "true"}, {2, 0, CellKind::Text, " padded "},
        {2, 1, CellKind::Float, "-0.25"}, {2, 2, CellKind::Empty, ""}, {2, 3, CellKind::Boolean, "false"},
    });
  }
}

TEST(XlsxReader, WorkbooksOfIndependentWriters) {
  auto openpyxl = XlsxWorkbook::open(fixture("openpyxl_written.xlsx"));
  ASSERT_TRUE(openpyxl.ok()) << openpyxl.error();
  EXPECT_EQ(openpyxl->sheet_names(), (std::vector<std::string>{"標本", "Other"}));
  auto sheet = openpyxl->read_sheet(std::size_t{0});
  ASSERT_TRUE(sheet.ok()) << sheet.error();
  EXPECT_EQ(sheet->height(), 3u);
  EXPECT_EQ(sheet->width(), 5u);
  expect_cells(*sheet, {
      {0, 0, CellKind::Text, "コレクションコード"}, {1, 0, CellKind::Text, "NSMT-001"},
      {1, 1, CellKind::Integer, "3"}, {1, 2, CellKind::DateTime, "45292"},
      {1, 3, CellKind::Float, "35.681236"}, {1, 4, CellKind::Boolean, "true"},
      {2, 1, CellKind::Empty, ""}, {2, 2, CellKind::DateTime, "45292.5"}, {2, 3, CellKind::Float, "-0.5"},
  });

  const CellRange office = first_sheet(fixture("libreoffice_written.xlsx"));
  EXPECT_EQ(office.height(), 2u);
  EXPECT_EQ(office.width(), 3u);  // column A is empty
  expect_cells(office, {
      {0, 0, CellKind::Text, "和名"}, {0, 2, CellKind::DateTime, "45292"},
      {1, 0, CellKind::Text, "ニホンザル"}, {1, 1, CellKind::Float, "2.5"},
      {1, 2, CellKind::Integer, "1"},  // a boolean without a boolean style is saved as the number 1
  });
}

TEST(XlsxReader, FilesThatAreNoWorkbook) {
  test::TempDir dir;
  // A valid package, cut to half its size for the truncated case.
  const std::string valid = test::read_file(fixture("hand_1904.xlsx"));
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // A password-protected workbook is an OLE compound file, as an .xls is.
  const std::string kCompoundFile =
      "the file is a password-protected workbook or a legacy .xls workbook, not an xlsx workbook "
      "(save it as an .xlsx workbook without a password)";
  // An empty expected error matches any message, since find("") returns 0; the truncated case only
  // has to fail.
  const Case cases[] = {
      {"text.xlsx", "just text, no zip", "not a zip archive"},
      {"protected.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\x01'), kCompoundFile},
      {"empty.xlsx", "", "not a zip archive"},
      {"old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), kCompoundFile},
      {"truncated.xlsx", valid.substr(0, valid.size() / 2), ""},
  };
  for (const auto& c : cases) {
    auto workbook = XlsxWorkbook::open(dir.write(c.name, c.bytes));
    ASSERT_FALSE(workbook.ok()) << c.name;
    EXPECT_NE(workbook.error().find(c.error), std::string::npos) << c.name << ": " << workbook.error();
  }
  // Read from memory, the same compound-file header gives exactly the same message.
  auto in_memory = XlsxWorkbook::open_bytes(test::read_file(dir / "protected.xlsx"));
  ASSERT_FALSE(in_memory.ok());
  EXPECT_EQ(in_memory.error(), kCompoundFile);
  auto missing = XlsxWorkbook::open(dir / "missing.xlsx");
  ASSERT_FALSE(missing.ok());
  // A missing file reports the system's text for the failed open.
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto no_workbook = XlsxWorkbook::open(fixture("hostile_no_workbook.xlsx"));
  ASSERT_FALSE(no_workbook.ok());
  EXPECT_EQ(no_workbook.error(), "the workbook part xl/workbook.xml is missing (not an xlsx workbook?)");
}

TEST(XlsxReader, EntryNamesWithBackslashesNameTheParts) {
  // Some Windows tools write "xl\workbook.xml"; the parts are the same.
  test::TempDir dir;
  const auto path = dir / "written.xlsx";
  ASSERT_TRUE(test::write_workbook(path, {{"Data", {{"name", test::FixtureCell::date(45292)}, {"ニホンザル", 3}}},
                                          {"Later", {{"x"}}}}));
  auto zip = ZipArchive::open_file(path);
  ASSERT_TRUE(zip.ok()) << zip.error();
  std::vector<test::ZipPart> parts;
  for (std::uint64_t i = 0; i < zip->entry_count(); ++i) {
    // Each entry is inflated under a 1 MiB limit.
    auto reader = zip->open_entry(i, InflateLimits{std::uint64_t{1} << 20});
    ASSERT_TRUE(reader.ok()) << reader.error();
    test::ZipPart part{zip->entry_name(i), {}};
    char buffer[4096];
    // Reads until read fails or returns 0.
    for (auto got = reader->read(buffer, sizeof buffer); got && *got > 0; got = reader->read(buffer, sizeof buffer))
      part.data.append(buffer, *got);
    // Every '/' in the name becomes '\', e.g. xl\workbook.xml.
    std::replace(part.name.begin(), part.name.end(), '/', '\\');
    parts.push_back(std::move(part));
  }
  // Makes sure the rewritten names are really in the package before it is read.
  ASSERT_NE(std::find_if(parts.begin(), parts.end(), [](const test::ZipPart& p) { return p.name == "xl\\workbook.xml"; }),
            parts.end());
  auto workbook = XlsxWorkbook::open_bytes(test::zip_bytes(parts));
  ASSERT_TRUE(workbook.ok()) << workbook.error();
  EXPECT_EQ(workbook->sheet_names(), (std::vector<std::string>{"Data", "Later"}));
  auto whole = workbook->read_sheet(std::size_t{0});
  ASSERT_TRUE(whole.ok()) << whole.error();
  expect_cells(*whole, {{0, 0, CellKind::Text, "name"}, {0, 1, CellKind::DateTime, "45292"},
                        {1, 0, CellKind::Text, "ニホンザル"}, {1, 1, CellKind::Integer, "3"}});
  // The first-row read finds the parts under the same names.
  auto header = workbook->read_first_row(0);
  ASSERT_TRUE(header.ok()) << header.error();
  expect_cells(*header, {{0, 0, CellKind::Text, "name"}, {0, 1, CellKind::DateTime, "45292"}});
}

TEST(XlsxReader, APackageHoldingAPartTwiceIsRefused) {
  // Readers disagree on which of two entries of one part name is the part
  // (the first, the last, neither), so the package is not read at all.
  // Part names compare in any ASCII letter case.
  const std::string sheet = test::sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  const std::string other = test::sheet_xml(R"(<row r="1"><c r="A1"><v>2</v></c></row>)");
  const std::string workbook =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="S" sheetId="1"/></sheets></workbook>)";
  auto package = [&](const std::string& second_name) {
    return test::zip_bytes({{"xl/workbook.xml", workbook}, {"xl/worksheets/sheet1.xml", sheet}, {second_name, other}});
  };
  // Built under another name and renamed, giving two entries with the exact name
  // xl/worksheets/sheet1.xml.
  std::string same_name = package("xl/worksheets/sheet9.xml");
  test::rename_entry(same_name, "xl/worksheets/sheet9.xml", "xl/worksheets/sheet1.xml");
  const std::string twice = "the package holds the part xl/worksheets/sheet1.xml twice";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"the same name", same_name},
      {"names in other letter cases", package("XL/Worksheets/Sheet1.XML")},
      {"a name with backslashes", package("xl\\worksheets\\sheet1.xml")},
  };
  for (const auto& c : cases) {
    auto opened = XlsxWorkbook::open_bytes(c.bytes);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error(), twice) << c.name;
  }
  // Names that only look alike are other parts.
  auto alike = XlsxWorkbook::open_bytes(package("xl/worksheets/sheet1.xml.bak"));
  ASSERT_TRUE(alike.ok()) << alike.error();
  auto range = alike->read_sheet(std::size_t{0});
  ASSERT_TRUE(range.ok()) << range.error();
  expect_cells(*range, {{0, 0, CellKind::Integer, "1"}});
}

TEST(XlsxReader, HostileSheetsFailWithAClearError) {
  XlsxLimits small;
  // A cap of 1 MiB on a large part; the other limits keep their defaults.
  small.max_large_part = 1 << 20;
  XlsxLimits ratio;
  ratio.ratio_allowance = 1 << 20;
  struct Case {
    std::string file;
    XlsxLimits limits;
    std::string error;
  };
  const Case cases[] = {
      {"hostile_deep.xlsx", {}, "XML nested deeper than 256 levels"},
      {"hostile_doctype.xlsx", {}, "document type declarations are not allowed"},
      {"hostile_inflate.xlsx", small, "zip entry xl/worksheets/sheet1.xml inflates beyond the limit of 1048576 bytes"},
      {"hostile_inflate.xlsx", ratio, "zip entry xl/worksheets/sheet1.xml inflates beyond any plausible size"},
      {"hostile_bad_ref.xlsx", {}, "invalid cell reference \"XFE1\""},
      {"hostile_bad_row.xlsx", {}, "row 1048577 is beyond the sheet's last row"},
      {"hostile_shared_index.xlsx", {}, "cell A1 refers to a shared string that does not exist (7)"},
      {"hostile_bad_number.xlsx", {}, "cell B1 holds no number: \"12abc\""},
      {"hostile_bad_xml.xlsx", {}, "malformed XML in xl/worksheets/sheet1.xml (line 1, column"},
  };
  for (const auto& c : cases) {
    auto workbook = XlsxWorkbook::open(fixture(c.file), c.limits);
    ASSERT_TRUE(workbook.ok()) << c.file << ": " << workbook.error();
    auto range = workbook->read_sheet(std::size_t{0});
    ASSERT_FALSE(range.ok()) << c.file;
    // A prefix match, since the malformed-XML message goes on past the column.
    EXPECT_EQ(range.error().substr(0, c.error.size()), c.error) << c.file << ": " << range.error();
  }
  // The sheet's whole blanks still read when no limit is hit.
  EXPECT_TRUE(first_sheet(fixture("hostile_inflate.xlsx")).empty());
}

TEST(XlsxReader, EntriesThatLieAboutTheirSize) {
  // Declared sizes are never trusted (nothing is allocated by them): a sheet
  // declared as 4 GiB or as 10 bytes reads as what it really holds.
  for (const char* file : {"hostile_size_too_big.xlsx", "hostile_size_too_small.xlsx"}) {
    const CellRange range = first_sheet(fixture(file));
    EXPECT_EQ(range.height(), 1u) << file;
    expect_cells(range, {{0, 0, CellKind::Integer, "5"}});
  }
}

TEST(XlsxReader, CellsAtAndBeyondTheSheetsEdges) {
  // One shared string, so the indices 1, -1 and 4294967296 all lie outside the table.
  const std::string shared = "<sst><si><t>only</t></si></sst>";
  std::string repeated = "<row r=\"1\">";
  // A thousand cells in row 1, all with the column-only reference "B".
  for (int i = 0; i < 1000; ++i) repeated += "<c r=\"B\"><v>" + std::to_string(i) + "</v></c>";
  repeated += "</row>";
  struct Case {
    std::string rows;
    std::string error;  // empty: the sheet reads
  };
  // 4294967297 is 2^32 + 1 and 4294967296 is 2^32; each must appear in full in its error text.
  const Case cases[] = {
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>", ""},
      {"<row r=\"1048576\"><c r=\"A1048577\"><v>1</v></c></row>", "invalid cell reference \"A1048577\""},
      {"<row r=\"1\"><c r=\"XFE1048576\"><v>1</v></c></row>", "invalid cell reference \"XFE1048576\""},
      {"<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>", "a cell lies beyond the sheet's last column"},
      {"<row r=\"4294967297\"><c><v>1</v></c></row>", "row 4294967297 is beyond the sheet's last row"},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>", "cell A1 refers to a shared string that does not exist (1)"},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>", "cell A1 refers to a shared string that does not exist (-1)"},
      {"<row r=\"1\"><c r=\"C1\" t=\"s\"><v>4294967296</v></c></row>",
       "cell C1 refers to a shared string that does not exist (4294967296)"},
      {repeated, ""},
  };
  for (const auto& c : cases) {
    auto workbook = XlsxWorkbook::open_bytes(test::workbook_with_sheet(test::sheet_xml(c.rows), ZIP_CM_DEFLATE, shared));
    ASSERT_TRUE(workbook.ok()) << workbook.error();
    auto range = workbook->read_sheet(std::size_t{0});
    if (!c.error.empty()) {
      ASSERT_FALSE(range.ok()) << c.rows.substr(0, 80);
      EXPECT_EQ(range.error(), c.error);
    } else {
      ASSERT_TRUE(range.ok()) << range.error();
    }
  }
  // The first case again: A1 and XFD1048576 stretch the range over the whole sheet.
  auto corner = XlsxWorkbook::open_bytes(test::workbook_with_sheet(test::sheet_xml(cases[0].rows)));
  const CellRange range = std::move(corner->read_sheet(std::size_t{0})).value();
  EXPECT_EQ(range.height(), 1048576u);
  EXPECT_EQ(range.width(), 16384u);
  // B2 lies inside the range but holds nothing.
  expect_cells(range, {{0, 0, CellKind::Integer, "1"}, {1048575, 16383, CellKind::Integer, "2"}, {1, 1, CellKind::Empty, ""}});
  // One cell given a thousand times in a row is one cell with the last value.
  auto again = XlsxWorkbook::open_bytes(test::workbook_with_sheet(test::sheet_xml(repeated)));
  const CellRange once = std::move(again->read_sheet(std::size_t{0})).value();
  // Width 1: column A is empty, so the range starts and ends at B.
  EXPECT_EQ(once.width(), 1u);
  expect_cells(once, {{0, 0, CellKind::Integer, "999"}});
}

TEST(XlsxReader, ZipBombsAreStoppedWhateverCompressedSizeTheyClaim) {
  // 8 MiB of blanks deflate to about 8 KB, a thousandfold; real sheet XML
  // compresses tenfold or so. A false compressed size of almost 4 GiB must
  // not make that look plausible, whether the workbook comes from a file or
  // from memory.
  XlsxLimits limits;
  // A ratio allowance of 1 MiB, as in the hostile-sheet case.
  limits.ratio_allowance = 1 << 20;
  // 8 << 20 gives 8 MiB of blanks inside the sheet data.
  const std::string truthful = test::workbook_with_sheet(test::sheet_xml(std::string(8 << 20, ' ')));
  // Checks that the package really compresses below 20000 bytes, so the ratio is high.
  ASSERT_LT(truthful.size(), 20000u);
  std::string lying = truthful;
  // Sets the entry's claimed compressed size to 0xFFFFFF00, just under 4 GiB.
  test::claim_compressed_size(lying, "xl/worksheets/sheet1.xml", 0xFFFFFF00);
  // Confirms that the claim changed the bytes.
  ASSERT_NE(lying, truthful);
  test::TempDir dir;
  // Each package is read from memory and from a file: four reads, all giving the same error.
  for (const auto& [name, bytes] : {std::pair{"truthful", truthful}, std::pair{"lying", lying}}) {
    auto from_memory = XlsxWorkbook::open_bytes(bytes, limits);
    auto from_file = XlsxWorkbook::open(dir.write(std::string(name) + ".xlsx", bytes), limits);
    for (auto* workbook : {&from_memory, &from_file}) {
      ASSERT_TRUE(workbook->ok()) << name << ": " << workbook->error();
      auto range = (*workbook)->read_sheet(std::size_t{0});
      ASSERT_FALSE(range.ok()) << name;
      EXPECT_EQ(range.error(), "zip entry xl/worksheets/sheet1.xml inflates beyond any plausible size (a zip bomb?)")
          << name;
    }
  }
}

TEST(XlsxReader, OnlyStoredAndDeflatedEntriesAreRead) {
  // bzip2 and xz, which libzip also reads, inflate a few kilobytes to
  // gigabytes; no spreadsheet program writes them.
  const std::string rows = test::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>");
  // Stored and deflated entries read normally.
  for (const std::int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
    auto workbook = XlsxWorkbook::open_bytes(test::workbook_with_sheet(rows, method));
    ASSERT_TRUE(workbook.ok()) << method << ": " << workbook.error();
    auto range = workbook->read_sheet(std::size_t{0});
    ASSERT_TRUE(range.ok()) << method << ": " << range.error();
    expect_cells(*range, {{0, 0, CellKind::Integer, "5"}});
  }
  for (const std::int32_t method : {ZIP_CM_BZIP2, ZIP_CM_XZ}) {
    // Methods this libzip build cannot handle are skipped rather than failed.
    if (!zip_compression_method_supported(method, 1)) continue;
    auto workbook = XlsxWorkbook::open_bytes(test::workbook_with_sheet(rows, method));
    ASSERT_TRUE(workbook.ok()) << method << ": " << workbook.error();
    auto range = workbook->read_sheet(std::size_t{0});
    ASSERT_FALSE(range.ok()) << method;
    // The refusal names the entry and the method number.
    EXPECT_EQ(range.error(), "zip entry xl/worksheets/sheet1.xml is compressed with method " +
                                 std::to_string(method) + ", which spreadsheet programs do not use");
  }
}

TEST(XlsxReader, CellLimitOfASheet) {
  test::TempDir dir;
  const auto path = dir / "cells.xlsx";
  // 4 rows of 5 cells, 20 in all, each holding 1.
  test::FixtureRows rows(4, std::vector<test::FixtureCell>(5, test::FixtureCell(1)));
  ASSERT_TRUE(test::write_workbook(path, {{"S", rows}}));
  XlsxLimits limits;
  // A limit of 10 cells, half of what the sheet holds.
  limits.max_cells = 10;
  auto workbook = XlsxWorkbook::open(path, limits);
  ASSERT_TRUE(workbook.ok());
  auto range = workbook->read_sheet(std::size_t{0});
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.error(), "the sheet holds more than 10 cells");
}

}  // namespace
}  // namespace velk
