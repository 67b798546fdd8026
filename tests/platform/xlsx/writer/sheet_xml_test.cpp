// The XML of sheet rows: what each kind of cell looks like, how texts are
// escaped so that they read back as written, and the limits of the format.
#include "platform/xlsx/writer/sheet_xml.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/grid/cell_text.hpp"

namespace velk {
namespace {

std::string one_cell(std::size_t row, std::size_t column, auto write) {
  SheetXml xml;
  xml.begin_row(row);
  EXPECT_EQ(write(xml, column), CellError::kNone);
  xml.end_row();
  return xml.xml();
}

TEST(SheetXml, CellKindsReferencesAndStyles) {
  auto number = [](double value, StyleId style) {
    return [=](SheetXml& xml, std::size_t column) { return xml.number(column, value, style); };
  };
  EXPECT_EQ(one_cell(0, 0, number(12.5, 0)), "<row r=\"1\"><c r=\"A1\"><v>12.5</v></c></row>");
  EXPECT_EQ(one_cell(99, 27, number(0.1 + 0.2, 3)),
            "<row r=\"100\"><c r=\"AB100\" s=\"3\"><v>0.30000000000000004</v></c></row>");
  EXPECT_EQ(one_cell(1048575, 16383, number(-0.0, 0)), "<row r=\"1048576\"><c r=\"XFD1048576\"><v>-0</v></c></row>");
  EXPECT_EQ(one_cell(1, 2, [](SheetXml& xml, std::size_t c) { return xml.blank(c, 7); }),
            "<row r=\"2\"><c r=\"C2\" s=\"7\"/></row>");
  EXPECT_EQ(one_cell(1, 2, [](SheetXml& xml, std::size_t c) { return xml.blank(c, 0); }), "<row r=\"2\"></row>");
  // Where the letters of a reference grow by one.
  const std::pair<std::size_t, const char*> references[] = {{25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [column, letters] : references) {
    EXPECT_EQ(one_cell(4, column, [](SheetXml& xml, std::size_t c) { return xml.blank(c, 1); }),
              std::string("<row r=\"5\"><c r=\"") + letters + "5\" s=\"1\"/></row>");
  }
  EXPECT_EQ(one_cell(0, 1, [](SheetXml& xml, std::size_t c) { return xml.text(c, "ヤマネ", 2); }),
            "<row r=\"1\"><c r=\"B1\" s=\"2\" t=\"inlineStr\"><is><t>ヤマネ</t></is></c></row>");
}

TEST(SheetXml, TextsAreEscapedToReadBackAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"<&>\"'", "<t>&lt;&amp;&gt;\"'</t>"},
      {"a\rb\tc\nd\x01" "e\x1f" "f\x7f", "<t>a_x000D_b\tc\nd_x0001_e_x001F_f\x7f</t>"},
      // literal escapes keep their text; overlapping ones are both escaped
      {"_x000D_", "<t>_x005F_x000D_</t>"},
      {"_x005F_x0041_", "<t>_x005F_x005F_x005F_x0041_</t>"},
      {"_x00G1_ _X0041_ _x0041", "<t>_x00G1_ _X0041_ _x0041</t>"},
      // a literal "_xHHHH" whose closing "_" would be the next escape's
      {"A_x005F\rB", "<t>A_x005F_x005F_x000D_B</t>"},
      {"_x0041\x01", "<t>_x005F_x0041_x0001_</t>"},
      {"_x0041\t_x0041\nZ", "<t>_x0041\t_x0041\nZ</t>"},
      // white space at either end is kept by marking it so
      {" lead", "<t xml:space=\"preserve\"> lead</t>"},
      {"trail\n", "<t xml:space=\"preserve\">trail\n</t>"},
      {"\rcr", "<t>_x000D_cr</t>"},
  };
  for (const auto& [stored, expected] : cases) {
    const std::string& text = stored;  // a lambda may not capture a structured binding in clang 14
    const std::string xml = one_cell(0, 0, [&](SheetXml& x, std::size_t c) { return x.text(c, text, 0); });
    EXPECT_NE(xml.find("<is>" + expected + "</is>"), std::string::npos) << xml;
  }
  // Plain runs are passed over a word at a time: whatever needs escaping is
  // found at any place of a word, and what merely looks like it is kept.
  const std::pair<std::string, std::string> pieces[] = {
      {"&", "&amp;"},   {"<", "&lt;"},      {">", "&gt;"},      {"\x01", "_x0001_"},
      {"\x1f", "_x001F_"}, {"_x0041_", "_x005F_x0041_"}, {"_", "_"}, {"\t", "\t"},
      {"\x7f", "\x7f"},  {"ヤ", "ヤ"},        {" ", " "},         {"\x9f", "\x9f"}};
  for (const auto& [stored, expected] : pieces) {
    for (std::size_t before = 0; before < 18; ++before) {
      for (std::size_t after = 0; after < 10; ++after) {
        const std::string text = "x" + std::string(before, 'a') + stored + std::string(after, 'b') + "y";
        const std::string xml = one_cell(0, 0, [&](SheetXml& x, std::size_t c) { return x.text(c, text, 0); });
        const std::string want = "<t>x" + std::string(before, 'a') + expected + std::string(after, 'b') + "y</t>";
        EXPECT_NE(xml.find(want), std::string::npos) << xml;
      }
    }
  }
}

/// The text of the one inline string in `xml`, read as a spreadsheet
/// program reads it: XML's entities, then the escapes once, left to right.
std::string read_back_text(const std::string& xml) {
  const std::size_t open = xml.find('>', xml.find("<t")) + 1;
  std::string text;
  for (std::size_t i = open; i < xml.find("</t>", open); ++i) {
    if (xml[i] != '&') {
      text += xml[i];
      continue;
    }
    const std::size_t end = xml.find(';', i);
    const std::string entity = xml.substr(i, end + 1 - i);
    text += entity == "&amp;" ? '&' : entity == "&lt;" ? '<' : '>';
    i = end;
  }
  decode_ooxml_escapes(text);
  return text;
}

TEST(SheetXml, AnyTextOfEscapeLikePiecesReadsBackAsWritten) {
  // Texts made of what escapes are made of, so that literal escapes, their
  // near misses and the escapes of control characters meet in every order.
  static constexpr std::string_view kPieces[] = {"_", "x", "0", "0", "5", "F", "D", "a", "A", "\r",
                                                 "\n", "\r\n", "\t", "\x01", "\x1f", "&", "_x", "_x00"};
  std::mt19937 random(20261217);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1), length(0, 24);
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += kPieces[piece(random)];
    const std::string xml = one_cell(0, 0, [&](SheetXml& x, std::size_t c) { return x.text(c, text, 0); });
    ASSERT_EQ(read_back_text(xml), text) << xml;
  }
}

