// The header row read by streaming (read_first_row) against the first row
// of the whole read (read_sheet): the same width, cells and errors on every
// fixture and on hand-made sheets of the shapes where the two could part.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/write_workbook.hpp"
#include "support/zip_package.hpp"
#include "heap_meter.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Gives the kind a word of its own in the row line, so two readings whose cells print the same
// text but hold different kinds still compare unequal.
const char* kind_name(CellKind kind) {
  switch (kind) {
    case CellKind::Empty: return "empty";
    case CellKind::Text: return "text";
    case CellKind::Integer: return "integer";
    case CellKind::Float: return "float";
    case CellKind::Boolean: return "boolean";
    case CellKind::DateTime: return "datetime";
    case CellKind::DateText: return "datetext";
    case CellKind::Duration: return "duration";
    case CellKind::Error: return "error";
  }
  // Reached only if kind holds a value that none of the cases name.
  return "?";
}

// A range's first row as one line: its width and each cell's kind and text,
// or the error.
std::string first_row_text(const Result<CellRange>& range) {
  // A failed read becomes its message after "error: ", so both readings must fail with the same
  // message to compare equal; the tests match on these lines.
  if (!range) return "error: " + range.error();
  // A range without cells gives "empty" and no width, as for a sheet whose cells are all blank.
  if (range->empty()) return "empty";
  // E.g. a three-wide row reads "width 3 | text h | integer 1 | empty ": an empty cell's text is
  // empty, leaving the blank after its kind.
  std::string out = "width " + std::to_string(range->width());
  for (std::size_t c = 0; c < range->width(); ++c) {
    // Only row 0 is printed, so rows below the header show only through the width and the errors
    // they give.
    const CellValue cell = range->get(0, c);
    out += std::string(" | ") + kind_name(cell.kind) + " " + cell_text(cell);
  }
  return out;
}

// The same sheet's first row printed by first_row_text twice: from read_sheet and from
// read_first_row.
struct Readings {
  std::string whole;
  std::string streamed;
};

// The streamed reading of sheet `index` in pieces on several threads gives
// `streamed`, the reading on one thread, whatever the threads and however
// small the pieces; and it is read in as many pieces as the whole read in
// the same pieces (every cut a piece of the whole read proves holds for the
// streamed one, and any doubt gives both back to one thread).
void expect_pieces_read_alike(const fs::path& path, std::size_t index, const XlsxLimits& limits,
                              const std::string& streamed, const std::vector<std::size_t>& piece_sizes) {
  // Every pairing of thread count and piece size is tried, each on two newly opened workbooks so
  // neither reading reuses what the other loaded.
  for (const unsigned threads : {2u, 3u, 8u}) {
    for (const std::size_t piece_bytes : piece_sizes) {
      const XlsxParallelRead parallel{threads, 0, piece_bytes};
      auto in_pieces = XlsxWorkbook::open(path, limits, parallel);
      auto whole = XlsxWorkbook::open(path, limits, parallel);
      // ASSERT here returns from this helper only; the caller's loop goes on to the next sheet.
      ASSERT_TRUE(in_pieces.ok() && whole.ok());
      EXPECT_EQ(first_row_text(in_pieces->read_first_row(index)), streamed)
          << path.filename() << " sheet " << index << ", " << threads << " threads, pieces of " << piece_bytes;
      (void)whole->read_sheet(index);
      EXPECT_EQ(in_pieces->pieces_read().sheet, whole->pieces_read().sheet)
          << path.filename() << " sheet " << index << ", " << threads << " threads, pieces of " << piece_bytes;
    }
  }
}

// Pieces of a few bytes: cut before nearly every row.
const std::vector<std::size_t> kSmallPieces = {1, 90};

// Both readings of every sheet of the workbook at `path`, each from a
// workbook of its own, so neither sees what the other loaded; the streamed
// one also in pieces of `piece_sizes` (expect_pieces_read_alike).
std::vector<Readings> read_both_ways(const fs::path& path, const XlsxLimits& limits = {},
                                     const std::vector<std::size_t>& piece_sizes = kSmallPieces) {
  // Stays empty when the workbook does not open, so callers then compare nothing;
  // expect_read_alike asserts one sheet.
  std::vector<Readings> sheets;
  // This open only lists the sheets; it reads none of them.
  auto names = XlsxWorkbook::open(path, limits);
  if (!names) return sheets;
  for (std::size_t i = 0; i < names->sheet_names().size(); ++i) {
    auto whole = XlsxWorkbook::open(path, limits);
    auto streamed = XlsxWorkbook::open(path, limits);
    // Each sheet gets two workbooks of its own, whole first, then streamed, both printed through
    // first_row_text.
    sheets.push_back({first_row_text(whole->read_sheet(i)), first_row_text(streamed->read_first_row(i))});
    // Opened without parallel settings, the streamed read is expected to count no sheet pieces.
    EXPECT_EQ(streamed->pieces_read().sheet, 0u);
    // The one-thread streamed line becomes the reference the parallel readings of the same sheet
    // must match.
    expect_pieces_read_alike(path, i, limits, sheets.back().streamed, piece_sizes);
  }
  return sheets;
}

// The fixtures carry no expected text here, so only the two readings of each sheet are held
// against each other.
void expect_same_first_row(const fs::path& path, const XlsxLimits& limits = {}) {
  const auto sheets = read_both_ways(path, limits);
  for (std::size_t i = 0; i < sheets.size(); ++i)
    EXPECT_EQ(sheets[i].streamed, sheets[i].whole) << path.filename() << " sheet " << i;
}

