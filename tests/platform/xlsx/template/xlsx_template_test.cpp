// The template editor: the typed value setter, cells created in order,
// solid fills that keep the rest of the style, untouched parts saved byte
// for byte, and hostile templates refused.
#include "platform/xlsx/template/xlsx_template.hpp"

#include <zip.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <xlsxwriter.h>

#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "platform/zip/zip_archive.hpp"
#include "support/style_probe.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/// A small template: a bold title in A1 (shared string), a bordered cell
/// with a number format in B4, row 6 holding A6 and C6, merged E6:F6, and a
/// second sheet.
fs::path write_template(const fs::path& path) {
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Summary");
  lxw_format* title = workbook_add_format(book);
  format_set_bold(title);
  lxw_format* boxed = workbook_add_format(book);
  format_set_border(boxed, LXW_BORDER_THIN);
  format_set_bold(boxed);
  format_set_num_format(boxed, "0.00");
  worksheet_write_string(sheet, 0, 0, "Title", title);
  // The format is what makes libxlsxwriter write this blank cell at all, so B4 exists in the
  // template as a styled, valueless cell that later tests fill or give a value.
  worksheet_write_blank(sheet, 3, 1, boxed);
  worksheet_write_string(sheet, 5, 0, "a6", nullptr);
  worksheet_write_string(sheet, 5, 2, "c6", nullptr);
  worksheet_merge_range(sheet, 5, 4, 5, 5, "merged", nullptr);
  lxw_worksheet* other = workbook_add_worksheet(book, "Other");
  worksheet_write_string(other, 0, 0, "keep", nullptr);
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot be used in
  // a function that returns a path. libxlsxwriter counts rows and columns from zero, so (0,0) is
  // A1, (3,1) is B4, (5,0) is A6, (5,2) is C6, and the merge (5,4)-(5,5) is E6:F6.
  EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
  return path;
}

/// Every entry of a zip file, name to inflated bytes.
std::map<std::string, std::string> zip_entries(const fs::path& path) {
  // Entries are keyed by name in a std::map, so iteration is alphabetical and a name stored twice
  // keeps only the later bytes. Callers compare inflated contents, never compressed bytes.
  std::map<std::string, std::string> out;
  auto zip = ZipArchive::open_file(path);
  EXPECT_TRUE(zip.ok()) << (zip.ok() ? "" : zip.error());
  // After a failed open the EXPECT has already recorded the failure; an empty map lets the caller
  // go on and fail on its own checks.
  if (!zip) return out;
  for (std::uint64_t i = 0; i < zip->entry_count(); ++i) {
    // Each entry may inflate to at most 1 GiB (1 << 30), far above any part these tests read back.
    auto reader = zip->open_entry(i, InflateLimits{std::uint64_t{1} << 30});
    std::string bytes;
    char buffer[4096];
    for (;;) {
      auto got = reader->read(buffer, sizeof buffer);
      // Reading stops at the first failed read or at a zero-byte read, which marks the end of the
      // entry.
      if (!got || *got == 0) break;
      bytes.append(buffer, *got);
    }
    out[zip->entry_name(i)] = std::move(bytes);
  }
  return out;
}

