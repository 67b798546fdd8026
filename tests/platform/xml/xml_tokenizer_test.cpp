// The sheet XML tokenizer: what well-formed XML may hold, and the malformed
// documents it refuses. Each case is a worksheet inside a minimal workbook.
#include <gtest/gtest.h>

#include <string>

#include "support/zip_package.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/bounded_run.hpp"

namespace velk {
namespace {

std::string inline_cell(const std::string& t) {
  return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + t +
         "</t></is></c></row></sheetData></worksheet>";
}

Result<CellRange> read(const std::string& sheet_xml) {
  auto workbook = XlsxWorkbook::open_bytes(test::workbook_with_sheet(sheet_xml));
  if (!workbook) return std::move(workbook).take_error();
  return workbook->read_sheet(std::size_t{0});
}

TEST(XmlTokenizer, WellFormedForms) {
  struct Case {
    const char* name;
    std::string xml;
    std::string a1;
  };
  const std::string big(300000, 'x');
  std::string entities;
  std::string decoded;
  for (int i = 0; i < 60000; ++i) {
    entities += "ab&amp;";
    decoded += "ab&";
  }
  const Case cases[] = {
      {"entities and character references", inline_cell("a&amp;b&lt;&#x41;&#66;&quot;&apos;&gt;"), "a&b<AB\"'>"},
      {"line ends normalised", inline_cell("a\r\nb\rc\nd"), "a\nb\nc\nd"},
      {"character reference to CR kept", inline_cell("a&#13;b"), "a\rb"},
      {"CDATA section", inline_cell("<![CDATA[<x>&amp;]]>"), "<x>&amp;"},
      {"comments and processing instructions",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- head --><worksheet><sheetData>"
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><!-- c --><is><t>x</t><?pi data?></is></c></row>"
       "</sheetData></worksheet><!-- tail -->\n",
       "x"},
      {"quotes, '>' and entities in attributes, blanks in tags",
       "<worksheet ><sheetData><row r = '1' ><c r='A1' t=\"inlineStr\" x:extra=\"a>b&amp;\t\"><is><t>y</t></is>"
       "</c ></row></sheetData></worksheet >",
       "y"},
      {"long text across buffer ends", inline_cell(big), big},
      {"entities across buffer ends", inline_cell(entities), decoded},
      {"byte-order mark", "\xEF\xBB\xBF" + inline_cell("bom"), "bom"},
  };
  for (const auto& c : cases) {
    auto range = read(c.xml);
    ASSERT_TRUE(range.ok()) << c.name << ": " << range.error();
    EXPECT_EQ(cell_text(range->get(0, 0)), c.a1) << c.name;
  }
}

TEST(XmlTokenizer, DocumentsInUtf16GoToExpat) {
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + inline_cell("標本");
  std::u16string wide = u"\uFEFF";
  for (std::size_t i = 0; i < utf8.size();) {  // ASCII and the two kanji only
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      wide.push_back(static_cast<char16_t>(utf8[i++]));
    } else {
      wide.push_back(utf8.compare(i, 3, "標") == 0 ? u'標' : u'本');
      i += 3;
    }
  }
  std::string bytes;
  for (const char16_t unit : wide) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  auto range = read(bytes);
  ASSERT_TRUE(range.ok()) << range.error();
  EXPECT_EQ(cell_text(range->get(0, 0)), "標本");
}

TEST(XmlTokenizer, MalformedDocuments) {
  struct Case {
    std::string xml;
    std::string error;
  };
  const Case cases[] = {
      {"<worksheet><sheetData><row></sheetData></worksheet>", "mismatched tag </sheetData>"},
      {"<worksheet><sheetData><row r=1/></sheetData></worksheet>", "an attribute value without quotes"},
      {inline_cell("&nbsp;"), "undefined entity &nbsp;"},
      {inline_cell("a & b"), "an entity without its ';'"},
      {inline_cell("&#0;"), "a reference to a character XML does not allow"},
      {inline_cell("\xFF"), "not valid UTF-8"},
      {inline_cell("a\x01"), "a control character XML does not allow"},
      {"<worksheet a=\"1\" a=\"2\"/>", "duplicate attribute a"},
      {"<worksheet/><worksheet/>", "junk after the document's element"},
      {"junk<worksheet/>", "text outside the document's element"},
      {"<worksheet><sheetData>", "no closing tag for <sheetData>"},
      {"", "no element found"},
      {"<worksheet><sheetData", "unexpected end of the document"},
      {"<worksheet><!-- open", "unexpected end of the document"},
      {"<worksheet b=\"<\"/>", "'<' in an attribute value"},
  };
  for (const auto& c : cases) {
    auto range = read(c.xml);
    ASSERT_FALSE(range.ok()) << c.xml;
    EXPECT_EQ(range.error().rfind("malformed XML in xl/worksheets/sheet1.xml (line ", 0), 0u) << range.error();
    EXPECT_NE(range.error().find("): " + c.error), std::string::npos) << c.xml << " -> " << range.error();
  }
  // The position names the line and column of the fault.
  EXPECT_EQ(read("<worksheet>\n<sheetData>\n  <row></sheetData>").error(),
            "malformed XML in xl/worksheets/sheet1.xml (line 3, column 7): mismatched tag </sheetData>");
}

// The package `bytes` with the inflated size it declares for the entry
// `name` set to `size`, in the entry's local header and in the central
// directory.
std::string declaring_size(std::string bytes, const std::string& name, std::uint32_t size) {
  const auto put32 = [&](std::size_t at) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  };
  const auto patch = [&](std::string_view signature, std::size_t name_at, std::size_t size_at) {
    for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1))
      if (bytes.compare(at + name_at, name.size(), name) == 0) put32(at + size_at);
  };
  patch(std::string_view("PK\x03\x04", 4), 30, 22);
  patch(std::string_view("PK\x01\x02", 4), 46, 24);
  return bytes;
}

