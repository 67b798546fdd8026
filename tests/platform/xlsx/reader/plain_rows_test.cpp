// The whole read's fast path (plain rows taken straight from the sheet's
// bytes, plain_row_skim.hpp) against the tokenizer's events alone: the same
// range or the same error for every shape of row and cell, on one thread
// and in pieces. Each case also says how many rows the fast path must take
// on one thread, so that a case cannot pass by never taking one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/write_workbook.hpp"
#include "support/zip_package.hpp"
#include "support/range_text.hpp"

namespace velk {
namespace {

// Checks that the plain-row fast path and the tokenizer's events alone turn every sheet into the
// same range or the same error. read_sheets opens a package from bytes under one XlsxParallelRead,
// writes each sheet as one line of range text or error text, and adds up the plain rows each read
// reports. expect_sheets is not used; expect_same_reads takes the events-only read as the
// reference, then compares the fast read on one thread, whose plain-row count must match the
// case's number exactly, and both reads on 2 and 3 threads in pieces of 1 and 150 bytes. package
// wraps a sheet's XML with fixed shared strings and styles in the main namespace held here.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Fills XlsxParallelRead in member order: threads, a zero second member, the piece size, then the
// fast-path switch; the defaults give one thread and a piece size of zero.
XlsxParallelRead reading(bool plain_rows, unsigned threads = 1, std::size_t piece_bytes = 0) {
  return {threads, 0, piece_bytes, plain_rows};
}

// Every sheet of a workbook read whole, as one text (each range or error),
// and how many rows the fast path took in all.
struct Read {
  // One line per sheet, either the range text or "error: " and the message, each ending in a
  // newline; only "open: " and the message when the package does not open, so an open failure is
  // compared as text too.
  std::string outcome;
  // The sum of the plain_rows each sheet read reports; it stays 0 when the package does not open.
  std::uint64_t plain_rows = 0;
};

Read read_sheets(const std::string& package, const XlsxParallelRead& parallel, const XlsxLimits& limits = {}) {
  auto workbook = XlsxWorkbook::open_bytes(package, limits, parallel);
  if (!workbook) return {"open: " + workbook.error()};
  Read read;
  // Sheets are read by index in workbook order, and pieces_read is asked right after each
  // read_sheet, before the next read can change it.
  for (std::size_t sheet = 0; sheet < workbook->sheet_names().size(); ++sheet) {
    auto range = workbook->read_sheet(sheet);
    // The newline after each sheet keeps a lost or extra sheet from merging into its neighbour's
    // text.
    read.outcome += (range ? test::range_text(*range) : "error: " + range.error()) + "\n";
    read.plain_rows += workbook->pieces_read().plain_rows;
  }
  return read;
}

// The reads with the fast path, on one thread and in pieces, must give
// the read without it; on one thread it must take `plain_rows` rows.
void expect_same_reads(const std::string& package, std::uint64_t plain_rows, const XlsxLimits& limits = {}) {
  // The events-only read is the reference; it must report no plain rows, or the switch did not
  // turn the fast path off.
  const Read events = read_sheets(package, reading(false), limits);
  EXPECT_EQ(events.plain_rows, 0u);
  const Read fast = read_sheets(package, reading(true), limits);
  EXPECT_EQ(fast.outcome, events.outcome);
  // An exact count: too few means a case could pass with the fast path never running, too many
  // means it took a row it should have left to the events.
  EXPECT_EQ(fast.plain_rows, plain_rows);
  // In pieces only the outcome is compared, since the first row of each piece after the first is
  // read by the events (see PiecesTakeTheirPlainRows) and the count then differs. The read without
  // the fast path in pieces is checked too, so a mismatch shows which of the two paths differs.
  for (const unsigned threads : {2u, 3u})
    for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{150}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece_bytes) + " bytes");
      EXPECT_EQ(read_sheets(package, reading(true, threads, piece_bytes), limits).outcome, events.outcome);
      EXPECT_EQ(read_sheets(package, reading(false, threads, piece_bytes), limits).outcome, events.outcome);
    }
}

// Styles 1 to 5: a date, a time of day, a duration, a custom date format,
// a number format that shows no date.
const std::string kStyles = std::string("<styleSheet xmlns=\"") + kMain +
                            "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd hh:mm\"/></numFmts>"
                            "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/>"
                            "<xf numFmtId=\"46\"/><xf numFmtId=\"164\"/><xf numFmtId=\"2\"/></cellXfs></styleSheet>";