TEST(SheetXml, LimitsOfTheFormat) {
  SheetXml xml;
  xml.begin_row(1048576);
  EXPECT_EQ(xml.number(0, 1, 0), CellError::kIndexOutOfRange);
  EXPECT_EQ(xml.text(0, "x", 0), CellError::kIndexOutOfRange);
  EXPECT_EQ(xml.blank(0, 1), CellError::kIndexOutOfRange);
  xml.begin_row(0);
  EXPECT_EQ(xml.number(16384, 1, 0), CellError::kIndexOutOfRange);
  // characters, not bytes, and counted before any escaping
  EXPECT_EQ(xml.text(0, std::string(32767, 'a'), 0), CellError::kNone);
  EXPECT_EQ(xml.text(1, std::string(32768, 'a'), 0), CellError::kTextTooLong);
  std::string japanese;
  for (int i = 0; i < 32767; ++i) japanese += "あ";
  EXPECT_EQ(xml.text(2, japanese, 0), CellError::kNone);
  std::string escapes;
  while (escapes.size() + 7 <= 32767) escapes += "_x0041_";
  EXPECT_EQ(xml.text(3, escapes, 0), CellError::kNone);
  EXPECT_EQ(cell_error_text(CellError::kTextTooLong), "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(cell_error_text(CellError::kIndexOutOfRange), "Worksheet row or column index out of range.");
}

}  // namespace
}  // namespace velk
