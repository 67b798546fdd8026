/*
 * Builds a one-sheet workbook package from seven XML parts, packed uncompressed by stored_zip. The
 * default parts are constants that refer to one another. The content types name each xl part, the
 * package relationship points at the workbook, and the workbook's sheet id resolves through the
 * workbook relationships to the worksheet, shared strings and styles. Replacing one member of the
 * parts before packing leaves the others intact, so the package stays well formed around that
 * part.
 */
#include "support/xlsx_package.hpp"

#include "support/stored_zip.hpp"

namespace velk::fuzz {

namespace {

// Each override's part name is an entry name of xlsx_package with a leading slash; renaming one
// side alone breaks the lookup.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

// The single root relationship whose target leads to the workbook part.
constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// One sheet whose r:id rId1 is resolved through kWorkbookRels, not through the package
// relationships.
constexpr std::string_view kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<workbookPr date1904="false"/><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";

// Targets are relative to the xl folder, where the workbook part lies.
constexpr std::string_view kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// The sheet mixes cell kinds on purpose. Shared-string cells use indices 0 to 3 into the four
// items of kSharedStrings, and there is one inline string. Styled numbers use s values 1 to 3 into
// cellXfs. There are also a boolean, an error, a formula with a cached string and a date-typed
// cell. Row 3 is absent and row 4 skips columns, so the reader meets gaps.
constexpr std::string_view kSheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
    R"(<c r="D1" t="inlineStr"><is><t>備考</t></is></c></row>)"
    R"(<row r="2"><c r="A2" t="s"><v>3</v></c><c r="B2" s="1"><v>45292</v></c><c r="C2" s="2"><v>12.5</v></c>)"
    R"(<c r="D2" t="b"><v>1</v></c><c r="E2" t="e"><v>#N/A</v></c><c r="F2" t="str"><f>A1</f><v>x</v></c></row>)"
    R"(<row r="4"><c r="A4" t="d"><v>2024-01-31</v></c><c r="C4" s="3"><v>0.5</v></c></row>)"
    R"(</sheetData></worksheet>)";

// The count and uniqueCount of 4 match the four items. The third item spreads its text over two
// runs, one with bold properties and an escape sequence. The fourth keeps its surrounding spaces
// through xml:space and carries a phonetic run.
constexpr std::string_view kSharedStrings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="4">)"
    R"(<si><t>和名</t></si><si><t>採集日</t></si><si><r><t>標本</t></r><r><rPr><b/></rPr><t>_x0031_</t></r></si>)"
    R"(<si><t xml:space="preserve"> ヤマザクラ </t><rPh sb="0" eb="1"><t>ヤマ</t></rPh></si></sst>)";

// The four xf entries take indices 0 to 3. Only id 164, used by xf 3, is declared in numFmts; ids
// 14 and 2 are left to the built-in formats.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy/mm/dd hh:mm"/></numFmts>)"
    R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="2" applyNumberFormat="1"/><xf numFmtId="164" applyNumberFormat="1"/></cellXfs>)"
    R"(</styleSheet>)";

}  // namespace

XlsxPackageParts default_package_parts() {
  // Aggregate initialisation follows the member order of XlsxPackageParts, so these seven values
  // must keep that order.
  return {kContentTypes, kPackageRels, kWorkbook, kWorkbookRels, kSheet, kSharedStrings, kStyles};
}

std::string xlsx_package(const XlsxPackageParts& parts) {
  // The string views point at the parts, so the parts must outlive this call; stored_zip copies
  // their bytes into the archive in this order.
  return stored_zip({
      {"[Content_Types].xml", parts.content_types},
      {"_rels/.rels", parts.package_rels},
      {"xl/workbook.xml", parts.workbook},
      {"xl/_rels/workbook.xml.rels", parts.workbook_rels},
      {"xl/worksheets/sheet1.xml", parts.sheet},
      {"xl/sharedStrings.xml", parts.shared_strings},
      {"xl/styles.xml", parts.styles},
  });
}

}  // namespace velk::fuzz