TEST(XmlTokenizer, PartsReadAlikeWhateverSizeTheArchiveDeclares) {
  // The reads of a part are sized by the size the archive declares for it,
  // which may lie (libzip checks it only for stored entries): a deflated
  // part declared far smaller than it is, read from a few hundred bytes on
  // in doubling reads, or declared larger, reads as one declared truly,
  // faults and their places included.
  std::string rows;
  for (int r = 1; r <= 600; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>t&amp;" + n + "</t></is></c><c r=\"B" + n +
            "\"><v>" + n + "</v></c></row>\n";
  }
  const struct {
    std::string tail;
    std::string outcome;
  } cases[] = {
      {"", "600 rows, t&600 600"},
      {R"(<row r="601"><c r="A601"><v>1</c></row>)",
       "malformed XML in xl/worksheets/sheet1.xml (line 601, column 29): mismatched tag </c>"},
  };
  for (const auto& c : cases) {
    const std::string truly =
        test::workbook_with_sheet("<worksheet><sheetData>" + rows + c.tail + "</sheetData></worksheet>");
    for (const std::uint32_t declared : {0u, 1u, 700u, 5000u, 16383u, 1u << 24}) {
      auto workbook =
          XlsxWorkbook::open_bytes(declared == 0 ? truly : declaring_size(truly, "xl/worksheets/sheet1.xml", declared));
      ASSERT_TRUE(workbook.ok()) << workbook.error();
      auto range = workbook->read_sheet(std::size_t{0});
      const std::string outcome = range ? std::to_string(range->height()) + " rows, " + cell_text(range->get(599, 0)) +
                                              " " + cell_text(range->get(599, 1))
                                        : range.error();
      EXPECT_EQ(outcome, c.outcome) << "declared " << declared;
    }
  }
}

TEST(XmlTokenizer, LongTagsAndDeepNestingCostBoundedTime) {
  // One cell tag of 100,000 attributes (a 1 MB part, longer than one read
  // of the entry), once with distinct names and once with the first name
  // repeated at its end; then elements nested deeper than the reader
  // allows. Each is answered in well under a second.
  std::string attributes;
  for (int i = 0; i < 100000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  auto cell = [](const std::string& extra) {
    return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"" + extra + "><v>7</v></c></row></sheetData></worksheet>";
  };
  auto nested = [](int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>7</v>" + xml + "</c></row></sheetData></worksheet>";
  };
  struct Case {
    const char* name;
    std::string xml;
    std::string outcome;  // A1, or the end of the error text
  };
  const Case cases[] = {
      {"distinct attributes", cell(attributes), "7"},
      {"a repeated attribute", cell(attributes + " a0=\"\""), "): duplicate attribute a0"},
      {"the deepest nesting read", nested(252), "7"},
      {"nested one level deeper", nested(253), "XML nested deeper than 256 levels"},
      {"nested 100,000 deep", nested(100000), "XML nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    const std::string outcome = test::run_bounded({256u << 20, 10}, [&] {
      auto range = read(c.xml);
      return range ? cell_text(range->get(0, 0)) : range.error();
    });
    EXPECT_TRUE(outcome.ends_with(c.outcome)) << c.name << ": " << outcome;
  }
}

}  // namespace
}  // namespace velk