/// Writes a zip of the given entries (stored as given, deflated).
fs::path write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  // ZIP_TRUNCATE makes an existing file at this path start empty instead of being appended to.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr) << "zip_open error " << error;
  if (archive == nullptr) return path;
  for (const auto& [name, bytes] : entries) {
    // A freep of 0 means libzip does not take ownership of the buffer and reads it only at
    // zip_close. The caller's entries vector outlives that call, so the borrowed bytes stay valid.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    // Names are stored exactly as given, so backslashes and names that differ only in case become
    // distinct entries. The backslash and "a part twice" cases rely on this.
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

/// The entries of `base` with some replaced: a template damaged in one part.
fs::path with_parts(const fs::path& base, const fs::path& out, const std::map<std::string, std::string>& replaced) {
  // Base entries keep their alphabetical order and have their bytes swapped where a name is
  // replaced. Replaced names absent from the base, such as "xl/media/zeros.bin" or
  // "xl/worksheets/Sheet1.xml", are appended after them, since the lookup is case-sensitive.
  std::vector<std::pair<std::string, std::string>> entries;
  auto base_entries = zip_entries(base);
  for (auto& [name, bytes] : base_entries) {
    const auto found = replaced.find(name);
    entries.emplace_back(name, found != replaced.end() ? found->second : bytes);
  }
  for (const auto& [name, bytes] : replaced)
    if (!base_entries.count(name)) entries.emplace_back(name, bytes);
  return write_zip(out, entries);
}

XlsxTemplate open_ok(const fs::path& path) {
  auto book = XlsxTemplate::open(path);
  EXPECT_TRUE(book.ok()) << (book.ok() ? "" : book.error());
  // Moves the opened template out to the caller; each test edits its own copy.
  return std::move(book).value();
}

TEST(XlsxTemplate, TypedValuesReadBackAsTheirKinds) {
  test::TempDir dir;
  auto book = open_ok(write_template(dir / "template.xlsx"));
  struct Case {
    const char* text;
    CellKind kind;     // through our reader
    const char* type;  // through openpyxl
    json value;        // through openpyxl
  };
  // Each text goes to one cell, B10 onwards. Whole-valued numbers read back as Integer: "-1.5e3"
  // is -1500 and "00123" is 123. Text that does not parse as a finite number, a known error code
  // or a boolean stays text, so leading spaces, thousands separators, "inf" and lower-case "#n/a"
  // are kept as given.
  const Case cases[] = {
      {"42", CellKind::Integer, "n", 42},
      {"-1.5e3", CellKind::Integer, "n", -1500},
      {"00123", CellKind::Integer, "n", 123},
      {".5", CellKind::Float, "n", 0.5},
      {"1e999", CellKind::Text, "s", "1e999"},  // no infinity in a number cell
      {"inf", CellKind::Text, "s", "inf"},
      {"NaN", CellKind::Text, "s", "NaN"},
      {" 12", CellKind::Text, "s", " 12"},
      {"1,000", CellKind::Text, "s", "1,000"},
      {"true", CellKind::Boolean, "b", true},
      {"FALSE", CellKind::Boolean, "b", false},
      {"#N/A", CellKind::Error, "e", "#N/A"},
      {"#DIV/0!", CellKind::Error, "e", "#DIV/0!"},
      {"#n/a", CellKind::Text, "s", "#n/a"},
      {"新規", CellKind::Text, "s", "新規"},
      {"  padded  ", CellKind::Text, "s", "  padded  "},
      // Written with the format's "_xHHHH_" escapes, which openpyxl leaves
      // undecoded in inline texts: only our reader checks the value shown.
      {"a\x01z", CellKind::Text, "s", nullptr},
      {"_x0041_ stays", CellKind::Text, "s", nullptr},
      {"<&>\"'", CellKind::Text, "s", "<&>\"'"},
  };
  // A one-based row number. Case i goes to "B" + (10 + i), which the reader finds at zero-based
  // row 9 + i, column 1; for i = 0 that is B10 at get(9, 1).
  const std::size_t first_row = 10;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    ASSERT_TRUE(book.set_value(0, "B" + std::to_string(first_row + i), cases[i].text).ok()) << cases[i].text;
  // The empty text empties a cell that held a value.
  ASSERT_TRUE(book.set_value(0, "A6", "").ok());
  // Text cells are saved with the format's "_xHHHH_" escapes (see the note in the case table), so
  // reading the saved file back is what checks them.
  const auto out = dir / "out.xlsx";
  ASSERT_TRUE(book.save(out).ok());

  auto ours = XlsxWorkbook::open(out);
  ASSERT_TRUE(ours.ok()) << ours.error();
  auto range = ours->read_sheet(std::size_t{0});
  ASSERT_TRUE(range.ok()) << range.error();
  const json probe = test::probe_styles_with_openpyxl(out);
  ASSERT_FALSE(probe.contains("error")) << probe.dump();
  const json& cells = probe["sheets"][0]["cells"];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string ref = "B" + std::to_string(first_row + i);
    // Subtracting 1 turns the one-based row into the reader's zero-based index.
    const CellValue cell = range->get(first_row + i - 1, 1);
    EXPECT_EQ(cell.kind, cases[i].kind) << cases[i].text;
    // Only text cases compare the shown text; this is the one check on the two escape cases, whose
    // openpyxl value is left null.
    if (cases[i].kind == CellKind::Text) EXPECT_EQ(shown_cell_text(*range, first_row + i - 1, 1), cases[i].text);
    EXPECT_EQ(cells[ref]["type"], cases[i].type) << cases[i].text;
    // Null expected values, the two escape cases, are skipped because openpyxl reports them
    // undecoded.
    if (!cases[i].value.is_null()) EXPECT_EQ(cells[ref]["value"], cases[i].value) << cases[i].text;
  }
  // Zero-based (5, 0) is A6, emptied above, while C6 in the same row keeps "c6".
  EXPECT_EQ(range->get(5, 0).kind, CellKind::Empty);
  EXPECT_EQ(cells["C6"]["value"], "c6");
}