// A package of one sheet (and a shared-string table when given), with the
// part names a reader assumes when relationships are missing.
fs::path write_sheet(test::TempDir& dir, const std::string& name, const std::string& rows_xml,
                     const std::vector<std::string>& shared = {}) {
  // Opening with ZIP_TRUNCATE overwrites any file of the same name, so a name reused in the
  // TempDir gives a fresh package.
  const fs::path path = dir / name;
  // The sheet wraps rows_xml in sheetData alone, with no dimension element, so nothing but the
  // cells can give a range its bounds.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="S" sheetId="1"/></sheets></workbook>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows_xml + "</sheetData></worksheet>"},
  };
  if (!shared.empty()) {
    std::string sst = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    // An item starting with "<" goes in as raw markup (a whole si, a comment or blanks); any other
    // is wrapped, e.g. "two" becomes <si><t>two</t></si>, without escaping its text.
    for (const auto& item : shared) sst += item.starts_with("<") ? item : "<si><t>" + item + "</t></si>";
    parts.emplace_back("xl/sharedStrings.xml", sst + "</sst>");
  }
  // zip_open stores libzip's error code here when it returns null.
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr) << "zip_open error " << error;
  // On failure the path is still returned; the test is already marked failed.
  if (archive == nullptr) return path;
  for (const auto& [part, text] : parts) {
    // With freep 0 libzip does not free the bytes, and it reads them only at zip_close, so the
    // strings in parts must live until then, as they do here.
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    EXPECT_GE(zip_file_add(archive, part.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

// The sheet of `rows_xml` (and `shared`) read whole gives `expected`, and
// the streamed first row gives the same.
void expect_read_alike(test::TempDir& dir, const std::string& name, const std::string& rows_xml,
                       const std::vector<std::string>& shared, const std::string& expected,
                       const std::vector<std::size_t>& piece_sizes = kSmallPieces) {
  // Each case is written under its own name in the shared directory, so one case's file never
  // replaces another's within a test.
  const auto sheets = read_both_ways(write_sheet(dir, name + ".xlsx", rows_xml, shared), {}, piece_sizes);
  // Asserted, since a package that did not open leaves no readings and sheets[0] would not exist.
  ASSERT_EQ(sheets.size(), 1u) << name;
  EXPECT_EQ(sheets[0].whole, expected) << name;
  // Held against the whole line rather than expected, so a wrong whole read and a streamed read
  // that differs from it fail as separate checks.
  EXPECT_EQ(sheets[0].streamed, sheets[0].whole) << name;
}

TEST(FirstRow, EveryFixtureReadsAsTheWholeSheetsFirstRow) {
  // Each fixture is read under three limit sets: the defaults, a cap of ten cells, and a
  // max_large_part of 1 << 20 (1,048,576); under each, both readings must succeed or fail alike.
  XlsxLimits few_cells;
  few_cells.max_cells = 10;
  XlsxLimits small_parts;
  small_parts.max_large_part = 1 << 20;
  // VELK_SOURCE_DIR is joined to the literal at compile time, so the fixtures are found in the
  // source tree wherever the test runs.
  for (const auto& entry : fs::directory_iterator(VELK_SOURCE_DIR "/tests/fixtures/xlsx")) {
    if (entry.path().extension() != ".xlsx") continue;
    if (!XlsxWorkbook::open(entry.path())) continue;  // no workbook: no sheet to read
    for (const XlsxLimits& limits : {XlsxLimits(), few_cells, small_parts}) expect_same_first_row(entry.path(), limits);
  }
}

TEST(FirstRow, SheetsOfEveryShape) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string rows;
    std::vector<std::string> shared;
    std::string expected;  // the first row, as both readings give it
  };
  // Rows 2 to 4, each one shared-string cell in column A with indexes 0, 1 and 2, e.g. <row
  // r="2"><c r="A2" t="s"><v>0</v></c></row>; below the header, their indexes are still checked
  // against the table.
  const std::string after_many = [] {
    std::string rows;
    for (int i = 0; i < 3; ++i)
      rows += "<row r=\"" + std::to_string(i + 2) + "\"><c r=\"A" + std::to_string(i + 2) + "\" t=\"s\"><v>" +
              std::to_string(i) + "</v></c></row>";
    return rows;
  }();
  // Items in every shape the table may hold them, with blanks, a comment
  // and line ends between and inside them.
  const std::vector<std::string> tricky_strings = {
      "<si><t>a&amp;b</t></si>", "<si><t><![CDATA[c<d]]></t></si>", "<!-- <si><t>no</t></si> -->\n  ", "<si><t/></si>",
      "<si><t xml:space=\"preserve\"> e </t></si>", "<si><r><t>f</t></r><r><t>g</t></r></si>", "<si>\r\n<t>h\r\ni</t></si>",
      "<si><t>j</t><rPh><t>k</t></rPh></si>", "l"};
  // Items s0 to s1499, so a header naming item 1499 needs the table read to its end.
  std::vector<std::string> many_strings;
  for (int i = 0; i < 1500; ++i) many_strings.push_back("s" + std::to_string(i));
  // Worked cases: in lower_row_comes_later row 2 is given twice and the later B2 9 replaces 2.5,
  // while rows 5 and 7 widen it to A..D; in cells_naming_other_rows each cell goes by its own
  // reference, so B2 sits in row 2 though given under row 4; in
  // shared_strings_counted_past_every_shape the comment is no item, so the table holds eight (0 to
  // 7) and index 8 fails; in blank_looking_cells_bound_nothing only B2 holds a value, so the range
  // is B2 alone.
  const Case cases[] = {
      {"blank_first_rows", R"(<row r="3"><c r="C3" t="inlineStr"><is><t>a</t></is></c><c r="D3"><v>2</v></c></row>)"
                           R"(<row r="4"><c r="C4"><v>3</v></c></row>)",
       {}, "width 2 | text a | integer 2"},
      {"header_narrower", R"(<row r="1"><c r="C1" t="inlineStr"><is><t>h</t></is></c></row>)"
                          R"(<row r="2"><c r="A2"><v>1</v></c><c r="F2"><v>2</v></c></row>)",
       {}, "width 6 | empty  | empty  | text h | empty  | empty  | empty "},
      {"header_wider", R"(<row r="1"><c r="A1"><v>1</v></c><c r="E1" t="b"><v>1</v></c></row>)"
                       R"(<row r="2"><c r="B2"><v>2</v></c></row>)",
       {}, "width 5 | integer 1 | empty  | empty  | empty  | boolean true"},
      {"lower_row_comes_later", R"(<row r="5"><c r="A5"><v>5</v></c></row><row r="2"><c r="B2"><v>2.5</v></c></row>)"
                                R"(<row r="7"><c r="D7"><v>7</v></c></row><row r="2"><c r="B2"><v>9</v></c><c r="C2" t="e"><v>#N/A</v></c></row>)",
       {}, "width 4 | empty  | integer 9 | error #N/A | empty "},
      {"cells_naming_other_rows", R"(<row r="4"><c r="B2"><v>2</v></c><c r="A9"><v>9</v></c></row>)", {},
       "width 2 | empty  | integer 2"},
      {"rich_inline_header", R"(<row><c t="inlineStr"><is><r><t>見</t></r><r><t xml:space="preserve">出し </t></r>)"
                             R"(<rPh><t>ミダシ</t></rPh></is></c><c t="inlineStr"><is><t>a_x000D_b</t></is></c></row>)"
                             R"(<row><c t="inlineStr"><is><t>later</t></is></c></row>)",
       {}, "width 2 | text 見出し  | text a_x000D_b"},
      {"shared_header", R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>0</v></c></row>)" + after_many,
       {"zero", "<si><r><t>o</t></r><r><t>ne</t></r></si>", "two"}, "width 2 | text one | text zero"},
      {"shared_header_after_many_strings",
       R"(<row r="1"><c r="A1" t="s"><v>1499</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="str"><v>f</v></c></row>)" +
           after_many,
       many_strings, "width 3 | text s1499 | text s1 | text f"},
      {"shared_strings_of_every_shape",
       R"(<row r="1"><c r="A1" t="s"><v>7</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c><c r="D1" t="s"><v>3</v></c>)"
       R"(<c r="E1" t="s"><v>4</v></c><c r="F1" t="s"><v>5</v></c><c r="G1" t="s"><v>6</v></c></row><row r="2"><c r="H2" t="s"><v>2</v></c></row>)",
       tricky_strings, "width 7 | text l | text a&b | text c<d | text  e  | text fg | text h\ni | text j"},
      {"shared_strings_counted_past_every_shape", R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row><row r="2"><c r="A2" t="s"><v>8</v></c></row>)",
       tricky_strings, "error: cell A2 refers to a shared string that does not exist (8)"},
      {"later_number_fails", R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="900"><c r="A900"><v>1x</v></c></row>)", {},
       "error: cell A900 holds no number: \"1x\""},
      {"later_shared_index_fails", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>3</v></c></row>)",
       {"only"}, "error: cell A2 refers to a shared string that does not exist (3)"},
      {"later_row_beyond_the_sheet", R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048577"/>)", {},
       "error: row 1048577 is beyond the sheet's last row"},
      {"later_markup_broken", R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>1</c></row>)", {},
       "error: malformed XML in xl/worksheets/sheet1.xml (line 1, column 190): mismatched tag </c>"},
      // A column given again takes the last cell of it that holds a value,
      // whatever kind the earlier ones were; a cell without a reference
      // follows the one before it.
      {"header_giving_columns_again",
       R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1"><v>1</v></c><c r="A1" t="s"><v>0</v></c>)"
       R"(<c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="A1" t="inlineStr"><is><t></t></is></c><c r="A1"/>)"
       R"(<c t="b"><v>1</v></c><c r="C1" t="s"><v>0</v></c><c r="C1" t="str"><v>c</v></c></row>)"
       R"(<row r="2"><c r="A2"><v>3</v></c></row>)",
       {"zero"}, "width 3 | text a | boolean true | text c"},
      {"header_cells_out_of_order",
       R"(<row r="1"><c r="C1"><v>3</v></c><c r="A1"><v>1</v></c><c><v>2</v></c><c r="C1" t="str"><v>three</v></c></row>)"
       R"(<row r="2"><c r="B2"><v>5</v></c><c r="B1"><v>9</v></c></row><row r="1"><c r="A1" t="str"><v>one</v></c></row>)",
       {}, "width 3 | text one | integer 9 | text three"},
      {"blank_cells_only", R"(<row r="1"><c r="A1"/><c r="B1" t="s"/></row>)", {}, "empty"},
      {"blank_looking_cells_bound_nothing",
       R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t></t></is></c><c r="C1" t="str"><v></v></c></row>)"
       R"(<row r="2"><c r="B2" t="s"><v>1</v></c><c r="Z2" t="s"><v>1500</v></c><c r="Y3" t="inlineStr"><is><rPh><t>x</t></rPh></is></c></row>)",
       [&] {
         // Index 0 is the empty string, 1 is "b", 2 to 1499 are fillers, and the item pushed last
         // is index 1500, the one Z2 names.
         std::vector<std::string> strings = {"", "b"};
         for (int i = 2; i < 1500; ++i) strings.push_back("s" + std::to_string(i));
         strings.push_back("<si><r><t></t></r><rPh><t>ヨミ</t></rPh></si>");  // empty, and far past those kept ahead
         return strings;
       }(),
       "width 1 | text b"},
  };
  // Each case is written to its own file named after it and read whole, streamed, and streamed in
  // pieces.
  for (const Case& c : cases) {
    expect_read_alike(dir, c.name, c.rows, c.shared, c.expected);
  }
}