// Shared strings 0 to 3; 2 is empty.
const std::string kStrings = std::string("<sst xmlns=\"") + kMain +
                             "\"><si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si><si><t></t></si>"
                             "<si><t xml:space=\"preserve\"> three </t></si></sst>";

// Builds a package of four parts and no relationships: a workbook with the one sheet "S", the
// given sheet part, kStrings and kStyles; date1904 adds a workbookPr so each case can also run
// under the 1904 date system.
std::string package(const std::string& sheet, bool date1904 = false) {
  return test::zip_bytes({
      {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMain + "\">" +
                              (date1904 ? "<workbookPr date1904=\"1\"/>" : "") +
                              "<sheets><sheet name=\"S\" sheetId=\"1\"/></sheets></workbook>"},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/sharedStrings.xml", kStrings},
      {"xl/styles.xml", kStyles},
  });
}

// Each of `cells` in a row of its own, each row followed by a plain one
// ('@' in a cell stands for its row's number).
std::string after_each_a_plain_row(const std::vector<std::string>& cells) {
  // Rows start at 10 and each cell takes two: the first cell goes in row 10 with the plain row 11
  // after it, the second in row 12 with row 13, and so on.
  std::string rows;
  int r = 10;
  for (std::string cell : cells) {
    const std::string n = std::to_string(r);
    // Replaces each '@' with the row number, searching again from the replaced spot; the digits
    // hold no '@', so the loop ends. "A@" in the first cell becomes "A10".
    for (std::size_t at = cell.find('@'); at != std::string::npos; at = cell.find('@', at)) cell.replace(at, 1, n);
    const std::string next = std::to_string(r + 1);
    // The plain row holds one number cell in column C whose value is its row number, e.g. C11
    // holding 11.
    rows += "<row r=\"" + n + "\">" + cell + "</row><row r=\"" + next + "\"><c r=\"C" + next + "\"><v>" + next +
            "</v></c></row>";
    r += 2;
  }
  return rows;
}

// A sheet shape with the count a one-thread fast read must take and the limits both reads run
// under; name labels failures through SCOPED_TRACE.
struct Case {
  const char* name;
  std::string rows;        // the sheet data
  std::uint64_t plain_rows;  // taken on one thread
  XlsxLimits limits = {};
};