TEST(XlsxTemplate, NewCellsKeepRowsAndCellsInOrder) {
  test::TempDir dir;
  auto book = open_ok(write_template(dir / "template.xlsx"));
  // Before, between and after the existing rows 1, 4 and 6 and cells A6, C6.
  for (const char* ref : {"H6", "B6", "A2", "Z1", "A100", "D5", "A3"})
    ASSERT_TRUE(book.set_value(0, ref, ref).ok()) << ref;
  // The lower-case "b4" must find the existing B4 instead of adding a second cell.
  ASSERT_TRUE(book.set_value(0, "b4", "lower-case reference").ok());
  const auto out = dir / "out.xlsx";
  ASSERT_TRUE(book.save(out).ok());

  pugi::xml_document sheet;
  const std::string xml = zip_entries(out)["xl/worksheets/sheet1.xml"];
  ASSERT_TRUE(sheet.load_string(xml.c_str()));
  std::vector<std::string> order;
  for (pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row"))
    for (pugi::xml_node cell : row.children("c")) order.push_back(cell.attribute("r").value());
  // The expected order has rows ascending and, within each row, columns ascending. E6 is the
  // merge's first cell from the template; no F6 cell is expected.
  EXPECT_EQ(order, (std::vector<std::string>{"A1", "Z1", "A2", "A3", "B4", "D5", "A6", "B6", "C6", "E6", "H6",
                                             "A100"}));
  // The dimension grows to the widest column written (Z, from Z1) and the last row written (100,
  // from A100).
  EXPECT_STREQ(sheet.child("worksheet").child("dimension").attribute("ref").value(), "A1:Z100");

  const json probe = test::probe_styles_with_openpyxl(out);
  ASSERT_FALSE(probe.contains("error")) << probe.dump();
  const json& cells = probe["sheets"][0]["cells"];
  EXPECT_EQ(cells["Z1"]["value"], "Z1");
  EXPECT_EQ(cells["B4"]["value"], "lower-case reference");
  // Setting a value on an existing cell keeps its "s" style index, so the template's "0.00" format
  // survives.
  EXPECT_EQ(cells["B4"]["number_format"], "0.00");  // the cell kept its style
  EXPECT_EQ(cells["A100"]["value"], "A100");
  EXPECT_EQ(probe["sheets"][0]["merged"], json::array({"E6:F6"}));
}

TEST(XlsxTemplate, SolidFillKeepsFontBorderAndNumberFormat) {
  test::TempDir dir;
  const auto path = write_template(dir / "template.xlsx");
  auto book = open_ok(path);
  // Colours are eight hex digits, alpha first. Lower-case digits are accepted, and C20 reads back
  // upper-case below.
  ASSERT_TRUE(book.set_solid_fill(0, "B4", "FFF9A1A7").ok());
  ASSERT_TRUE(book.set_solid_fill(0, "C20", "fff9a1a7").ok());  // a new cell, default style
  ASSERT_TRUE(book.set_solid_fill(0, "D20", "FFF9A1A7").ok());
  // The value is set after the fill, so the fill must survive a later value edit on the same cell.
  ASSERT_TRUE(book.set_value(0, "B4", "3.25").ok());
  // Six digits with no alpha, and the non-hex "G", are refused.
  EXPECT_FALSE(book.set_solid_fill(0, "B4", "F9A1A7").ok());
  EXPECT_FALSE(book.set_solid_fill(0, "B4", "GGF9A1A7").ok());
  const auto out = dir / "out.xlsx";
  ASSERT_TRUE(book.save(out).ok());

  const json probe = test::probe_styles_with_openpyxl(out);
  ASSERT_FALSE(probe.contains("error")) << probe.dump();
  const json& cells = probe["sheets"][0]["cells"];
  EXPECT_EQ(cells["B4"]["fill"], "FFF9A1A7");
  EXPECT_EQ(cells["B4"]["bold"], true);
  EXPECT_EQ(cells["B4"]["border"], "thin");
  EXPECT_EQ(cells["B4"]["number_format"], "0.00");
  // "3.25" is saved as a number, not text, under the kept "0.00" format.
  EXPECT_EQ(cells["B4"]["value"], 3.25);
  EXPECT_EQ(cells["C20"]["fill"], "FFF9A1A7");
  // C20 started with no style, so its new format copies the default one, which is not bold.
  EXPECT_EQ(cells["C20"]["bold"], false);
  EXPECT_EQ(cells["A1"]["fill"], nullptr);  // other cells keep their styles

  // One new format per (style, colour): C20 and D20 share it.
  pugi::xml_document sheet;
  const std::string xml = zip_entries(out)["xl/worksheets/sheet1.xml"];
  ASSERT_TRUE(sheet.load_string(xml.c_str()));
  auto style_of = [&](const char* ref) {
    // pugixml's as_int gives 0 when "s" is absent, the default format's index, so cells that
    // started unstyled compare as index 0.
    return sheet.select_node(("//c[@r='" + std::string(ref) + "']").c_str()).node().attribute("s").as_int();
  };
  // C20 and D20 started from the same format and got the same colour, so they must reuse one new
  // format, while B4's differs because it copies B4's own style.
  EXPECT_EQ(style_of("C20"), style_of("D20"));
  EXPECT_NE(style_of("C20"), style_of("B4"));
}

TEST(XlsxTemplate, ElementsOfOtherNamespacesAreNotTheTemplates) {
  // A cell format and a row of another namespace, under the local names of
  // ours: they neither count among the formats (the new format's index and
  // the style it copies) nor among the rows (which must ascend).
  test::TempDir dir;
  const auto good = write_template(dir / "template.xlsx");
  auto entries = zip_entries(good);
  // Inserts `what` right after the '>' that closes the first tag starting with `at`, making it
  // that element's first child. For "<cellXfs count=...>" the foreign xf lands at position 0,
  // ahead of every real format.
  auto insert_after = [](std::string xml, const std::string& at, const std::string& what) {
    const auto found = xml.find(at);
    EXPECT_NE(found, std::string::npos) << at;
    return xml.insert(xml.find('>', found) + 1, what);
  };
  // If the foreign xf were counted, every real format index would shift by one and B4's copy would
  // start from the wrong format.
  const std::string styles = insert_after(entries.at("xl/styles.xml"), "<cellXfs",
                                          R"(<e:xf xmlns:e="urn:example:e" numFmtId="0" fontId="0" fillId="0" borderId="0"/>)");
  // A foreign row r="99" ahead of row 1 would break the ascending row check if counted, and would
  // confuse the placement of the new row 2.
  const std::string sheet = insert_after(entries.at("xl/worksheets/sheet1.xml"), "<sheetData",
                                         R"(<e:row xmlns:e="urn:example:e" r="99"><e:c r="A99"/></e:row>)");
  const auto path = with_parts(good, dir / "foreign.xlsx", {{"xl/styles.xml", styles}, {"xl/worksheets/sheet1.xml", sheet}});
  auto book = open_ok(path);
  ASSERT_TRUE(book.set_solid_fill(0, "B4", "FFF9A1A7").ok());
  ASSERT_TRUE(book.set_value(0, "A2", "new").ok());
  const auto out = dir / "out.xlsx";
  ASSERT_TRUE(book.save(out).ok());

  // Read with pugixml, which names the foreign elements "e:xf" and "e:row":
  // B4's new format is the copy of its old one with the new fill.
  const auto saved = zip_entries(out);
  // The template's own sheet gives B4's original style index, to find the format the new one
  // should have copied.
  pugi::xml_document before_sheet, saved_sheet, saved_styles;
  ASSERT_TRUE(before_sheet.load_string(entries.at("xl/worksheets/sheet1.xml").c_str()));
  ASSERT_TRUE(saved_sheet.load_string(saved.at("xl/worksheets/sheet1.xml").c_str()));
  ASSERT_TRUE(saved_styles.load_string(saved.at("xl/styles.xml").c_str()));
  auto style_of = [](const pugi::xml_document& doc, const char* ref) {
    return doc.select_node(("//c[@r='" + std::string(ref) + "']").c_str()).node().attribute("s").as_uint();
  };
  const pugi::xml_node formats = saved_styles.child("styleSheet").child("cellXfs");
  std::vector<pugi::xml_node> xfs;
  // children("xf") matches the exact name, so "e:xf" is left out and positions in xfs line up with
  // the sheet's "s" indexes.
  for (pugi::xml_node xf : formats.children("xf")) xfs.push_back(xf);
  ASSERT_LT(style_of(saved_sheet, "B4"), xfs.size());
  // Indexes the saved styles with B4's old index, which holds only if existing formats keep their
  // positions when a new one is added.
  const pugi::xml_node old_format = xfs[style_of(before_sheet, "B4")];
  const pugi::xml_node new_format = xfs[style_of(saved_sheet, "B4")];
  // fillId is left out of the comparison because the new format points at the new fill.
  for (const char* kept : {"numFmtId", "fontId", "borderId"})
    EXPECT_STREQ(new_format.attribute(kept).value(), old_format.attribute(kept).value()) << kept;
  std::vector<pugi::xml_node> fills;
  for (pugi::xml_node fill : saved_styles.child("styleSheet").child("fills").children("fill")) fills.push_back(fill);
  ASSERT_LT(new_format.attribute("fillId").as_uint(), fills.size());
  EXPECT_STREQ(fills[new_format.attribute("fillId").as_uint()].child("patternFill").child("fgColor").attribute("rgb").value(),
               "FFF9A1A7");
  // The count attribute must equal the number of real formats only, with the foreign xf not
  // counted.
  EXPECT_EQ(formats.attribute("count").as_uint(), xfs.size());
  // A2 must sit inside its own row element r="2", not in a foreign or neighbouring row.
  EXPECT_TRUE(saved_sheet.select_node("//row[@r='2']/c[@r='A2']"));
  // The foreign elements stay where they were.
  EXPECT_TRUE(formats.child("e:xf"));
  EXPECT_TRUE(saved_sheet.child("worksheet").child("sheetData").child("e:row"));
}

TEST(XlsxTemplate, UntouchedPartsKeepTheirBytes) {
  test::TempDir dir;
  const auto path = write_template(dir / "template.xlsx");
  const auto before = zip_entries(path);
  {
    auto book = open_ok(path);
    // D4 is a new cell in the existing row 4, so only sheet1.xml may change and no part is added
    // or removed.
    ASSERT_TRUE(book.set_value(0, "D4", "12").ok());
    const auto out = dir / "values.xlsx";
    ASSERT_TRUE(book.save(out).ok());
    const auto after = zip_entries(out);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.count(name)) << name;
      if (name != "xl/worksheets/sheet1.xml") EXPECT_EQ(after.at(name), bytes) << name;
    }
    // Guards against a save that leaves the edited sheet as it was, which would pass the byte
    // checks above trivially.
    EXPECT_NE(after.at("xl/worksheets/sheet1.xml"), before.at("xl/worksheets/sheet1.xml"));
  }
  {
    auto book = open_ok(path);
    // A fill also touches styles.xml, so only that part and the sheet are exempt from the byte
    // comparison.
    ASSERT_TRUE(book.set_solid_fill(0, "A1", "FF02B5F0").ok());
    const auto out = dir / "fill.xlsx";
    ASSERT_TRUE(book.save(out).ok());
    const auto after = zip_entries(out);
    for (const auto& [name, bytes] : before)
      if (name != "xl/worksheets/sheet1.xml" && name != "xl/styles.xml") EXPECT_EQ(after.at(name), bytes) << name;
  }
  {
    // Saved without a change: every part as it was.
    auto book = open_ok(path);
    const auto out = dir / "same.xlsx";
    ASSERT_TRUE(book.save(out).ok());
    // Map equality compares both the set of names and every part's inflated bytes.
    EXPECT_EQ(zip_entries(out), before);
  }
}

