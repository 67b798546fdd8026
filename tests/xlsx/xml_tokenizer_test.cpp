// The sheet XML tokenizer: what well-formed XML may hold, and the malformed
// documents it refuses. Each case is a worksheet inside a minimal workbook.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>

#include "platform/xlsx/xlsx_reader.hpp"

namespace velk {
namespace {

// A workbook in memory whose only sheet has the part text `sheet_xml`.
std::string workbook_with_sheet(const std::string& sheet_xml) {
  // The archive is built in a growable libzip memory source; zip_source_keep adds a reference so
  // the source survives zip_close, which finishes the archive and drops the archive's own
  // reference.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  auto add = [&](const char* name, const std::string& text) {
    // With freep 0 the buffer is not copied, so text must stay alive until zip_close writes the
    // archive; both strings passed here outlive that call.
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
  };
  // A minimal workbook: one sheet entry plus its part, and no other archive members.
  const std::string workbook =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets>"
      "<sheet name=\"S\" sheetId=\"1\"/></sheets></workbook>";
  add("xl/workbook.xml", workbook);
  add("xl/worksheets/sheet1.xml", sheet_xml);
  zip_close(archive);
  // After zip_close the source holds the finished archive; it is reopened, measured by seeking to
  // its end, rewound and read out in one piece.
  zip_source_open(target);
  zip_source_seek(target, 0, SEEK_END);
  const auto size = static_cast<std::size_t>(zip_source_tell(target));
  zip_source_seek(target, 0, SEEK_SET);
  std::string bytes(size, '\0');
  zip_source_read(target, bytes.data(), size);
  zip_source_close(target);
  // Drops the reference taken by zip_source_keep, freeing the source.
  zip_source_free(target);
  return bytes;
}

// Puts t as the inline string of A1 in a one-row sheet; t goes in raw, so it can carry entities,
// CDATA or invalid bytes.
std::string inline_cell(const std::string& t) {
  return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + t +
         "</t></is></c></row></sheetData></worksheet>";
}

// An opening error is returned unchanged; otherwise the first sheet is read.
Result<CellRange> read(const std::string& sheet_xml) {
  auto workbook = XlsxWorkbook::open_bytes(workbook_with_sheet(sheet_xml));
  if (!workbook) return std::move(workbook).take_error();
  return workbook->read_sheet(std::size_t{0});
}

TEST(XmlTokenizer, WellFormedForms) {
  struct Case {
    const char* name;
    std::string xml;
    std::string a1;
  };
  // 300000 characters and 60000 repetitions of "ab&amp;" make texts long enough that plain runs
  // and entities fall across buffer ends.
  const std::string big(300000, 'x');
  std::string entities;
  std::string decoded;
  for (int i = 0; i < 60000; ++i) {
    entities += "ab&amp;";
    decoded += "ab&";
  }
  // Each case gives a sheet and the text A1 must hold after decoding; for example CR LF and a lone
  // CR both become LF, while a &#13; reference keeps its CR.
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
    // ASSERT stops at the first case that fails to read, naming it.
    ASSERT_TRUE(range.ok()) << c.name << ": " << range.error();
    EXPECT_EQ(cell_text(range->get(0, 0)), c.a1) << c.name;
  }
}

TEST(XmlTokenizer, DocumentsInUtf16GoToExpat) {
  // The XML is written as UTF-8 and then widened by hand to UTF-16 with a byte-order mark.
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + inline_cell("標本");
  std::u16string wide = u"\uFEFF";
  // Each byte below 0x80 becomes one unit; any other byte starts a three-byte kanji, compared with
  // 標 and otherwise taken as 本.
  for (std::size_t i = 0; i < utf8.size();) {  // ASCII and the two kanji only
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      wide.push_back(static_cast<char16_t>(utf8[i++]));
    } else {
      wide.push_back(utf8.compare(i, 3, "標") == 0 ? u'標' : u'本');
      i += 3;
    }
  }
  std::string bytes;
  // Low byte first, so the FEFF mark is written as FF FE, little-endian.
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
  // Each case pairs a malformed sheet with the fault text expected after the position in the
  // message.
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
    // rfind at 0 checks that the message begins with the part name and the opening of the
    // position.
    EXPECT_EQ(range.error().rfind("malformed XML in xl/worksheets/sheet1.xml (line ", 0), 0u) << range.error();
    EXPECT_NE(range.error().find("): " + c.error), std::string::npos) << c.xml << " -> " << range.error();
  }
  // The position names the line and column of the fault.
  EXPECT_EQ(read("<worksheet>\n<sheetData>\n  <row></sheetData>").error(),
            "malformed XML in xl/worksheets/sheet1.xml (line 3, column 7): mismatched tag </sheetData>");
}

}  // namespace
}  // namespace velk