TEST(FirstRow, AHeaderGivingOneCellOverAndOverHoldsItOnce) {
  // A first row that gives A1 hundreds of thousands of times (a file of a
  // few hundred kilobytes can give it millions of times) reads as the whole
  // read reads it, and the streamed read holds one cell for A1 meanwhile,
  // not one for every time the row gives it.
  test::TempDir dir;
  // With twenty bytes allowed per copy the bound below is 6,000,000 bytes, about twice the
  // read-ahead buffers the comment below names.
  constexpr std::size_t kTimes = 300000;
  const struct {
    const char* name;
    std::string cell;
    std::vector<std::string> shared;
  } cases[] = {
      {"inline", R"(<c r="A1" t="inlineStr"><is><t>x</t></is></c>)", {}},
      {"shared", R"(<c r="A1" t="s"><v>0</v></c>)", {"x"}},
  };
  for (const auto& c : cases) {
    std::string rows = "<row r=\"1\">";
    // Sized once for every copy plus the tail, so building the row does not grow the string again
    // and again.
    rows.reserve(kTimes * c.cell.size() + 200);
    for (std::size_t i = 0; i < kTimes; ++i) rows += c.cell;
    // After the copies: A1 once more with "last", which must win, a cell without a reference that
    // follows into B1, and C2 below, widening the range to three columns.
    rows += R"(<c r="A1" t="inlineStr"><is><t>last</t></is></c><c><v>2</v></c></row><row r="2"><c r="C2"><v>3</v></c></row>)";
    expect_read_alike(dir, c.name, rows, c.shared, "width 3 | text last | integer 2 | empty ");

    // A workbook of its own, opened before the measure, so only the streamed read counts toward
    // held.
    auto book = XlsxWorkbook::open(dir / (std::string(c.name) + ".xlsx"));
    ASSERT_TRUE(book.ok()) << c.name;
    std::string streamed;
    const std::size_t held =
        test::peak_heap_growth([&] { streamed = first_row_text(book->read_first_row(std::size_t{0})); });
    EXPECT_EQ(streamed, "width 3 | text last | integer 2 | empty ") << c.name;
    // What reading holds whatever the row gives (the buffers of the
    // inflated XML read ahead, some 3 MB) stays below twenty bytes for
    // every time the row gives A1.
    if (test::heap_metering_available()) EXPECT_LT(held, kTimes * 20) << c.name;
  }
}