TEST(XlsxTemplate, EntryNamesWithBackslashesAreSavedWithSlashes) {
  // A template whose entry names use "\" opens and is saved as a package
  // of the usual names, none left in the other form.
  test::TempDir dir;
  const auto before = zip_entries(write_template(dir / "template.xlsx"));
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, bytes] : before) {
    std::string windows = name;
    // Every "/" in an entry name becomes "\", giving names such as "xl\worksheets\sheet1.xml".
    std::replace(windows.begin(), windows.end(), '/', '\\');
    entries.emplace_back(windows, bytes);
  }
  auto book = open_ok(write_zip(dir / "backslashes.xlsx", entries));
  ASSERT_TRUE(book.set_value(0, "D4", "12").ok());
  const auto out = dir / "out.xlsx";
  ASSERT_TRUE(book.save(out).ok());
  int error = 0;
  zip_t* saved = zip_open(out.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(saved, nullptr);
  std::vector<std::string> names;
  // zip_get_name gives the names exactly as stored, so any backslash left in a saved name would
  // show up here.
  for (zip_int64_t i = 0; i < zip_get_num_entries(saved, 0); ++i) names.push_back(zip_get_name(saved, i, 0));
  // zip_discard closes the read-only archive without writing anything.
  zip_discard(saved);
  // Sorted, so the comparison is independent of entry order; the expected names come from a
  // std::map, which is already sorted.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (const auto& [name, bytes] : before) expected.push_back(name);
  EXPECT_EQ(names, expected);
  // "12" set on D4 reads back through openpyxl as the number 12.
  EXPECT_EQ(test::probe_styles_with_openpyxl(out)["sheets"][0]["cells"]["D4"]["value"], 12);
}

