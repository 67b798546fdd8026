/*
 * Checks the converted workbook that SheetFixture::write produces, by reading it back through
 * openpyxl and through the raw worksheet XML taken out of the zip. Every sheet has ten fixed
 * leading columns A to J (error count, messages, red-list and id columns), and the mapped columns
 * follow from K. The tests pin down the header and widths, the fills and fonts of marks and
 * red-listed rows, the rule for when a text becomes a number, the character limit counted before
 * XML and _xHHHH_ escaping, and the failure paths. The failure tests check that a failed write
 * keeps the older file and leaves no extra file beside it; the last one drives prepare,
 * write_header and write_rows directly in that order.
 */
#include "main/conversion/converted_workbook.hpp"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "sheet_fixture.hpp"
#include "platform/zip/zip_archive.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_probe.hpp"

namespace velk {
namespace {

using nlohmann::json;

using test::mapping;
using test::SheetFixture;

// The column index of name in the fixture's column table, obtained through intern.
ColumnIndex column_of(SheetFixture& f, const char* name) { return f.rows.columns->intern(name); }

/// The worksheet XML of a written workbook, as stored, into `out`; callers
/// wrap it in ASSERT_NO_FATAL_FAILURE.
void read_sheet_xml(const std::filesystem::path& workbook, std::string& out) {
  // The worksheet entry is read in 64 KiB chunks until read returns 0, and each chunk is appended
  // to out.
  auto zip = ZipArchive::open_file(workbook);
  ASSERT_TRUE(zip.ok()) << zip.error();
  const auto index = zip->find("xl/worksheets/sheet1.xml");
  ASSERT_TRUE(index.has_value()) << "no sheet in " << workbook;
  auto entry = zip->open_entry(*index, {std::uint64_t{1} << 30});
  ASSERT_TRUE(entry.ok()) << entry.error();
  std::string xml(std::size_t{1} << 16, '\0');
  out.clear();
  for (;;) {
    auto got = entry->read(xml.data(), xml.size());
    ASSERT_TRUE(got.ok()) << got.error();
    if (*got == 0) break;
    out.append(xml, 0, *got);
  }
}

/// The stored XML of cell `ref`, from its start tag to its end tag.
std::string raw_cell(const std::string& xml, const std::string& ref) {
  // Includes the closing quote in the search, so that "K2" does not match the start of "K20".
  // Returns empty when the cell was not written.
  const std::size_t at = xml.find("<c r=\"" + ref + "\"");
  if (at == std::string::npos) return {};
  const std::size_t end = xml.find("</c>", at);
  // The end offset + 4 keeps the closing </c> itself in the result.
  return xml.substr(at, end == std::string::npos ? std::string::npos : end + 4 - at);
}

/// The text inside the <v> element of a stored number cell.
std::string stored_number(const std::string& cell) {
  const std::size_t at = cell.find("<v>");
  return at == std::string::npos ? std::string() : cell.substr(at + 3, cell.find("</v>") - at - 3);
}

TEST(ConvertedWorkbook, HeaderFixedColumnsExcludedLabelsAndAutofilter) {
  test::TempDir dir;
  SheetFixture f;
  f.table_data = {mapping("管理ID"), mapping("記録年（始め）"), mapping("コレクションコード")};
  f.add_row({{"管理ID", "ID-1"}, {"記録年（始め）", "2024"}, {"コレクションコード", "C1"}});
  f.rows.cleaned = CellSet(1, f.rows.columns->size());
  ASSERT_TRUE(f.write(dir / "out.xlsx").ok());

  const json sheet = test::probe_with_openpyxl(dir / "out.xlsx");
  ASSERT_FALSE(sheet.contains("error")) << sheet.dump();
  const char* fixed[] = {"エラー件数", "エラー内容", "環境省ランク", "産地都道府県ランク", "レッドデータ確認種",
                         "管理ID", "データセット管理番号", "グローバルユニーク番号", "旧システム登録日時",
                         "旧システム最終更新日時"};
  for (int c = 0; c < 10; ++c) {
    // The fixed header labels take columns A to J, in the order listed in fixed.
    const std::string ref = std::string(1, static_cast<char>('A' + c)) + "1";
    EXPECT_EQ(sheet["cells"][ref]["value"], fixed[c]) << ref;
  }
  EXPECT_EQ(sheet["cells"]["K1"]["value"], "コレクションコード");
  // 記録年（始め） is mapped but excluded, so only one mapped column remains and the sheet ends at K.
  EXPECT_EQ(sheet["max_column"], 11);
  // The autofilter spans the header and the single data row.
  EXPECT_EQ(sheet["autofilter"], "A1:K2");
  // Only column B, the messages column, gets a set width.
  ASSERT_EQ(sheet["widths"].size(), 1u);
  EXPECT_EQ(std::floor(sheet["widths"]["B"].get<double>()), 40.0);  // 40 characters plus padding
  // error count 0 is a number; the id has its fixed column; the year is gone
  EXPECT_EQ(sheet["cells"]["A2"]["value"], 0);
  EXPECT_EQ(sheet["cells"]["A2"]["type"], "n");
  EXPECT_EQ(sheet["cells"]["B2"]["value"], nullptr);
  EXPECT_EQ(sheet["cells"]["F2"]["value"], "ID-1");
  EXPECT_EQ(sheet["cells"]["K2"]["value"], "C1");
}

TEST(ConvertedWorkbook, MarksMessagesAndRedListedRows) {
  test::TempDir dir;
  SheetFixture f;
  f.table_data = {mapping("都道府県"), mapping("都道府県（日本語）"), mapping("和名"), mapping("備考"),
                  mapping("機関コード")};
  f.locations.prefecture = true;
  f.dataset_id = "42";
  // row 0: ordinary, two errors, one cleaned cell, blue on an unchanged cell
  f.add_row({{"都道府県", "Tokyo"}, {"都道府県（日本語）", "東京都"}, {"和名", "ヤマネ"}, {"備考", ""},
             {"機関コード", "ABC"}, {"データセット管理番号", "41"}});
  // row 1: red-listed, its prefecture cells masked
  f.add_row({{"都道府県", "Tokyo"}, {"都道府県（日本語）", "東京都"}, {"和名", "ヤマネ"}, {"備考", "x"},
             {"機関コード", "ABC"}, {"レッドデータ確認種", "ヤマネ／ヤマネ／Glirulus japonicus"},
             {"環境省ランク", "NT"}});
  // the validated copy holds the input's own institution code
  f.rows.validated[1].set("機関コード", "XYZ");
  f.rows.cleaned = CellSet(2, f.rows.columns->size());
  f.rows.cleaned.insert(0, column_of(f, "和名"));
  f.rows.cleaned.insert(0, column_of(f, "備考"));
  f.rows.cleaned.insert(1, column_of(f, "備考"));
  f.validation.row_messages = {{"first message", "second message"}, {"red row message"}};
  f.validation.cell_colours.set(0, column_of(f, "機関コード"), "blue");  // unchanged: no fill
  f.validation.cell_colours.set(0, column_of(f, "都道府県"), "yellow");
  f.validation.cell_colours.set(0, column_of(f, "和名"), "f9a1a7");      // not a mark colour
  f.validation.cell_colours.set(1, column_of(f, "機関コード"), "0000ff");  // changed: blue
  ASSERT_TRUE(f.write(dir / "out.xlsx").ok());

  const json sheet = test::probe_with_openpyxl(dir / "out.xlsx");
  ASSERT_FALSE(sheet.contains("error")) << sheet.dump();
  const json& cells = sheet["cells"];
  // columns K.. = 都道府県, 都道府県（日本語）, 和名, 備考, 機関コード
  EXPECT_EQ(cells["A2"]["value"], 2);
  EXPECT_EQ(cells["B2"]["value"], "first message\nsecond message");
  EXPECT_TRUE(cells["B2"]["wrap"]);
  EXPECT_EQ(cells["B2"]["font_color"], nullptr);
  EXPECT_EQ(cells["G2"]["value"], "42");
  // The dataset column shows the fixture's "42" on every row, and is filled because this row's own
  // number, "41", differs.
  EXPECT_EQ(cells["G2"]["fill"], "FF02B5F0");  // the row's own dataset number differs
  EXPECT_EQ(cells["K2"]["fill"], "FFFFFF99");
  EXPECT_EQ(cells["K2"]["value"], "Tokyo");    // not red-listed: shown
  // The 和名 cell was set to "f9a1a7", but the cell is cleaned, so it gets the cleaned fill.
  EXPECT_EQ(cells["M2"]["fill"], "FFADD8E6");  // cleaned, the unknown colour ignored
  EXPECT_EQ(cells["N2"]["fill"], "FFADD8E6");  // an empty cleaned cell is a blank with fill
  EXPECT_EQ(cells["N2"]["value"], nullptr);
  // 機関コード is "ABC" in both the working and the validated copy, so its blue setting gives no fill.
  EXPECT_EQ(cells["O2"]["fill"], nullptr);     // blue but unchanged

  // Row 1 is red-listed: the error count is red and bold, and the whole row is bold.
  EXPECT_EQ(cells["A3"]["value"], 1);
  EXPECT_EQ(cells["A3"]["font_color"], "FFFF0000");
  EXPECT_TRUE(cells["A3"]["bold"]);
  EXPECT_TRUE(cells["B3"]["wrap"]);
  EXPECT_TRUE(cells["B3"]["bold"]);
  EXPECT_EQ(cells["C3"]["value"], "NT");
  EXPECT_TRUE(cells["C3"]["bold"]);
  EXPECT_EQ(cells["E3"]["value"], "ヤマネ／ヤマネ／Glirulus japonicus");
  // This row has no own dataset number, and the dataset cell is not filled.
  EXPECT_EQ(cells["G3"]["fill"], nullptr);
  EXPECT_TRUE(cells["G3"]["bold"]);
  // K3 and L3 are the prefecture columns, masked on a red-listed row: no value, but a fill.
  for (const char* masked : {"K3", "L3"}) {
    EXPECT_EQ(cells[masked]["value"], nullptr) << masked;
    EXPECT_EQ(cells[masked]["fill"], "FFFFA500") << masked;
  }
  EXPECT_EQ(cells["M3"]["value"], "ヤマネ");
  EXPECT_EQ(cells["M3"]["font_color"], "FFFF0000");
  EXPECT_EQ(cells["N3"]["fill"], "FFADD8E6");
  EXPECT_TRUE(cells["N3"]["bold"]);
  // 機関コード changed from the validated "XYZ" to "ABC", so the "0000ff" mark gives the same fill as
  // G2's dataset mismatch.
  EXPECT_EQ(cells["O3"]["fill"], "FF02B5F0");
  EXPECT_TRUE(cells["O3"]["bold"]);
}

TEST(ConvertedWorkbook, NumericTypesWriteNumbersOnlyForWholeDecimalTexts) {
  test::TempDir dir;
  SheetFixture f;
  f.table_data = {mapping("a", "number"), mapping("b", "Numeric"), mapping("c", "int"), mapping("d", "bool"),
                  mapping("e", "number"), mapping("f", "number"), mapping("g", "number"), mapping("h", "string"),
                  mapping("i", "number"), mapping("j", "number")};
  f.add_row({{"a", "12.50"}, {"b", "1,000"}, {"c", " 12"}, {"d", ".5"}, {"e", ""}, {"f", "1e3"},
             {"g", "inf"}, {"h", "12"}, {"i", "1e999"}, {"j", "_x0041_"}});
  f.rows.cleaned = CellSet(1, f.rows.columns->size());
  ASSERT_TRUE(f.write(dir / "out.xlsx").ok());
  const json cells = test::probe_with_openpyxl(dir / "out.xlsx")["cells"];
  // Only texts that parse whole as finite decimals become numbers. Separators, a leading space,
  // inf, overflow ("1e999") and the "string" type stay text, and ".5" in the bool column d becomes
  // 0.5.
  const std::tuple<const char*, json, const char*> expected[] = {
      {"K2", 12.5, "n"},   {"L2", "1,000", "s"}, {"M2", " 12", "s"},   {"N2", 0.5, "n"},
      {"P2", 1000, "n"},   {"Q2", "inf", "s"},   {"R2", "12", "s"},    {"S2", "1e999", "s"},
      {"T2", "_x005F_x0041_", "s"},  // escaped so that Excel shows it as written
  };
  for (const auto& [ref, value, type] : expected) {
    EXPECT_EQ(cells[ref]["value"], value) << ref;
    EXPECT_EQ(cells[ref]["type"], type) << ref;
  }
  EXPECT_EQ(cells["O2"]["value"], nullptr);  // empty without a format: nothing written
}

TEST(ConvertedWorkbook, NumbersAreStoredWithEveryDigitTheyNeed) {
  test::TempDir dir;
  SheetFixture f;
  // value, the stored text it must get
  const std::pair<const char*, const char*> cases[] = {
      {"0.30000000000000004", "0.30000000000000004"},
      {"1.0000000000000002", "1.0000000000000002"},
      {"123456789012345678", "123456789012345680"},
      {"-4.9406564584124654e-324", "-5e-324"},
      {"0.07", "0.07"},  // not 0.07000000000000001
      {"12.50", "12.5"},
      {"-1e-7", "-1e-07"},
  };
  // The labels skip "f", and cells are found by position from K, so case k sits in column 'K' + k;
  // for example, h is Q.
  const char* labels[] = {"a", "b", "c", "d", "e", "g", "h"};
  for (const char* label : labels) f.table_data.push_back(mapping(label, "number"));
  DataRow& row = f.add_row({});
  for (std::size_t k = 0; k < std::size(cases); ++k) row.set(labels[k], cases[k].first);
  f.rows.cleaned = CellSet(1, f.rows.columns->size());
  // Column b (cell L2) is cleaned, to check that its fill sticks on a number cell.
  f.rows.cleaned.insert(0, column_of(f, "b"));  // a format on the cell stays with it
  ASSERT_TRUE(f.write(dir / "out.xlsx").ok());

  std::string xml;
  ASSERT_NO_FATAL_FAILURE(read_sheet_xml(dir / "out.xlsx", xml));
  const json cells = test::probe_with_openpyxl(dir / "out.xlsx")["cells"];
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const std::string ref = std::string(1, static_cast<char>('K' + k)) + "2";
    const std::string cell = raw_cell(xml, ref);
    // Each stored text must parse back to exactly the same double as the input. It must also be
    // the shortest form that does so; for example, 123456789012345678 is stored as
    // "123456789012345680" and -1e-7 as "-1e-07".
    EXPECT_EQ(std::strtod(stored_number(cell).c_str(), nullptr), std::strtod(cases[k].first, nullptr)) << cell;
    EXPECT_EQ(stored_number(cell), cases[k].second) << cell;
    EXPECT_EQ(cells[ref]["value"].get<double>(), std::strtod(cases[k].first, nullptr)) << ref;
    EXPECT_EQ(cells[ref]["type"], "n") << ref;
  }
  EXPECT_EQ(cells["L2"]["fill"], "FFADD8E6");
}

TEST(ConvertedWorkbook, TextLimitCountsTheCharactersShownNotTheirEscapes) {
  test::TempDir dir;
  SheetFixture f;
  f.table_data = {mapping("a"), mapping("b")};
  // Exactly at the limit, with escapes that the writer must keep literal.
  const std::string escapes = "a&b<c>_x0041_ \x01_x000D_";
  // escapes holds 22 ASCII characters, so filler is 32745 and at_limit is exactly 32767
  // characters. Escaping makes the stored text longer than that.
  const std::size_t filler = 32767 - escapes.size();
  const std::string at_limit = escapes + std::string(filler, 'y');
  // The same text goes into a mapped cell, a fixed red-list column and, below, the messages and a
  // 管理ID cell, so every write path is measured the same way.
  f.add_row({{"a", at_limit.c_str()}, {"b", "short"}, {"環境省ランク", at_limit.c_str()}});
  f.add_row({{"a", "x"}, {"管理ID", at_limit.c_str()}});
  f.rows.cleaned = CellSet(2, f.rows.columns->size());
  f.rows.cleaned.insert(0, column_of(f, "a"));
  f.validation.row_messages = {{at_limit}, {}};
  ASSERT_TRUE(f.write(dir / "out.xlsx").ok());

  std::string xml;
  ASSERT_NO_FATAL_FAILURE(read_sheet_xml(dir / "out.xlsx", xml));
  // The expected stored form: &, < and > become entities, the control character becomes _x0001_,
  // and each literal _xHHHH_ gets its underscore escaped as _x005F_.
  const std::string stored = "a&amp;b&lt;c&gt;_x005F_x0041_ _x0001__x005F_x000D_" + std::string(filler, 'y');
  for (const char* ref : {"K2", "B2", "C2", "F3"}) {
    const std::string cell = raw_cell(xml, ref);
    // (with or without xml:space: the text has no white space at its ends)
    const std::size_t content = cell.find("t=\"inlineStr\"><is><t");
    EXPECT_NE(content, std::string::npos) << ref << ": " << cell.substr(0, 120);
    EXPECT_TRUE(cell.ends_with(">" + stored + "</t></is></c>")) << ref << ": " << cell.substr(0, 120);
  }
  EXPECT_NE(raw_cell(xml, "K2").find(" s=\""), std::string::npos);  // the cleaned mark stays
  EXPECT_NE(raw_cell(xml, "B2").find(" s=\""), std::string::npos);  // and the wrap of the messages
  EXPECT_NE(raw_cell(xml, "L2").find("<t>short</t>"), std::string::npos);
  const json sheet = test::probe_with_openpyxl(dir / "out.xlsx");
  ASSERT_FALSE(sheet.contains("error")) << sheet.dump().substr(0, 400);
  EXPECT_TRUE(sheet["cells"]["B2"]["wrap"]);

  // One character more than the limit is refused, whatever it holds.
  for (const bool messages : {false, true}) {
    SheetFixture over;
    over.table_data = {mapping("a")};
    const std::string beyond = at_limit + "z";
    over.add_row({{"a", messages ? "x" : beyond.c_str()}});
    over.rows.cleaned = CellSet(1, over.rows.columns->size());
    if (messages) over.validation.row_messages = {{beyond}};
    auto written = over.write(dir / "over.xlsx");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), std::string(messages ? "Failed to write error content: " : "Failed to write cell: ") +
                                   "String exceeds Excel's limit of 32,767 characters.");
  }
}