// The header row B1:C1 as the first row of a range spanning columns
// `first` to `last` (0-based).
std::string header_spanning(std::uint32_t first, std::uint32_t last) {
  // E.g. header_spanning(1, 6) gives "width 6 | text h | integer 1" and four empty cells: B1 and
  // C1 are the 0-based columns 1 and 2.
  std::string out = "width " + std::to_string(last - first + 1);
  for (std::uint32_t c = first; c <= last; ++c)
    out += c == 1 ? " | text h" : c == 2 ? " | integer 1" : " | empty ";
  return out;
}

TEST(FirstRow, LaterRowsOfEveryShape) {
  // Below the header, rows count only for the columns they span, or for
  // the error they raise; every shape the markup may take there gives what
  // the whole read gives.
  test::TempDir dir;
  // The header fills B1:C1 alone, so each case's width shows which later cells widened the range
  // and which did not.
  const std::string header = R"(<row r="1"><c r="B1" t="inlineStr"><is><t>h</t></is></c><c r="C1"><v>1</v></c></row>)";
  const std::vector<std::string> shared = {"x", ""};  // 1 is an empty string
  // The part's name, as the parse errors quote it.
  const std::string sheet = "xl/worksheets/sheet1.xml";
  // expected is either header_spanning of the columns the valid cells reach, or the error both
  // readings must give; e.g. in the namespace cases a row or cell whose element is in
  // urn:example:e adds nothing, so cell_in_another_namespace stops at D.
  struct Case {
    const char* name;
    std::string rows;
    std::string expected;
  };
  // Worked cases: in rows_without_numbers each row without r follows the one before, so after
  // 1048574 the three unnumbered rows are 1048575 to 1048577 and the last fails, while A5 in the
  // first of them keeps its own column; in cells_without_references the bare cells after E2 fall
  // in F2, G2 and H2, G2 is the empty string and does not count, and the unnumbered row's cell is
  // A3, giving A to H; in cell_past_the_last_column the bare cell after XFD2 would be the 16385th
  // column.
  const Case cases[] = {
      {"plain", R"(<row r="2" spans="1:5"><c r="A2" s="1"><v>1</v></c><c r="E2" s="2" t="s"><v>0</v></c></row>)",
       header_spanning(0, 4)},
      {"blank_cells_bound_nothing",
       R"(<row r="2"><c r="A2"/><c r="F2" t="s"><v>1</v></c><c r="G2"><v></v></c><c r="H2" t="b"><v> </v></c>)"
       R"(<c r="I2" t="e"/><c r="J2" t="inlineStr"><is><t></t></is></c><c r="K2" t="d"><v>  </v></c></row>)"
       R"(<row r="3"><c r="J3" t="s"><v/></c><c r="K3" t="str"><v/></c>)"
       R"(<c r="M3" t="inlineStr"><is><rPh><t>x</t></rPh></is></c><c r="N3" t="inlineStr"><is><r><t></t></r></is></c></row>)",
       header_spanning(1, 2)},
      {"values_of_every_kind",
       R"(<row r="2"><c r="D2" t="str"><v> </v></c><c r="E2" t="x"><v>q</v></c><c r="F2" t="inlineStr"><is><t xml:space="preserve"> </t></is></c>)"
       R"(<c r="G2" t="inlineStr"><v>v</v></c><c r="H2" t="inlineStr"><is><r><t>y</t></r></is></c><c r="I2" t="d"><v>2024-01-01</v></c></row>)",
       header_spanning(1, 8)},
      {"numbers", R"(<row r="2"><c r="D2"><v>1.5E+20</v></c><c r="E2"><v> 12 </v></c><c r="F2"><v>-0.25</v></c>)"
                  R"(<c r="G2"><v>+7</v></c><c r="H2" t="n"><v>inf</v></c></row>)",
       header_spanning(1, 7)},
      {"number_out_of_range", R"(<row r="2"><c r="D2"><v>1</v></c></row><row r="3"><c r="D3"><v>1e999</v></c></row>)",
       "error: cell D3 holds no number: \"1e999\""},
      {"number_sign_twice", R"(<row r="2"><c r="D2"><v>++1</v></c></row>)", "error: cell D2 holds no number: \"+1\""},
      {"shared_index_beyond", R"(<row r="2"><c r="A2" t="s"><v>2</v></c></row>)",
       "error: cell A2 refers to a shared string that does not exist (2)"},
      {"shared_index_overflows", R"(<row r="2"><c r="A2" t="s"><v>4294967296</v></c></row>)",
       "error: cell A2 refers to a shared string that does not exist (4294967296)"},
      {"comments", R"(<row r="2"><c r="B2"><v>1</v></c><!-- <c r="Z2"><v>1</v></c> --><c r="F2"><v>2</v></c></row>)"
                   R"(<!-- <row r="3"><c r="Z3"><v>1</v></c></row> --><row r="4"><c r="G4"><v>1</v></c></row>)",
       header_spanning(1, 6)},
      {"cdata", R"(<row r="2"><c r="G2"><v><![CDATA[12]]></v></c></row><row r="3"><c r="H3"><v><![CDATA[1x]]></v></c></row>)",
       "error: cell H3 holds no number: \"1x\""},
      {"processing_instruction", R"(<row r="2"><?pi <c r="Z2"><v>1</v></c>?><c r="E2"><v>1</v></c></row>)",
       header_spanning(1, 4)},
      {"rows_without_numbers", R"(<row r="1048574"/><row><c r="A5"><v>1</v></c></row><row/><row></row>)",
       "error: row 1048577 is beyond the sheet's last row"},
      {"cells_without_references",
       R"(<row r="2"><c r="E2"><v>1</v></c><c><v>1</v></c><c t="s"><v>1</v></c><c><v>2</v></c></row><row><c t="b"><v>1</v></c></row>)",
       header_spanning(0, 7)},
      {"cells_outside_rows", R"(<row r="2"><c r="E2"><v>1</v></c></row><c><v>1</v></c><row r="3"><c r="A3" t="s"><v>1</v></c></row><c r="G"><v>1</v></c>)",
       header_spanning(1, 6)},
      {"reference_of_a_column_only", R"(<row r="2"><c r="G"><v>1</v></c><c r="h2"><v>1</v></c></row>)", header_spanning(1, 7)},
      {"cell_past_the_last_column", R"(<row r="2"><c r="XFD2"/><c><v>1</v></c></row>)",
       "error: a cell lies beyond the sheet's last column"},
      {"cell_in_the_header_row", R"(<row r="2"><c r="A2"><v>1</v></c><c r="E1"><v>9</v></c></row>)",
       "width 5 | empty  | text h | integer 1 | empty  | integer 9"},
      {"header_row_again", R"(<row r="3"><c r="D3"><v>1</v></c></row><row r="1"><c r="A1"><v>5</v></c></row>)",
       "width 4 | integer 5 | text h | integer 1 | empty "},
      {"entities", R"(<row r="2"><c r="&#x46;2"><v>&#x31;</v></c><c r="G2" t="inlineStr"><is><t>&amp;</t></is></c></row>)",
       header_spanning(1, 6)},
      {"undefined_entity", R"(<row r="2"><c r="F2"><v>1</v></c></row><row r="3"><c r="F3"><v>&bogus;</v></c></row>)",
       "error: malformed XML in " + sheet + " (line 1, column 273): undefined entity &bogus;"},
      {"blank_normalised_in_a_reference", "<row r=\"2\"><c r=\"F2\t\"><v>1</v></c></row>",
       "error: invalid cell reference \"F2 \""},
      {"line_ends", "<row r=\"2\">\r\n<c r=\"F2\"><v>1\r\n</v></c>\n</row>\n\n<row r=\"3\"><c r=\"G3\" t=\"str\"><v>\r</v></c></row>\n",
       header_spanning(1, 6)},
      {"unusual_blanks", "<row  r=\"2\" ><c\nr=\"F2\"\t><v>1</v ></c ></row ><row r=\"3\"><c r=\"G3\" ><v>1</v></c></row>",
       header_spanning(1, 6)},
      {"single_quotes", R"(<row r='2'><c r='G2' t='n'><v>1</v></c></row>)", header_spanning(1, 6)},
      {"prefixed_elements", R"(<x:row r="2"><x:c r="G2"><x:v>1</x:v></x:c></x:row>)", header_spanning(1, 6)},
      {"prefixed_attributes",
       R"(<row r="2" x14ac:dyDescent="0.25"><c r="A2" x:t="s"><v>1</v></c><c r="G2" x:t="s"><v>0</v></c></row><row x:r="9"><c x:r="H"><v>1</v></c></row>)",
       header_spanning(1, 7)},
      {"prefixed_row_number", R"(<row x:r="1048577"/>)", "error: row 1048577 is beyond the sheet's last row"},
      {"row_in_another_namespace", R"(<row r="2" xmlns="urn:example:e"><c r="G2"><v>1</v></c></row>)", header_spanning(1, 2)},
      {"cell_in_another_namespace", R"(<row r="2"><c r="D2"><v>1</v></c><c r="G2" xmlns="urn:example:e"><v>1</v></c></row>)",
       header_spanning(1, 3)},
      {"rows_where_another_namespace_is_the_default",
       R"(<e:group xmlns:e="urn:example:e" xmlns="urn:example:e"><row r="3"><c r="H3"><v>1</v></c></row></e:group>)",
       header_spanning(1, 2)},
      {"namespaces_declared_on_rows",
       R"(<row r="2" xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="F2"><v>1</v></c></row>)"
       R"(<row r="3" xmlns:e="urn:example:e"><c r="G3"><v>1</v></c><e:c r="J3"><v>1</v></e:c></row>)",
       header_spanning(1, 6)},
      {"other_cell_attributes", R"(<row r="2"><c r="F2" cm="1" vm="2" ph="1"><v>1</v></c></row>)", header_spanning(1, 5)},
      {"formulas", R"(<row r="2"><c r="G2"><f>A1&lt;1</f><v>2</v></c><c r="H2" t="str"><f t="shared" si="0"/><v></v></c></row>)",
       header_spanning(1, 6)},
      {"two_values", R"(<row r="2"><c r="G2" t="str"><v></v><v>a</v></c></row>)", header_spanning(1, 6)},
      {"duplicate_attribute", R"(<row r="2"><c r="F2" r="G2"><v>1</v></c></row>)",
       "error: malformed XML in " + sheet + " (line 1, column 221): duplicate attribute r"},
      {"duplicate_style", R"(<row r="2"><c r="F2" s="1" s="1"><v>1</v></c></row>)",
       "error: malformed XML in " + sheet + " (line 1, column 221): duplicate attribute s"},
      {"mismatched_tag", "<row r=\"2\"><c r=\"F2\"><v>1</v></c></row>\n<row r=\"3\"><c r=\"F3\"><v>1</v></x></row>",
       "error: malformed XML in " + sheet + " (line 2, column 29): mismatched tag </x>"},
      {"tag_not_closed", R"(<row r="2"><c r="F2"<v>1</v></c></row>)",
       "error: malformed XML in " + sheet + " (line 1, column 221): attributes must be separated by blanks"},
      {"lone_slash", R"(<row r="2"><c r="F2"/ ><v>1</v></c></row>)",
       "error: malformed XML in " + sheet + " (line 1, column 221): '/' not followed by '>' in a tag"},
      {"less_than_in_a_value", R"(<row r="2"><c r="F<2"><v>1</v></c></row>)",
       "error: malformed XML in " + sheet + " (line 1, column 221): '<' in an attribute value"},
      {"bad_reference", R"(<row r="2"><c r="2F"><v>1</v></c></row>)", "error: invalid cell reference \"2F\""},
      {"bad_row_numbers", R"(<row r="2"/><row r="0"/>)", "error: invalid row number \"0\""},
      {"row_number_with_a_sign", R"(<row r="+3"/>)", "error: invalid row number \"+3\""},
      {"control_character", "<row r=\"2\"><c r=\"F2\" t=\"str\"><v>a\x01</v></c></row>",
       "error: malformed XML in " + sheet + " (line 1, column 0): a control character XML does not allow"},
      {"broken_utf8", "<row r=\"2\"><c r=\"F2\" t=\"str\"><v>a\xC3(</v></c></row>",
       "error: malformed XML in " + sheet + " (line 1, column 0): not valid UTF-8"},
      {"row_not_closed", R"(<row r="2"><c r="F2"><v>1</v></c>)",
       "error: malformed XML in " + sheet + " (line 1, column 243): mismatched tag </sheetData>"},
  };
  // Every case follows the same header and shares the two-item table; its rows are appended after
  // the header row.
  for (const Case& c : cases) {
    expect_read_alike(dir, c.name, header + c.rows, shared, c.expected);
  }
}

TEST(FirstRow, LongSheetsReadAsTheWholeSheet) {
  // Many rows, so that rows are cut by the reads of the inflated part at
  // every place, with a fault or a wider cell near the end.
  test::TempDir dir;
  // B1 names item 0 ("h") and C1 holds 1; the loop's rows fill only B to D, so the clean sheet is
  // three wide.
  std::string rows = R"(<row r="1"><c r="B1" t="s"><v>0</v></c><c r="C1"><v>1</v></c></row>)";
  // Rows 2 to 19999, each ending in a line break: B names item r % 2, C holds r * 0.5 as
  // std::to_string prints it (row 3 gives 1.500000), and D an inline string, empty on every third
  // row.
  for (int r = 2; r < 20000; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\" spans=\"1:4\"><c r=\"B" + n + "\" s=\"1\" t=\"s\"><v>" + std::to_string(r % 2) +
            "</v></c><c r=\"C" + n + "\"><v>" + std::to_string(r * 0.5) + "</v></c><c r=\"D" + n +
            "\" t=\"inlineStr\"><is><t>" + (r % 3 == 0 ? "" : "t") + "</t></is></c></row>\n";
  }
  // Item 0 is the header's text; item 1 only appears in later rows.
  const std::vector<std::string> shared = {"h", "x"};
  const struct {
    const char* name;
    std::string tail;
    std::string expected;
  } cases[] = {
      {"clean", "", "width 3 | text h | integer 1 | empty "},
      {"wider_at_the_end", R"(<row r="30000"><c r="F30000"><v>1</v></c></row>)",
       "width 5 | text h | integer 1 | empty  | empty  | empty "},
      {"bad_number_at_the_end", R"(<row r="30000"><c r="A30000"><v>1,5</v></c></row>)",
       "error: cell A30000 holds no number: \"1,5\""},
      {"broken_markup_at_the_end", R"(<row r="30000"><c r="A30000"><v>1</v></row>)",
       "error: malformed XML in xl/worksheets/sheet1.xml (line 19999, column 37): mismatched tag </row>"},
      {"control_character_at_the_end", "<row r=\"30000\"><c r=\"A30000\" t=\"str\"><v>\x02</v></c></row>",
       "error: malformed XML in xl/worksheets/sheet1.xml (line 18598, column 97): a control character XML does not allow"},
      {"broken_utf8_at_the_end", "<row r=\"30000\"><c r=\"A30000\" t=\"str\"><v>\xE3\x81</v></c></row>",
       "error: malformed XML in xl/worksheets/sheet1.xml (line 18598, column 97): not valid UTF-8"},
      {"undefined_entity_at_the_end", "<row r=\"30000\"><c r=\"A30000\" t=\"str\"><v>&bogus;</v></c></row>",
       "error: malformed XML in xl/worksheets/sheet1.xml (line 19999, column 40): undefined entity &bogus;"},
  };
  for (const auto& c : cases) {
    // In pieces of a few KB: hundreds of them, the fault or the wider cell
    // in the last.
    expect_read_alike(dir, c.name, rows + c.tail, shared, c.expected, {1000, 7777});
  }
}

TEST(FirstRow, SharedStringTablesOfOddShapes) {
  // The header names the table's second string; the table is counted and
  // read as the whole read counts and reads it, or fails as it fails.
  const std::string sheet = test::sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row>)");
  // In items_of_another_namespace the si elements in urn:example:e count for nothing, so b is item
  // 0 and d item 1; in an_item_as_the_root no sst holds the si, so no item 1 exists;
  // items_inside_other_elements still counts the si inside x as item 0.
  const struct {
    const char* name;
    std::string table;
    std::string expected;
  } cases[] = {
      {"plain", "<sst><si><t>a</t></si>\n<si><t>b</t></si></sst>", "width 1 | text b"},
      {"an_item_as_the_root", "<si><t>a</t></si>",
       "error: cell A1 refers to a shared string that does not exist (1)"},
      {"items_after_the_root", "<sst><si><t>a</t></si></sst><si><t>b</t></si>",
       "error: malformed XML in xl/sharedStrings.xml (line 1, column 28): junk after the document's element"},
      {"items_inside_other_elements", "<sst><x><si><t>a</t></si></x><si><t>b</t></si></sst>", "width 1 | text b"},
      {"nested_items", "<sst><si><t>a</t><si><t>b</t></si></si><si><t>c</t></si></sst>", "width 1 | text b"},
      {"items_of_another_namespace",
       R"(<sst><e:x xmlns="urn:example:e" xmlns:e="urn:example:e"><si><t>a</t></si></e:x><si><t>b</t></si>)"
       R"(<si xmlns="urn:example:e"><t>c</t></si><si><t>d</t></si></sst>)",
       "width 1 | text d"},

      {"item_not_closed", "<sst><si><t>a</t></si><si><t>b</t></sst>",
       "error: malformed XML in xl/sharedStrings.xml (line 1, column 34): mismatched tag </sst>"},
  };
  for (const auto& c : cases) {
    const std::string bytes = test::workbook_with_sheet(sheet, ZIP_CM_DEFLATE, c.table);
    // Two workbooks over the same bytes, so neither reading sees what the other loaded.
    auto whole = XlsxWorkbook::open_bytes(bytes);
    auto streamed = XlsxWorkbook::open_bytes(bytes);
    ASSERT_TRUE(whole.ok() && streamed.ok()) << c.name;
    const std::string whole_row = first_row_text(whole->read_sheet(std::size_t{0}));
    EXPECT_EQ(whole_row, c.expected) << c.name;
    EXPECT_EQ(first_row_text(streamed->read_first_row(std::size_t{0})), whole_row) << c.name;
  }
}

TEST(FirstRow, PartsEndingAboutWhereTheInflatingGoesToAThread) {
  // The streamed read inflates a part on a thread of its own once it is
  // longer than the first reads (16 KB, then 32 KB more): parts that end
  // just before, at and after either bound, whole or broken in their last
  // bytes, stored or deflated, read as the whole read reads them.
  const std::string sheet_head =
      R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>)";
  const std::string sheet_foot = "</sheetData></worksheet>";
  // Item 0 is "h", the header's text; item 1 is the filler that pads the table to its size.
  const std::string table_head = "<sst><si><t>h</t></si><si><t>";
  const std::string table_foot = "</sst>";
  // `head`, text filling the part up to `size` bytes, `tail`, `foot`.
  const auto part = [](const std::string& head, const std::string& tail, const std::string& foot, std::size_t size) {
    // The table's filler sits in an item's <t>, the sheet's in an inline cell of row 2, so each
    // gets the closing tags of its own.
    const std::string close = head.starts_with("<sst") ? "</t></si>" : "</t></is></c></row>";
    const std::size_t frame = head.size() + close.size() + tail.size() + foot.size();
    return head + std::string(size - frame, 'p') + close + tail + foot;
  };
  // expected is a fragment matched with find, since a parse error's line and column move with the
  // size; whole and streamed lines still must match in full.
  const struct {
    const char* name;
    std::string sheet_tail;
    std::string table_tail;
    std::string expected;
  } ends[] = {
      {"whole", "", "", "width 1 | text h"},
      {"sheet_number_broken", R"(<row r="3"><c r="A3"><v>1x</v></c></row>)", "",
       "error: cell A3 holds no number: \"1x\""},
      {"sheet_markup_broken", R"(<row r="3"><c r="A3"><v>1</c></row>)", "", "mismatched tag </c>"},
      {"table_markup_broken", "", "<si><t>x</si>", "mismatched tag </si>"},
  };
  // 3 * kFirstReads, 49,152 bytes, is the 16 KB plus the 32 KB more from the comment above.
  const std::size_t kFirstReads = 16384;
  for (const std::size_t bound : {kFirstReads, 3 * kFirstReads}) {
    // One byte short of each bound, at it, and one byte past it.
    for (const std::size_t size : {bound - 1, bound, bound + 1}) {
      for (const auto& end : ends) {
        // ZIP_CM_STORE keeps the part's bytes as they are; ZIP_CM_DEFLATE compresses them, so the
        // inflating has work to do.
        for (const std::int32_t method : {ZIP_CM_DEFLATE, ZIP_CM_STORE}) {
          const std::string sheet = part(sheet_head, end.sheet_tail, sheet_foot, size);
          const std::string table = part(table_head, end.table_tail, table_foot, size);
          // Both parts must end exactly where intended, or the bounds are not the ones tested.
          ASSERT_EQ(sheet.size(), size);
          ASSERT_EQ(table.size(), size);
          const std::string bytes = test::workbook_with_sheet(sheet, method, table);
          auto whole = XlsxWorkbook::open_bytes(bytes);
          auto streamed = XlsxWorkbook::open_bytes(bytes);
          ASSERT_TRUE(whole.ok() && streamed.ok());
          const std::string whole_row = first_row_text(whole->read_sheet(std::size_t{0}));
          const std::string at = std::string(end.name) + ", " + std::to_string(size) + " bytes, method " +
                                 std::to_string(method);
          // The whole read must give the end's result, so a case that fails to break the part as
          // meant shows here.
          EXPECT_NE(whole_row.find(end.expected), std::string::npos) << at << ": " << whole_row;
          EXPECT_EQ(first_row_text(streamed->read_first_row(std::size_t{0})), whole_row) << at;
        }
      }
    }
  }
}

TEST(FirstRow, TheCellLimitActsAsInTheWholeRead) {
  // Past the limit the whole read fails when a later row follows, and gives
  // an empty range when the last stored row passes it; in order or not.
  test::TempDir dir;
  XlsxLimits limits;
  // A cap of four cells; sheet 0 holds six, sheet 1 five, sheet 2 three with row 2 given on both
  // sides of row 1, and sheet 3 exactly four.
  limits.max_cells = 4;
  const char* sheets[] = {
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c><c r="C2"><v>1</v></c><c r="E2"><v>1</v></c></row><row r="3"><c r="A3"><v>1</v></c></row>)",
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c><c r="C2"><v>1</v></c><c r="E2"><v>1</v></c></row>)",
      R"(<row r="2"><c r="A2"><v>1</v></c></row><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="B2"><v>1</v></c></row>)",
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>1</v></c><c r="C1"><v>1</v></c><c r="D1"><v>1</v></c></row>)",
  };
  // n names the files limit0 to limit3 in order, so the first two are read again by name below.
  int n = 0;
  for (const char* rows : sheets) {
    const fs::path path = write_sheet(dir, "limit" + std::to_string(n++) + ".xlsx", rows);
    const auto read = read_both_ways(path, limits);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].streamed, read[0].whole) << rows;
  }
  // limit0: rows 1 and 2 hold five cells, past four, and row 3 follows, so the read fails.
  EXPECT_EQ(read_both_ways(dir / "limit0.xlsx", limits)[0].whole, "error: the sheet holds more than 4 cells");
  // limit1: five cells too, but row 2 is the last stored row, so the read gives an empty range
  // instead of an error.
  EXPECT_EQ(read_both_ways(dir / "limit1.xlsx", limits)[0].whole, "empty");
}

TEST(FirstRow, WorkbooksAsWritersSaveThem) {
  // A header that starts right of column A below blank rows, with an empty
  // cell, every kind of value, and later rows wider than it.
  test::TempDir dir;
  // The header holds six values, the second of them an empty cell; the 300 rows below hold seven
  // each.
  test::FixtureRows rows = {{"管理ID", test::FixtureCell(), 1.5, 25, true, test::FixtureCell::date(45292)}};
  for (int r = 0; r < 300; ++r)
    rows.push_back({"NSMT-" + std::to_string(r), r, test::FixtureCell(), "　全角", 0.1 * r, false, "wider"});
  const fs::path written = dir / "written.xlsx";
  // Two sheets; only sheet 0 is held to exact text below, Other is only compared across the two
  // readings.
  ASSERT_TRUE(test::write_workbook(written, {{"Data", rows, 3, 2}, {"Other", {{"x"}}}}));
  expect_same_first_row(written);
  // Width 7 since the later rows hold seven values to the header's six, leaving the header's last
  // cell empty; the empty second cell stays inside the width.
  EXPECT_EQ(read_both_ways(written)[0].streamed,
            "width 7 | text 管理ID | empty  | float 1.5 | integer 25 | boolean true | datetime 45292 | empty ");
}

}  // namespace
}  // namespace velk