TEST(XlsxTemplate, SaveReplacesAFileOnlyWhenComplete) {
  test::TempDir dir;
  auto book = open_ok(write_template(dir / "template.xlsx"));
  ASSERT_TRUE(book.set_value(0, "D4", "new").ok());
  // The older file at the destination must be replaced by the completed package.
  const auto out = dir.write("out.xlsx", "older file");
  ASSERT_TRUE(book.save(out).ok());
  EXPECT_EQ(test::probe_styles_with_openpyxl(out)["sheets"][0]["cells"]["D4"]["value"], "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);  // no temporary left

  const auto nowhere = dir / "missing" / "out.xlsx";
  const auto saved = book.save(nowhere);
  ASSERT_FALSE(saved.ok());
  // The error is the system's text for a missing directory; saving does not create parent
  // directories.
  EXPECT_EQ(saved.error(), "No such file or directory");
  // A failed save leaves nothing behind, not even the missing directory.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(XlsxTemplate, CellEditsRefuseReferencesOutsideTheSheet) {
  test::TempDir dir;
  auto book = open_ok(write_template(dir / "template.xlsx"));
  EXPECT_EQ(book.sheet_count(), 2u);
  // XFE is one column past the last column, XFD; row 1048577 is one past the last row; row 0, an
  // empty reference, digits before letters and a minus sign are malformed. Each is refused with
  // the same quoted message, and fills refuse them too.
  for (const char* ref : {"XFE1", "A1048577", "A0", "", "4D", "A-1"}) {
    const auto set = book.set_value(0, ref, "x");
    ASSERT_FALSE(set.ok()) << ref;
    EXPECT_EQ(set.error(), "invalid cell reference \"" + std::string(ref) + "\"");
    EXPECT_FALSE(book.set_solid_fill(0, ref, "FFFFFFFF").ok()) << ref;
  }
  // With two sheets, index 2 is one past the last.
  EXPECT_FALSE(book.set_value(2, "A1", "x").ok());
  // 32768 characters is one over the 32767-character limit on a cell's text.
  EXPECT_FALSE(book.set_value(0, "A1", std::string(32768, 'x')).ok());
  // XFD1048576, the last column of the last row, is the highest reference accepted.
  EXPECT_TRUE(book.set_value(0, "XFD1048576", "last cell").ok());
}

TEST(XlsxTemplate, HostileOrBrokenTemplatesAreRefused) {
  test::TempDir dir;
  const auto good = write_template(dir / "template.xlsx");
  const std::string sheet_head =
      R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  struct Case {
    const char* name;
    fs::path path;
    // Matched as a substring, so each message may carry more context around it.
    std::string error_part;  // a piece of the expected error text
  };
  const std::vector<Case> cases = {
      {"missing file", dir / "absent.xlsx", "No such file or directory"},
      {"not a zip", dir.write("text.xlsx", "just text"), "not a zip archive"},
      {"no workbook", write_zip(dir / "empty.xlsx", {{"hello.txt", "hi"}}), "workbook part is missing"},
      {"row beyond the sheet",
       with_parts(good, dir / "row.xlsx",
                  {{"xl/worksheets/sheet1.xml", sheet_head + R"(<row r="99999999999"/></sheetData></worksheet>)"}}),
       "out of range"},
      {"rows out of order",
       with_parts(good, dir / "order.xlsx",
                  {{"xl/worksheets/sheet1.xml", sheet_head + R"(<row r="5"/><row r="2"/></sheetData></worksheet>)"}}),
       "out of order"},
      {"absurd cell reference",
       with_parts(good, dir / "cell.xlsx",
                  {{"xl/worksheets/sheet1.xml",
                    sheet_head + R"(<row r="1"><c r="ZZZZZZZ1"/></row></sheetData></worksheet>)"}}),
       "invalid cell reference"},
      {"cell of another row",
       with_parts(good, dir / "other-row.xlsx",
                  {{"xl/worksheets/sheet1.xml", sheet_head + R"(<row r="1"><c r="A2"/></row></sheetData></worksheet>)"}}),
       "invalid cell reference"},
      {"damaged XML",
       with_parts(good, dir / "xml.xlsx", {{"xl/worksheets/sheet1.xml", sheet_head + "<row"}}),
       "not well-formed XML"},
      {"damaged styles", with_parts(good, dir / "styles.xlsx", {{"xl/styles.xml", "<styleSheet"}}),
       "not well-formed XML"},
      {"a part twice",
       with_parts(good, dir / "twice.xlsx", {{"xl/worksheets/Sheet1.xml", sheet_head + "</sheetData></worksheet>"}}),
       "the package holds the part xl/worksheets/sheet1.xml twice"},
  };
  // Every case must fail at open, before any edit, and its message must contain the expected
  // piece.
  for (const auto& c : cases) {
    const auto book = XlsxTemplate::open(c.path);
    ASSERT_FALSE(book.ok()) << c.name;
    EXPECT_NE(book.error().find(c.error_part), std::string::npos) << c.name << ": " << book.error();
  }
}

TEST(XlsxTemplate, ZipBombsStopAtTheLimits) {
  test::TempDir dir;
  const auto good = write_template(dir / "template.xlsx");
  // 8 MB of zeros deflate to a few kilobytes.
  const auto bomb = with_parts(good, dir / "bomb.xlsx", {{"xl/media/zeros.bin", std::string(8 << 20, '\0')}});
  // The first limit, 1 MiB, is below the 8 MiB part. Since the same total passes in the last case,
  // the first field caps a single part.
  const auto part_limit = XlsxTemplate::open(bomb, XlsxTemplateLimits{1 << 20, 64 << 20});
  ASSERT_FALSE(part_limit.ok());
  EXPECT_NE(part_limit.error().find("inflates beyond the limit"), std::string::npos) << part_limit.error();
  // Here one part fits under 16 MiB, but 4 MiB is below 8 MiB plus the rest, so the second field
  // caps the sum over all parts.
  const auto total_limit = XlsxTemplate::open(bomb, XlsxTemplateLimits{16 << 20, 4 << 20});
  ASSERT_FALSE(total_limit.ok());
  EXPECT_NE(total_limit.error().find("inflates beyond the limit"), std::string::npos) << total_limit.error();
  // With 16 MiB per part and 64 MiB in all, both limits clear the bomb and the template opens.
  EXPECT_TRUE(XlsxTemplate::open(bomb, XlsxTemplateLimits{16 << 20, 64 << 20}).ok());
}

}  // namespace
}  // namespace velk