// Each count holds for both date systems, since the test runs every case twice against the same
// number.
std::vector<Case> cases() {
  std::vector<Case> all;
  // Both rows are taken: row 2 mixes a cell without <v>, a self-closing cell and an empty <v> with
  // the padded indices "0003" and "0000000001", and D1 has blanks around its index.
  all.push_back({"shared strings, the empty one among them, and cells without a value",
                 "<row r=\"1\" spans=\"1:4\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                 "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v> 3 </v></c></row>"
                 "<row r=\"2\"><c r=\"A2\" t=\"s\"></c><c r=\"B2\" t=\"s\"/><c r=\"C2\" t=\"s\"><v></v></c>"
                 "<c r=\"D2\" t=\"s\"><v>0003</v></c><c r=\"E2\" t=\"s\"><v>0000000001</v></c></row>",
                 2});
  // Fifteen number forms in one row, taken as one row; K1 is the largest signed 64-bit integer and
  // L1 one past it, while "inf" and a value of blanks share the row.
  all.push_back({"numbers: integers, floats, signs, blanks, exponents, beyond the integers",
                 "<row r=\"1\"><c r=\"A1\"><v>42</v></c><c r=\"B1\"><v>-7</v></c><c r=\"C1\"><v>+5</v></c>"
                 "<c r=\"D1\"><v> 12\t</v></c><c r=\"E1\"><v>007</v></c><c r=\"F1\" t=\"n\"><v>1e3</v></c>"
                 "<c r=\"G1\"><v>1.5</v></c><c r=\"H1\"><v>.5</v></c><c r=\"I1\"><v>5.</v></c><c r=\"J1\"><v>-0</v></c>"
                 "<c r=\"K1\"><v>9223372036854775807</v></c><c r=\"L1\"><v>9223372036854775808</v></c>"
                 "<c r=\"M1\"><v>-1.25E-3</v></c><c r=\"N1\"><v>inf</v></c><c r=\"O1\"><v>   </v></c></row>",
                 1});
  // kStyles has six formats, so s="99" is beyond the table, "x", "1x" and "" are no numbers and
  // "0001" is 1 with leading zeros; M1 pairs a date style with a shared string and A2 adds an
  // explicit t="n". Both rows are taken.
  all.push_back({"date and time styles, styles beyond the table or not a number",
                 "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\" s=\"2\"><v>0.25</v></c>"
                 "<c r=\"C1\" s=\"2\"><v>1.25</v></c><c r=\"D1\" s=\"3\"><v>2.5</v></c><c r=\"E1\" s=\"4\"><v>45000.5</v></c>"
                 "<c r=\"F1\" s=\"5\"><v>3</v></c><c r=\"G1\" s=\"99\"><v>4</v></c><c r=\"H1\" s=\"x\"><v>5</v></c>"
                 "<c r=\"I1\" s=\"1x\"><v>6</v></c><c r=\"J1\" s=\"\"><v>7</v></c><c r=\"K1\" s=\"0001\"><v>8</v></c>"
                 "<c r=\"L1\" s=\"99999999999\"><v>9</v></c><c r=\"M1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
                 "<row r=\"2\"><c r=\"A2\" t=\"n\" s=\"1\"><v>0</v></c><c r=\"B2\" s=\"1\"><v>-1</v></c></row>",
                 2});
  // Every type a cell may name, plus a value where the type expects <is> and the reverse, and the
  // unknown type "zz"; both rows are taken whatever each cell turns into.
  all.push_back({"inline strings, formula texts, booleans, errors, ISO dates, unknown types",
                 "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
                 "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  kept  </t></is></c>"
                 "<c r=\"C1\" t=\"inlineStr\"><is><t></t></is></c><c r=\"D1\" t=\"inlineStr\"><v> as value </v></c>"
                 "<c r=\"E1\" t=\"str\"><v>  formula </v></c><c r=\"F1\" t=\"str\"><v></v></c>"
                 "<c r=\"G1\" t=\"str\"><is><t>ignored</t></is></c><c r=\"H1\" t=\"s\"><is><t>ignored</t></is></c>"
                 "<c r=\"I1\" t=\"zz\"><v> other </v></c><c r=\"J1\" t=\"inlineStr\"><is><t>line\nend\ttab _x000D_</t></is></c></row>"
                 "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c><c r=\"C2\" t=\"b\"><v>false</v></c>"
                 "<c r=\"D2\" t=\"b\"><v> true </v></c><c r=\"E2\" t=\"b\"><v></v></c><c r=\"F2\" t=\"e\"><v>#N/A</v></c>"
                 "<c r=\"G2\" t=\"e\"><v>#GETTING_DATA</v></c><c r=\"H2\" t=\"d\"><v> 2024-01-02T03:04:05 </v></c>"
                 "<c r=\"I2\" t=\"d\"/><c r=\"J2\" t=\"e\"><v> </v></c></row>",
                 2});
  // Five row elements, all taken: row 9 comes twice and A9 three times in one row, the last
  // without a value, so the fast path must merge them as the events do.
  all.push_back({"rows out of order, given twice, and cells given again",
                 "<row r=\"9\"><c r=\"A9\"><v>9</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"
                 "<row r=\"9\"><c r=\"A9\"><v>90</v></c><c r=\"A9\" t=\"s\"><v>0</v></c><c r=\"A9\"/></row>"
                 "<row r=\"3\"><c r=\"C3\"><v>3</v></c></row><row r=\"3\"><c r=\"B3\"><v>4</v></c></row>",
                 5});
  // All four rows are taken even though rows lack r and cells lack a reference or give only "C" or
  // "b".
  all.push_back({"rows without numbers, cells without references or with column letters only",
                 "<row><c><v>1</v></c><c><v>2</v></c></row><row r=\"4\"><c><v>3</v></c><c r=\"E4\"><v>4</v></c><c><v>5</v></c>"
                 "<c r=\"C\"><v>6</v></c><c><v>7</v></c></row><row><c r=\"b\"><v>8</v></c></row>"
                 "<row spans=\"1:2\"><c s=\"1\"><v>9</v></c><c t=\"s\"><v>1</v></c></row>",
                 4});
  // a1 and zz01 test letter case and a padded row number, XFD1 is the last column, and row 7 holds
  // AB12, a reference to another row, then a cell without one; both rows are taken.
  all.push_back({"references in either case, with leading zeros, far apart, at the last column",
                 "<row r=\"1\"><c r=\"a1\"><v>1</v></c><c r=\"zz01\"><v>2</v></c><c r=\"XFD1\"><v>3</v></c></row>"
                 "<row r=\"7\"><c r=\"AB12\"><v>4</v></c><c><v>5</v></c></row>",
                 2});
  // Row 1048575, one below the sheet's last, holding a cell of row 1048576, then a row without a
  // number; both are taken.
  all.push_back({"the last row", "<row r=\"1048575\"><c r=\"B1048576\"><v>6</v></c></row><row><c><v>7</v></c></row>", 2});
  // Rows the fast path leaves to the events, each followed by a plain one
  // (a row it passes over makes it wait for the events to read more rows
  // after a second one in a row).
  all.push_back({"row and cell attributes of other kinds, and prefixed ones",
                 std::string("<row r=\"1\" spans=\"1:3\" ht=\"15\" customHeight=\"1\" x14ac:dyDescent=\"0.25\">"
                             "<c r=\"A1\" s=\"1\" t=\"n\" cm=\"1\"><v>1</v></c><c r=\"B1\" vm=\"2\" t=\"s\"><v>0</v></c>"
                             "<c t=\"b\" r=\"C1\"><v>1</v></c><c r=\"D1\" x:foo=\"a>b\"><v>2</v></c></row>") +
                     after_each_a_plain_row({"<c r=\"A@\" x:s=\"1\"><v>3</v></c>", "<c x:r=\"B@\"><v>4</v></c>",
                                             "<c r=\"A@\" x:t=\"s\"><v>0</v></c>",
                                             "<c r=\"A@\" x:foo=\"a&gt;b\"><v>0</v></c>",
                                             std::string("<c r=\"A@\" xmlns=\"") + kMain + "\"><v>6</v></c>",
                                             "<c r='A@'><v>8</v></c>", "<c r=\"A@\" s=\"1\t\"><v>9</v></c>"}) +
                     "<row r=\"90\" xmlns:y=\"urn:y\"><c r=\"A90\"><v>7</v></c></row><row r=\"91\"/>"
                     "<x:row r=\"92\"><x:c r=\"A92\"><x:v>5</x:v></x:c></x:row><row r=\"93\"/>",
                 1 + 7 + 2});
  // Ten cells the fast path leaves to the events, each in a row of its own with a plain row after
  // it, then rows 90 and 91 with blanks and CR LF around them: 10 plain rows plus 2.
  all.push_back({"contents the fast path leaves to the events: entities, CR, CDATA, comments, <v/>, blanks, rich text",
                 after_each_a_plain_row({"<c r=\"A@\" t=\"inlineStr\"><is><t>a &amp; b &#x4E00;</t></is></c>",
                                         "<c r=\"A@\" t=\"str\"><v>cr\r\nlf\r</v></c>",
                                         "<c r=\"A@\" t=\"str\"><v><![CDATA[<x>]]></v></c>",
                                         "<c r=\"A@\"><v>4<!-- no --></v></c>", "<c r=\"A@\"><v/></c>",
                                         " <c r=\"A@\"><v>6</v></c>", "<c r=\"A@\" ><v>7</v></c>",
                                         "<c r=\"A@\" t=\"inlineStr\"><is><r><t>rich</t></r></is></c>",
                                         "<c r=\"A@\" t=\"inlineStr\"><is><t>a</t><rPh><t>b</t></rPh></is></c>",
                                         "<c r=\"A@\"><v>1</v><f>A1</f></c>"}) +
                     "\n\t <row r=\"90\"><c r=\"A90\"><v>10</v></c></row>\r\n<row r=\"91\"><c r=\"A91\"><v>11</v></c></row>",
                 10 + 2});
  // Errors: the same text, whether the row holding it is plain or not.
  all.push_back({"a plain row holding a bad number",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><v>x1</v></c>"
                 "<c r=\"C2\"><v>3</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>",
                 1});
  // In every error case the count is the number of rows taken before the failing one, so a row
  // that fails never adds to it; with the failing row first, the count is 0.
  all.push_back({"a plain row holding a number that is only a sign", "<row r=\"1\"><c r=\"A1\"><v>+</v></c></row>", 0});
  // Shared strings run from 0 to 3, so index 4 is one past the table.
  all.push_back({"a plain row holding a shared string beyond the table",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>4</v></c></row>", 1});
  // A date-styled cell holding text instead of a number, in the only row: count 0.
  all.push_back({"a date cell that is no number", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>2024-01-01</v></c></row>", 0});
  // Row 2 holds both a bad number and a stray closing tag, so both reads must report the same one
  // of the two errors.
  all.push_back({"a bad number before malformed XML in its row",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>x</v></c><c r=\"B2\"></x></row>", 1});
  all.push_back({"malformed XML in a later row",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></x></row>", 1});
  // There is no row 0, so A0 is a bad reference.
  all.push_back({"a bad cell reference",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A0\"><v>2</v></c></row>", 1});
  // XFD is the last column, so XFE is one past it.
  all.push_back({"a cell beyond the last column", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", 0});
  // The unreferenced cell after XFD1 would land one beyond the last column.
  all.push_back({"a cell without a reference beyond the last column",
                 "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>", 0});
  all.push_back({"a row numbered 0", "<row r=\"1\"><c><v>1</v></c></row><row r=\"0\"><c><v>1</v></c></row>", 1});
  all.push_back({"a row number that is no number", "<row r=\"1\"><c><v>1</v></c></row><row r=\"2x\"/>", 1});
  // 1048577 is one past the sheet's 1048576 rows.
  all.push_back({"a row beyond the sheet's last row", "<row r=\"1\"><c><v>1</v></c></row><row r=\"1048577\"/>", 1});
  XlsxLimits few_cells;
  few_cells.max_cells = 5;
  // Six cells in four rows against a limit of 5; all four rows still count as taken, and both
  // reads must fail or read alike.
  all.push_back({"the cell limit passed in a later row",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"C2\"><v>2</v></c></row>"
                 "<row r=\"3\"><c r=\"A3\"><v>1</v></c></row><row r=\"4\"><c r=\"A4\"><v>1</v></c></row>",
                 4, few_cells});
  // Row 2 reaches column F; both rows are taken under the same limit of 5.
  all.push_back({"the cell limit passed by the last row, which gives an empty range",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"F2\"><v>2</v></c></row>",
                 2, few_cells});
  return all;
}

// Each case runs under both date systems with the same count, so date-styled cells are compared in
// both.
TEST(PlainRows, EveryShapeReadsAsTheEventsReadIt) {
  for (const Case& c : cases()) {
    for (const bool date1904 : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (date1904 ? ", 1904" : ""));
      expect_same_reads(package(test::sheet_xml(c.rows), date1904), c.plain_rows, c.limits);
    }
  }
}

TEST(PlainRows, ASheetCutOffInsideARowEndsAsWithTheEvents) {
  // A shared string in row 1 and an inline string in row 2, so cuts fall inside both kinds of
  // cell.
  const std::string whole = test::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>two</t></is></c></row>");
  // Every cut of the part, however it ends (inside a tag, a text, a row).
  for (std::size_t size = whole.size() - 40; size < whole.size(); ++size) {
    // The loop covers the last 40 lengths of the part, cutting inside tags, texts and the closing
    // rows; only the outcomes are compared.
    SCOPED_TRACE(whole.substr(0, size));
    const std::string sheet = whole.substr(0, size);
    EXPECT_EQ(read_sheets(package(sheet), reading(true)).outcome, read_sheets(package(sheet), reading(false)).outcome);
  }
}

// Many plain rows of every kind of cell: taken in pieces too, but for the
// first row of each piece after the head, which the events read to learn
// where they stand.
TEST(PlainRows, PiecesTakeTheirPlainRows) {
  std::string rows;
  // 300 rows, each with the shared string r % 4 (0 to 3, all in the table), a float r.5, a
  // date-styled number in C, an inline string in E, and column D left out.
  for (int r = 1; r <= 300; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\" spans=\"1:5\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 4) +
            "</v></c><c r=\"B" + n + "\"><v>" + n + ".5</v></c><c r=\"C" + n + "\" s=\"1\"><v>" + n +
            "</v></c><c r=\"E" + n + "\" t=\"inlineStr\"><is><t>row " + n + "</t></is></c></row>";
  }
  // Read under the 1904 date system.
  const std::string workbook = package(test::sheet_xml(rows), true);
  const Read events = read_sheets(workbook, reading(false));
  // Three threads and 2000-byte pieces; the open must succeed before the sheet is read.
  auto in_pieces = XlsxWorkbook::open_bytes(workbook, {}, reading(true, 3, 2000));
  ASSERT_TRUE(in_pieces);
  auto range = in_pieces->read_sheet(std::size_t{0});
  ASSERT_TRUE(range);
  EXPECT_EQ(test::range_text(*range) + "\n", events.outcome);
  const XlsxWorkbook::PiecesRead& read = in_pieces->pieces_read();
  // More than three pieces, so several piece starts are exercised.
  EXPECT_GT(read.sheet, 3u);
  // Every row is taken except the first row of each piece after the first: with 5 pieces, that is
  // 300 - 4 = 296.
  EXPECT_EQ(read.plain_rows, 300u - (read.sheet - 1));
}

// One workbook read again with the fast path turned off, then in pieces:
// each read as asked, all alike.
TEST(PlainRows, AWorkbookReadsAgainAsItIsToldNext) {
  std::string rows;
  for (int r = 1; r <= 40; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 4) + "</v></c><c r=\"B" + n +
            "\"><v>" + n + "</v></c></row>";
  }
  // Opened with the fast path; 40 rows, each of a shared string and a number.
  auto workbook = XlsxWorkbook::open_bytes(package(test::sheet_xml(rows)), {}, reading(true));
  ASSERT_TRUE(workbook);
  // set_parallel_read comes before each read_sheet: the setting governs the next read of the same
  // open workbook.
  const auto read = [&](const XlsxParallelRead& parallel) {
    workbook->set_parallel_read(parallel);
    auto range = workbook->read_sheet(std::size_t{0});
    return range ? test::range_text(*range) : "error: " + range.error();
  };
  const std::string fast = read(reading(true));
  // All 40 rows are taken on one thread.
  EXPECT_EQ(workbook->pieces_read().plain_rows, 40u);
  EXPECT_EQ(read(reading(false)), fast);
  // Zero after the read without the fast path: pieces_read reports the latest read, not a running
  // sum.
  EXPECT_EQ(workbook->pieces_read().plain_rows, 0u);
  EXPECT_EQ(read(reading(true, 3, 100)), fast);
  // 100-byte pieces over these rows give more than one piece.
  EXPECT_GT(workbook->pieces_read().sheet, 1u);
}

// Reads a whole file as bytes; binary mode keeps the zip bytes unchanged.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The reader's fixtures (hand-made, hostile, and those of other writers),
// and a workbook libxlsxwriter writes, whose rows are all plain.
TEST(PlainRows, FixturesReadAsTheEventsReadThem) {
  // Plain rows taken over all fixtures; this must be above zero at the end, so at least one
  // fixture reaches the fast path.
  std::uint64_t taken = 0;
  // VELK_SOURCE_DIR is a string literal joined with the path at compile time.
  for (const auto& entry : std::filesystem::directory_iterator(VELK_SOURCE_DIR "/tests/fixtures/xlsx")) {
    if (entry.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = file_bytes(entry.path());
    const Read events = read_sheets(bytes, reading(false));
    const Read fast = read_sheets(bytes, reading(true));
    EXPECT_EQ(fast.outcome, events.outcome);
    for (const unsigned threads : {2u, 3u})
      EXPECT_EQ(read_sheets(bytes, reading(true, threads, 1)).outcome, events.outcome);
    taken += fast.plain_rows;
  }
  EXPECT_GT(taken, 0u);

  test::TempDir dir;
  const auto path = dir.path() / "written.xlsx";
  // A header row, 50 rows of text with & and <, a float, a date and a boolean, then one row of a
  // padded text, an empty cell, -3 and false: 52 rows.
  test::FixtureRows rows = {{"name", "count", "when", "ok"}};
  for (int r = 1; r <= 50; ++r)
    rows.push_back({"specimen " + std::to_string(r) + " & co <b>", r * 1.5, test::FixtureCell::date(45000 + r), r % 2 == 0});
  rows.push_back({" blanks ", test::FixtureCell(), -3, false});
  ASSERT_TRUE(test::write_workbook(path, {{"S", rows, 2, 1}}));
  // All 52 rows must be taken on one thread.
  expect_same_reads(file_bytes(path), rows.size());
}

}  // namespace
}  // namespace velk