TEST(ConvertedWorkbook, FailedSaveKeepsTheOlderFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  SheetFixture f;
  f.table_data = {mapping("a")};
  f.add_row({{"a", "new"}});
  f.rows.cleaned = CellSet(1, f.rows.columns->size());
  // The output name is taken by a folder: the move over it fails.
  std::filesystem::create_directory(dir / "out.xlsx");
  dir.write("out.xlsx/older.txt", "kept");
  auto saved = f.write(dir / "out.xlsx");
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Failed to save output file: ")) << saved.error();
  EXPECT_EQ(test::read_file(dir / "out.xlsx/older.txt"), "kept");
  // After the failure, the folder must hold only the original out.xlsx entry, with no temporary
  // file left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"out.xlsx"});
}

TEST(ConvertedWorkbook, RowBeyondTheSheetLimitFailsAndWritesNothing) {
  test::TempDir dir;
  dir.write("out.xlsx", "older output");
  SheetFixture f;
  f.table_data = {mapping("a")};
  f.rows.cleaned = CellSet(0, 0);
  for (int i = 0; i < 2; ++i) f.add_row({{"a", "x"}});
  {
    auto book = ConvertedWorkbook::prepare(dir / "out.xlsx", test::worker_threads());
    ASSERT_TRUE(book.ok());
    ASSERT_TRUE((*book)->write_header(converted_columns(f.table_data, f.locations, *f.rows.columns),
                                      *f.rows.columns).ok());
    // Sheet rows count from the header row: data row 1,048,574 is the last.
    f.rows.working.resize(1048576, f.rows.working[0]);
    f.rows.validated.resize(1048576, f.rows.validated[0]);
    f.rows.input_collection_codes.resize(1048576);
    std::vector<std::size_t> written;
    // Asks for the last two indices. The callback sees only the row that fitted before the next
    // one failed.
    auto beyond = (*book)->write_rows(1048574, 1048576, f.rows, f.validation, "",
                                      [&](std::size_t i) { written.push_back(i); });
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), "Failed to write error count: Worksheet row or column index out of range.");
    EXPECT_EQ(written, std::vector<std::size_t>{1048574});
  }
  // The failed write leaves the older output byte for byte, and the folder holds one entry.
  EXPECT_EQ(test::read_file(dir / "out.xlsx"), "older output");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace velk
