// The converted workbook compared cell by cell with descriptions recorded
// from earlier releases of the writer: values, stored kinds, fills, fonts,
// wrap, column widths, autofilter and defined names, as an independent
// reader (openpyxl plus the raw sheet XML) sees them. A change of writer must
// leave these workbooks the same to a spreadsheet program.
//
// To record anew (only when a change of output is intended):
//   VELK_RECORD_FIXTURES=1 ./test_main_conversion --gtest_filter='Fixtures/RecordedWorkbook.*'
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sheet_fixture.hpp"
#include "support/command_output.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_probe.hpp"

namespace velk {
namespace {

using nlohmann::json;
using test::mapping;
using test::SheetFixture;

// The recordings and the describe_workbook.py script that reads workbooks both live in this folder
// under the source tree, so recording writes into the checkout itself.
const std::filesystem::path kRecordings = std::filesystem::path(VELK_SOURCE_DIR) / "tests/fixtures/converted";

// Runs the Python describer through the shell with stderr merged into stdout. Any output that is
// not JSON, such as a traceback, comes back as an object whose only key is "error", which the test
// checks for.
json describe(const std::filesystem::path& workbook) {
  const std::string command = "/usr/bin/python3 '" + (kRecordings / "describe_workbook.py").string() + "' '" +
                              workbook.string() + "' 2>&1";
  const std::string out = velk::test::command_output(command);
  try {
    return json::parse(out);
  } catch (const std::exception&) {
    return {{"error", out}};
  }
}

/// A curator's sheet in miniature: Japanese names and places, numbers as
/// numbers, full-width text, literal `_xHHHH_` text, marks of every kind,
/// red-listed rows with masked locality columns, messages with line feeds.
SheetFixture curator_sheet() {
  // table_data lists the mapped columns in output order, and column types are given in several
  // spellings ("number", "Number", "numeric", "int", "bool") alongside untyped ones; 欠けた列 is
  // mapped but no row fills it.
  SheetFixture f;
  f.table_data = {mapping("管理ID"), mapping("機関コード"), mapping("コレクションコード"), mapping("標本番号"),
                  mapping("和名"), mapping("学名"), mapping("記録年（始め）"), mapping("記録年月日（始め）"),
                  mapping("都道府県"), mapping("都道府県（日本語）"), mapping("詳細地名（日本語）"),
                  mapping("緯度（十進数表記）", "number"), mapping("経度（十進数表記）", "Number"),
                  mapping("最低海抜", "int"), mapping("個体数", "numeric"), mapping("公開", "bool"),
                  mapping("備考"), mapping("採集者"), mapping("データセット管理番号"), mapping("欠けた列")};
  // With prefecture and latitude/longitude locations on, red-listed rows have their locality
  // columns masked.
  f.locations.prefecture = true;
  f.locations.lat_lon = true;
  // The dataset number is compared with each row's own データセット管理番号 column.
  f.dataset_id = "42";
  f.rows.input_has_collection_code = true;

  const char* names[] = {"ヤマネ", "ニホンザル", "オオサンショウウオ", "ライチョウ", "イリオモテヤマネコ"};
  const char* sciences[] = {"Glirulus japonicus", "Macaca fuscata", "Andrias japonicus", "Lagopus muta",
                            "Prionailurus bevengalensis iriomotensis"};
  const char* prefectures[] = {"Tokyo", "Nagano", "Okinawa", "Hokkaido", "Kyoto"};
  const char* prefectures_ja[] = {"東京都", "長野県", "沖縄県", "北海道", "京都府"};
  // Latitudes and longitudes mix signed, bare-fraction, integer and exponent forms, so the
  // writer's number rules are exercised on coordinates too.
  const char* latitudes[] = {"35.6895", "36.65", "-24.3", "43.0642", "35"};
  const char* longitudes[] = {"139.6917", "138.1811", ".5", "141.3469", "1e2"};
  // Counts cover each kind of text the number rule must decide on: trailing zeros, thousands
  // separators, leading space, empty, inf, nan, exponent and non-numeric.
  const char* counts[] = {"12.50", "1,000", " 12", "", "inf", "0", "-3", "nan", "7E-3", "abc"};
  const char* remarks[] = {"",
                           "改行\nあり",
                           "_x000D_ は文字のまま",
                           "a_x005F_b と _x0041_",
                           "<&>\"' 記号",
                           "  前後に空白  ",
                           "ＡＢＣ１２３ 全角",
                           "タブ\tあり",
                           "🐿 リス",
                           "CR\rあり"};
  // Thirty rows cycle through the five species with k = i % 5, so every species appears six times.
  for (int i = 0; i < 30; ++i) {
    const int k = i % 5;
    const std::string id = "ID-" + std::to_string(1000 + i);
    const std::string number = "No." + std::to_string(i * 7);
    // Builds the date from month 1 + i % 9 and day "1" followed by i % 10; for example, i = 12
    // gives "2024-04-12".
    const std::string date = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
    // The row's own dataset number is "41" (differs from the fixture's "42"), "42" (same) or
    // empty, in turn.
    const std::string own_dataset = i % 3 == 0 ? "41" : (i % 3 == 1 ? "42" : "");
    DataRow& row = f.add_row({{"管理ID", id.c_str()},
                              {"機関コード", "NSMT"},
                              {"コレクションコード", i % 4 == 0 ? "MAM" : "AVES"},
                              {"標本番号", number.c_str()},
                              {"和名", names[k]},
                              {"学名", sciences[k]},
                              {"記録年（始め）", "2024"},
                              {"記録年月日（始め）", date.c_str()},
                              {"都道府県", prefectures[k]},
                              {"都道府県（日本語）", prefectures_ja[k]},
                              {"詳細地名（日本語）", i % 6 == 0 ? "" : "高尾山　山頂付近"},
                              {"緯度（十進数表記）", latitudes[k]},
                              {"経度（十進数表記）", longitudes[(k + i / 5) % 5]},
                              {"最低海抜", i % 7 == 0 ? "" : "120"},
                              {"個体数", counts[i % 10]},
                              {"公開", i % 2 ? "1" : "0"},
                              {"備考", remarks[(i * 3) % 10]},
                              {"採集者", i % 4 == 3 ? "" : "山田　太郎"},
                              {"データセット管理番号", own_dataset.c_str()}});
    // red-listed every fourth row, with its rank columns
    if (i % 4 == 1) {
      // Only rows with i % 4 == 1 get the red-list columns. The 環境省ランク is "NT" for rows 1, 9, 17
      // and 25, and empty for the others.
      row.set("レッドデータ確認種", std::string(names[k]) + "／" + names[k] + "／" + sciences[k]);
      row.set("環境省ランク", i % 8 == 1 ? "NT" : "");
      row.set("産地都道府県ランク", "VU");
    }
    // Overwrites the input collection code recorded for the row just added: rows with i % 8 == 2
    // get none, the rest get "MAM".
    f.rows.input_collection_codes.back() = i % 8 == 2 ? std::optional<std::string>() : std::optional<std::string>("MAM");
  }
  // repairs: the working copy differs from the validated copy here and there
  for (int i : {2, 5, 9, 13, 21}) f.rows.validated[i].set("和名", "旧和名");
  for (int i : {3, 5, 17}) f.rows.validated[i].set("機関コード", "XYZ");

  // The cleaned set is sized from the column count at this point, after every row and red-list
  // column has been added.
  f.rows.cleaned = CellSet(f.rows.size(), f.rows.columns->size());
  // Rows 0 and 15 are cleaned in both 備考 and 個体数, and row 5 in 個体数 and 採集者.
  for (int i = 0; i < 30; i += 3) f.rows.cleaned.insert(i, f.column("備考"));
  for (int i = 1; i < 30; i += 4) f.rows.cleaned.insert(i, f.column("採集者"));
  for (int i = 0; i < 30; i += 5) f.rows.cleaned.insert(i, f.column("個体数"));

  // The colours mix names, hex codes and two values ("f9a1a7", "green") that the mark test treats
  // as no mark colour.
  const char* colours[] = {"red", "yellow", "blue", "ff0000", "ffff00", "0000ff", "f9a1a7", "green"};
  const char* coloured[] = {"和名", "学名", "機関コード", "コレクションコード", "個体数", "備考", "都道府県",
                            "緯度（十進数表記）"};
  for (int i = 0; i < 30; ++i) {
    // Each pair of rows shares one colour, on a column that cycles every eight rows. Rows
    // divisible by three also set 和名 again; on row 0 it is red on 和名 and then blue.
    f.validation.cell_colours.set(i, f.column(coloured[i % 8]), colours[(i / 2) % 8]);
    if (i % 3 == 0) f.validation.cell_colours.set(i, f.column("和名"), colours[(i + 2) % 8]);
  }
  // Only 27 message lists for 30 rows, so the last three rows have none at all. Odd rows get an
  // empty list, and rows 0, 12 and 24 get all three messages.
  f.validation.row_messages.resize(27);
  for (int i = 0; i < 27; ++i) {
    if (i % 2) continue;
    f.validation.row_messages[i].push_back("和名が不正です");
    if (i % 4 == 0) f.validation.row_messages[i].push_back("緯度（十進数表記）: 範囲外\n(次の行)");
    if (i % 6 == 0) f.validation.row_messages[i].push_back("_x000A_ & <b>");
  }
  return f;
}

/// No dataset, no validation, no cleaning: only values and excluded columns.
SheetFixture plain_sheet() {
  // Column order here differs from the fixed header order, and 個体数 uses the upper-case type "INT".
  SheetFixture f;
  f.table_data = {mapping("記録月（始め）"), mapping("標本番号"), mapping("管理ID"), mapping("個体数", "INT"),
                  mapping("和名")};
  for (int i = 0; i < 4; ++i) {
    const std::string number = std::to_string(i);
    f.add_row({{"記録月（始め）", "5"}, {"標本番号", number.c_str()}, {"個体数", number.c_str()},
               {"和名", i % 2 ? "" : "ムササビ"}, {"管理ID", i == 2 ? "" : "M-1"}});
  }
  // Nothing is cleaned, and there is no dataset or validation, so only values and column placement
  // are recorded.
  f.rows.cleaned = CellSet(f.rows.size(), f.rows.columns->size());
  return f;
}

/// Only the header row: an input without data rows.
SheetFixture header_only_sheet() {
  SheetFixture f;
  f.table_data = {mapping("和名"), mapping("学名")};
  // With no data rows, the cleaned set has no rows and no columns.
  f.rows.cleaned = CellSet(0, 0);
  return f;
}

// One recorded case: name is both the test-name suffix and the base name of its JSON recording,
// and make builds the fixture afresh for each run.
struct Recorded {
  const char* name;
  SheetFixture (*make)();
  // Lets googletest print a case by its name instead of its bytes.
  friend void PrintTo(const Recorded& recorded, std::ostream* out) { *out << recorded.name; }
};

/// The description as a recording: the sheet's settings, then one line per
/// cell, so that a change shows as the lines of the cells it touches.
std::string recording_text(const json& description) {
  // Settings come out in the order the json object iterates its keys. Each ends with a comma
  // because "cells" always follows them.
  std::string text = "{\n";
  for (const auto& [key, value] : description.items()) {
    if (key != "cells") text += " " + json(key).dump() + ": " + value.dump() + ",\n";
  }
  text += " \"cells\": {\n";
  bool first = true;
  // With no cells, this loop adds nothing and the result is still valid JSON with an empty cells
  // object.
  for (const auto& [ref, cell] : description["cells"].items()) {
    text += (first ? "  " : ",\n  ") + json(ref).dump() + ": " + cell.dump();
    first = false;
  }
  return text + "\n }\n}\n";
}

class RecordedWorkbook : public testing::TestWithParam<Recorded> {};

TEST_P(RecordedWorkbook, SameToASpreadsheetProgramAsRecorded) {
  test::TempDir dir;
  SheetFixture f = GetParam().make();
  const auto path = dir / "out.xlsx";
  ASSERT_TRUE(f.write(path).ok());
  const json seen = describe(path);
  ASSERT_FALSE(seen.contains("error")) << seen.dump();

  const auto recording = kRecordings / (std::string(GetParam().name) + ".json");
  // In recording mode, the recording is replaced by what the describer sees now, and the test is
  // skipped rather than compared.
  if (std::getenv("VELK_RECORD_FIXTURES")) {
    std::ofstream(recording) << recording_text(seen);
    GTEST_SKIP() << "recorded " << recording;
  }
  std::ifstream in(recording);
  ASSERT_TRUE(in) << "no recording " << recording;
  const json expected = json::parse(in);

  // Only the settings named in the recording are compared; a setting present only in the new
  // description is not checked.
  for (const auto& [key, value] : expected.items()) {
    if (key != "cells") EXPECT_EQ(seen[key], value) << key;
  }
  const json& cells = seen["cells"];
  for (const auto& [ref, cell] : expected["cells"].items()) {
    // A recorded cell missing from the new workbook is compared as null, so it fails with the
    // recorded value shown.
    EXPECT_EQ(cells.contains(ref) ? cells[ref] : json(), cell) << ref;
  }
  // The reverse check: a cell the new workbook has but the recording lacks also fails.
  for (const auto& [ref, cell] : cells.items()) {
    EXPECT_TRUE(expected["cells"].contains(ref)) << "unexpected cell " << ref << " " << cell.dump();
  }
}

TEST(RecordedWorkbook, OpensInLibreOffice) {
  test::TempDir dir;
  SheetFixture f = curator_sheet();
  ASSERT_TRUE(f.write(dir / "out.xlsx").ok());
  // Converting to CSV checks that a second reader opens the curator workbook. Its first line must
  // begin with the fixed header labels, and a species name must come through intact.
  const auto csv = test::convert_with_libreoffice(dir / "out.xlsx", dir.path());
  ASSERT_TRUE(csv);
  EXPECT_TRUE(csv->starts_with("エラー件数,エラー内容,")) << csv->substr(0, 200);
  EXPECT_NE(csv->find("イリオモテヤマネコ"), std::string::npos);
}

// The name generator gives test names like
// Fixtures/RecordedWorkbook.SameToASpreadsheetProgramAsRecorded/curator, which the recording
// filter in the header comment matches.
INSTANTIATE_TEST_SUITE_P(Fixtures, RecordedWorkbook,
                         testing::Values(Recorded{"curator", curator_sheet}, Recorded{"plain", plain_sheet},
                                         Recorded{"header_only", header_only_sheet}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk
