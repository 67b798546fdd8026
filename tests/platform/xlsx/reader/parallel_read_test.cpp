// A sheet and its shared strings read in pieces on several threads against
// the same read on one thread: the same range or the same error, however
// the part is cut; and the same for the header read (read_first_row). Pieces of a few bytes cut the small fixtures before
// nearly every row and string.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/zip_package.hpp"
#include "support/range_text.hpp"

namespace velk {
namespace {

// The SpreadsheetML main namespace, used as the default or prefixed namespace in the sheet and
// shared-string XML built below.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// What a read of the first sheet gives, as text: the error, or the extent
// and every cell's kind and text; and how many pieces it took.
struct Read {
  // Either "open: " or "error: " followed by the message, or range_text of the range read. Cases
  // compare only this text across thread settings.
  std::string outcome;
  // Taken after the read, so it counts the pieces that read used for the sheet and for its shared
  // strings.
  XlsxWorkbook::PiecesRead pieces;
};

using test::range_text;

// Opens the package with the given limits and parallel settings and reads sheet 0. Every failure
// is folded into `outcome`, so a one-thread error and a pieces error compare as plain strings.
Read read_first_sheet(const std::string& package, const XlsxParallelRead& parallel, const XlsxLimits& limits = {}) {
  auto workbook = XlsxWorkbook::open_bytes(package, limits, parallel);
  if (!workbook) return {"open: " + workbook.error(), {}};
  auto range = workbook->read_sheet(std::size_t{0});
  return {range ? range_text(*range) : "error: " + range.error(), workbook->pieces_read()};
}

// One thread with zero in the other fields: the baseline that every pieces read must match. The
// tests expect it to take no sheet pieces.
XlsxParallelRead on_one_thread() { return {1, 0, 0}; }
// Differs from on_one_thread only in the thread count and the piece size in bytes; the middle
// field stays 0.
XlsxParallelRead in_pieces(unsigned threads, std::size_t piece_bytes) { return {threads, 0, piece_bytes}; }

// How a fixture's read in pieces must go besides giving the one-thread
// outcome.
enum class Pieces { Many, One, None, Any };

struct Case {
  const char* name;
  std::string sheet;
  std::string shared_strings;
  Pieces sheet_pieces;
  // Left as Any, a case does not check the shared-string piece count.
  Pieces string_pieces = Pieces::Any;
  XlsxLimits limits = {};
};

// Calls `row(r, scratch)` for r from 1 to `count`. `row` writes into `scratch` and returns it, so
// each row is appended before the next call overwrites it.
std::string rows(int count, const std::string& (*row)(int, std::string&)) {
  std::string xml;
  std::string scratch;
  for (int r = 1; r <= count; ++r) xml += row(r, scratch);
  return xml;
}

// A row of every kind of cell, numbered r.
const std::string& mixed_row(int r, std::string& xml) {
  // Cell types by column: A is a number, B an inline string with an escaped ampersand, C shared
  // string r % 4, D boolean r % 2, F an error, G a formula string and H a date. Column E is
  // skipped, leaving a gap in each row.
  const std::string n = std::to_string(r);
  // The date's day is 1 + r % 9, always one digit. For example, r = 10 gives 2024-01-02, and r = 9
  // gives 2024-01-01.
  xml = "<row r=\"" + n + "\" spans=\"1:8\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
        "\" t=\"inlineStr\"><is><t>inline &amp; " + n + "</t></is></c><c r=\"C" + n + "\" t=\"s\"><v>" +
        std::to_string(r % 4) + "</v></c><c r=\"D" + n + "\" t=\"b\"><v>" + std::to_string(r % 2) +
        "</v></c><c r=\"F" + n + "\" t=\"e\"><v>#N/A</v></c><c r=\"G" + n + "\" t=\"str\"><v>f" + n +
        "</v></c><c r=\"H" + n + "\" t=\"d\"><v>2024-01-0" + std::to_string(1 + r % 9) + "</v></c></row>";
  return xml;
}

// Four shared strings, indices 0 to 3, matching mixed_row's r % 4. They include a string split
// into runs, a phonetic run and spaces kept by xml:space.
const std::string kStrings = std::string("<sst xmlns=\"") + kMain +
                             "\"><si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si>"
                             "<si><t>two</t><rPh><t>ni</t></rPh></si><si><t xml:space=\"preserve\"> three </t></si></sst>";

std::vector<Case> cases() {
  std::vector<Case> all;
  // Forty mixed rows make enough rows and strings that 1-byte cuts must give more than two pieces
  // of each.
  all.push_back({"rows of every kind of cell", test::sheet_xml(rows(40, mixed_row)), kStrings, Pieces::Many, Pieces::Many});
  // Rows are out of order, and rows 2 and 9 appear twice far apart. The pieces read must combine
  // them into the same range as one scan does.
  all.push_back({"rows out of order and given twice, far apart",
                 test::sheet_xml("<row r=\"9\"><c r=\"A9\"><v>9</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"
                                 "<row r=\"30\"><c r=\"Z30\"><v>30</v></c><c r=\"XFD30\"><v>31</v></c></row>"
                                 "<row r=\"2\"><c r=\"B2\"><v>22</v></c><c r=\"C2\"><v>23</v></c></row>"
                                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"9\"><c r=\"D9\"><v>99</v></c></row>"),
                 {}, Pieces::Many});
  // Row 3 is given three times in a row, and A3 and A4 repeat within a row, one A4 being empty.
  // Whichever value the one-thread read keeps, the pieces read must keep too.
  all.push_back({"one row given twice in a row, and cells given again",
                 test::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                 "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"C3\"><v>3</v></c></row>"
                                 "<row r=\"3\"><c r=\"A3\"><v>10</v></c><c r=\"B3\"><v>2</v></c><c r=\"A3\"><v>11</v></c></row>"
                                 "<row r=\"3\"><c r=\"AZ3\"><v>52</v></c></row>"
                                 "<row r=\"4\"><c r=\"A4\"><v>4</v></c><c r=\"A4\"/><c r=\"A4\"><v>44</v></c></row>"),
                 {}, Pieces::Many});
  // Positions here come from the previous cell or row rather than from references, so a cut must
  // not lose where the last numbered row or cell left off.
  all.push_back({"cells without references and rows without numbers after numbered ones",
                 test::sheet_xml("<row r=\"2\"><c><v>1</v></c><c><v>2</v></c><c r=\"E2\"><v>5</v></c><c><v>6</v></c></row>"
                                 "<row><c><v>7</v></c></row><row><c r=\"C\"><v>8</v></c></row>"
                                 "<row r=\"7\"><c><v>9</v></c></row><row><c><v>10</v></c></row>"),
                 {}, Pieces::Many});
  // The spans attribute holds the text "r=5". With no piece count expected, the sheet must go back
  // to the one-thread read instead of being taken for row 5.
  all.push_back({"a row without a number whose attributes look like one",
                 test::sheet_xml("<row r=\"3\"><c><v>1</v></c></row><row spans=\"a r=5\"><c><v>2</v></c></row>"
                                 "<row r=\"8\"><c><v>3</v></c></row>"),
                 {}, Pieces::None});
  // With no row numbers to place them, the rows stay in a single piece.
  all.push_back({"rows without numbers only", test::sheet_xml("<row><c><v>1</v></c></row><row><c><v>2</v></c></row>"),
                 {}, Pieces::One});
  // Row-like text inside CDATA, a comment and a processing instruction is not markup. A cut inside
  // any of them must not start a row, so the read is given back whole.
  all.push_back({"a comment and a CDATA section holding rows",
                 test::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<row r=\"7\"><c r=\"A7\">]]></t></is></c></row>"
                                 "<!-- <row r=\"8\"><c r=\"A8\"><v>8</v></c></row> -->"
                                 "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><?pi <row r=\"9\"> ?>"
                                 "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"),
                 {}, Pieces::None});
  // A row inside another element is not a direct child of the sheet data, so the piece scan cannot
  // handle it and the one-thread read takes over.
  all.push_back({"a row nested in another element",
                 test::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><x><row r=\"2\"><c r=\"A2\"><v>2</v></c></row></x>"
                                 "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"),
                 {}, Pieces::None});
  // The default namespace changes on the sheet data and on one row, and a cell carries the x
  // prefix. Only rows and cells in the main namespace count, as decided by the one-thread read.
  all.push_back({"namespaces declared on the sheet data, rows of another namespace",
                 std::string("<worksheet xmlns=\"urn:other\" xmlns:x=\"") + kMain + "\"><x:sheetData xmlns=\"" + kMain +
                     "\"><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                     "<row xmlns=\"urn:other\" r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
                     "<row r=\"3\"><x:c r=\"B3\"><v>3</v></x:c></row><row r=\"4\"><c r=\"C4\"><v>4</v></c></row>"
                     "</x:sheetData><rowBreaks><brk id=\"2\"/></rowBreaks></worksheet>",
                 {}, Pieces::Many});
  // Prefixed rows are expected to make a single piece rather than many.
  all.push_back({"prefixed rows only",
                 std::string("<x:worksheet xmlns:x=\"") + kMain +
                     "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>"
                     "<x:row r=\"2\"><x:c r=\"A2\"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>",
                 {}, Pieces::One});
  // Covers a UTF-8 byte-order mark, a declaration, CRLF and spaces between rows, and a value with
  // spaces around it. None of these may stop the sheet being cut into many pieces.
  all.push_back({"line ends and blanks between rows, a declaration and a byte-order mark",
                 std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<worksheet xmlns=\"") + kMain +
                     "\">\r\n<sheetData>\r\n" + rows(12, mixed_row) + "\r\n  <row r=\"20\">\n<c r=\"A20\"><v> 7 </v></c></row>\r\n"
                     "</sheetData>\r\n<mergeCells count=\"0\"/></worksheet>\r\n",
                 kStrings, Pieces::Many});
  all.push_back({"a sheet in UTF-16",
                 [] {
                   const std::string ascii = std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"") +
                                             kMain + "\"><sheetData>" + rows(5, mixed_row) + "</sheetData></worksheet>";
                   // The FF FE mark and a zero byte after each ASCII byte make UTF-16
                   // little-endian. A byte-based cut cannot handle that, so no pieces are
                   // expected.
                   std::string utf16 = "\xFF\xFE";
                   for (const char c : ascii) utf16 += std::string{c, '\0'};
                   return utf16;
                 }(),
                 kStrings, Pieces::None});
  // A comment holds an si element, and one si is empty. With no string pieces expected, these
  // strings are read in one go, and the sheet in many pieces must still resolve the same indices.
  all.push_back({"shared strings in pieces, a comment among them holding a string",
                 test::sheet_xml(rows(6, mixed_row)),
                 std::string("<sst xmlns=\"") + kMain + "\" count=\"6\" uniqueCount=\"5\"><si><t>zero</t></si>"
                     "<!-- <si><t>not one</t></si> --><si><t>one</t></si><si/><si><t>three</t></si></sst>",
                 Pieces::Many, Pieces::None});
  // One si is nested inside another, and a character reference is used. The string piece count is
  // left open, but the outcome must match.
  all.push_back({"shared strings in pieces, one of them nested",
                 test::sheet_xml(rows(6, mixed_row)),
                 std::string("<sst xmlns=\"") + kMain + "\"><si><t>zero</t></si><si><t>o</t><si><t>ne</t></si></si>"
                     "<si><t>two</t></si><si><t>three &#x4E00;</t></si></sst>",
                 Pieces::Many, Pieces::Any});
  // Errors: the read on one thread tells which, and where.
  all.push_back({"malformed XML in a later row",
                 test::sheet_xml(rows(20, mixed_row) + "<row r=\"21\"><c r=\"A21\"><v>1</v></x></row>" + rows(3, mixed_row)),
                 kStrings, Pieces::None});
  // An undefined entity must give the same error text as the one-thread read, with no pieces
  // counted.
  all.push_back({"an undefined entity in a later row",
                 test::sheet_xml(rows(15, mixed_row) + "<row r=\"16\"><c r=\"A16\"><v>1&nope;</v></c></row>"),
                 kStrings, Pieces::None});
  all.push_back({"a bad number in a later row",
                 test::sheet_xml(rows(15, mixed_row) + "<row r=\"16\"><c r=\"A16\"><v>x1</v></c></row>"),
                 kStrings, Pieces::None});
  // A0 is not a valid reference, and index 9 is past the four strings. The error must be the one
  // the one-thread read meets first.
  all.push_back({"a bad cell reference and a shared string beyond the table in later rows",
                 test::sheet_xml(rows(15, mixed_row) + "<row r=\"16\"><c r=\"A0\"><v>1</v></c></row>"
                                 "<row r=\"17\"><c r=\"A17\" t=\"s\"><v>9</v></c></row>"),
                 kStrings, Pieces::None});
  // Row 1048577 is one past the last row of an xlsx sheet.
  all.push_back({"a row beyond the sheet's last row", test::sheet_xml(rows(5, mixed_row) + "<row r=\"1048577\"/>"),
                 kStrings, Pieces::None});
  // The XML stops with row 6 and its tags still open.
  all.push_back({"the sheet ends inside a row", std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" +
                                                    rows(5, mixed_row) + "<row r=\"6\"><c r=\"A6\"><v>1</v></c>",
                 kStrings, Pieces::None});
  XlsxLimits few_cells;
  // Seven cells per mixed row pass 40 in row 6 (5 rows make 35 cells, 6 make 42), well before the
  // last of 12 rows.
  few_cells.max_cells = 40;
  all.push_back({"the cell limit passed in a later row", test::sheet_xml(rows(12, mixed_row)), kStrings, Pieces::None,
                 Pieces::Any, few_cells});
  XlsxLimits last_row_too_many;
  last_row_too_many.max_cells = 9;  // the last row stored at the end passes it: an empty range, no error
  // The sheet is still read in many pieces, and the pieces must reach the same empty, error-free
  // range as one thread.
  all.push_back({"the cell limit passed by the last row",
                 test::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"H1\"><v>2</v></c></row>"
                                 "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"
                                 "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\"><v>2</v></c></row>"),
                 {}, Pieces::Many, Pieces::Any, last_row_too_many});
  return all;
}

// Many means more than two, so a single cut into two pieces does not pass for many.
void expect_pieces(Pieces expected, std::size_t pieces) {
  switch (expected) {
    case Pieces::Many: EXPECT_GT(pieces, 2u); break;
    case Pieces::One: EXPECT_EQ(pieces, 1u); break;
    case Pieces::None: EXPECT_EQ(pieces, 0u); break;
    case Pieces::Any: break;
  }
}

// The header read (read_first_row) of the first sheet, as text, and how
// many pieces it took.
Read read_header(const std::string& package, const XlsxParallelRead& parallel, const XlsxLimits& limits = {}) {
  // Same as read_first_sheet but reads only the first row through read_first_row. pieces_read is
  // taken afterwards for the sheet count.
  auto workbook = XlsxWorkbook::open_bytes(package, limits, parallel);
  if (!workbook) return {"open: " + workbook.error(), {}};
  auto range = workbook->read_first_row(std::size_t{0});
  return {range ? range_text(*range) : "error: " + range.error(), workbook->pieces_read()};
}

using SheetRead = Read (*)(const std::string&, const XlsxParallelRead&, const XlsxLimits&);

// Every case read through `read` on one thread and in pieces of every cut:
// the same outcome. Cut before nearly every row, the sheet is read in
// pieces, or given back to the one-thread read where the pieces cannot tell
// (for the header read, a sheet past the cell limit is read whole, which
// then tells).
void expect_every_cut_gives_one_thread(SheetRead read, bool reads_shared_strings) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Cases with `{}` shared strings pass an empty string here.
    const std::string package = test::workbook_with_sheet(c.sheet, ZIP_CM_DEFLATE, c.shared_strings);
    const Read one = read(package, on_one_thread(), c.limits);
    // The one-thread baseline must never cut the sheet.
    EXPECT_EQ(one.pieces.sheet, 0u);
    for (const unsigned threads : {2u, 3u, 8u}) {
      // Each outcome is compared at 1, 90 and 700 bytes and 2, 3 and 8 threads. Piece counts are
      // checked only for 1-byte cuts, which fall before nearly every row, since counts for larger
      // cuts depend on each fixture's size.
      for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{90}, std::size_t{700}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece_bytes) + " bytes");
        const Read many = read(package, in_pieces(threads, piece_bytes), c.limits);
        EXPECT_EQ(many.outcome, one.outcome);
        if (piece_bytes != 1) continue;
        expect_pieces(c.sheet_pieces, many.pieces.sheet);
        // The header read passes false, so its shared-string pieces are not checked.
        if (reads_shared_strings) expect_pieces(c.string_pieces, many.pieces.shared_strings);
      }
    }
  }
}

TEST(ParallelRead, EveryCutGivesTheReadOnOneThread) { expect_every_cut_gives_one_thread(read_first_sheet, true); }

TEST(ParallelRead, EveryCutGivesTheHeaderReadOnOneThread) { expect_every_cut_gives_one_thread(read_header, false); }

TEST(ParallelRead, TheHeaderReadInPiecesMeetsTheCellLimitAsOnOneThread) {
  // Whether the header read leaves a sheet to the whole read, for its cell
  // limit, rests on the cells the scan bounds; the pieces' scans joined must
  // bound them as one scan does, runs across the cuts and rows out of order
  // included, at every limit.
  for (const Case& c : cases()) {
    // Only cases that are really cut into pieces are used. The others go back to the one-thread
    // read, which would compare that read with itself.
    if (c.sheet_pieces != Pieces::Many) continue;
    SCOPED_TRACE(c.name);
    const std::string package = test::workbook_with_sheet(c.sheet, ZIP_CM_DEFLATE, c.shared_strings);
    // The limits run below and above each case's cell count. Forty mixed rows give 280 cells, so
    // 300 lies past it and smaller limits fall at many rows along the way.
    for (const std::uint64_t max_cells : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 30, 40, 60, 100, 200, 300}) {
      SCOPED_TRACE("at most " + std::to_string(max_cells) + " cells");
      XlsxLimits limits;
      limits.max_cells = max_cells;
      const Read one = read_header(package, on_one_thread(), limits);
      for (const unsigned threads : {2u, 3u})
        for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{90}})
          EXPECT_EQ(read_header(package, in_pieces(threads, piece_bytes), limits).outcome, one.outcome);
    }
  }
}

TEST(ParallelRead, SmallPartsStayOnOneThread) {
  const std::string package = test::workbook_with_sheet(test::sheet_xml(rows(40, mixed_row)), ZIP_CM_DEFLATE, kStrings);
  // The thread count and piece size match in_pieces(8, 1), but the middle field is 1 MiB. With it
  // this small package takes no pieces for the sheet or the strings, and its text still matches
  // the one-thread read.
  const Read read = read_first_sheet(package, {8, std::uint64_t{1} << 20, 1});
  EXPECT_EQ(read.pieces.sheet, 0u);
  EXPECT_EQ(read.pieces.shared_strings, 0u);
  EXPECT_EQ(read.outcome, read_first_sheet(package, on_one_thread()).outcome);
  const Read header = read_header(package, {8, std::uint64_t{1} << 20, 1});
  EXPECT_EQ(header.pieces.sheet, 0u);
  EXPECT_EQ(header.outcome, read_header(package, on_one_thread()).outcome);
}

// Every .xlsx fixture in the folder is opened from its path. Each sheet is read whole and as a
// header with 4 threads and 1- or 200-byte pieces, and must match one thread.
TEST(ParallelRead, EveryFixtureReadsAsOnOneThread) {
  for (const auto& entry : std::filesystem::directory_iterator(VELK_SOURCE_DIR "/tests/fixtures/xlsx")) {
    if (entry.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    // Every sheet through the whole read or the header read.
    auto read = [&](const XlsxParallelRead& parallel, bool header) {
      auto workbook = XlsxWorkbook::open(entry.path(), {}, parallel);
      if (!workbook) return "open: " + workbook.error();
      std::string outcome;
      for (std::size_t i = 0; i < workbook->sheet_names().size(); ++i) {
        auto range = header ? workbook->read_first_row(i) : workbook->read_sheet(i);
        // Each sheet's text or error gets its own line, so one string comparison covers every
        // sheet in order.
        outcome += range ? range_text(*range) + "\n" : "error: " + range.error() + "\n";
      }
      return outcome;
    };
    for (const bool header : {false, true}) {
      const std::string one = read(on_one_thread(), header);
      for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{200}})
        EXPECT_EQ(read(in_pieces(4, piece_bytes), header), one) << piece_bytes << (header ? ", header read" : "");
    }
  }
}

}  // namespace
}  // namespace velk
