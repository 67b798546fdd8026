// Conversions with the validation engine and the error summary, through the
// router as the page starts them, on the shipped rules database and
// dataset workbook: error counts, messages, colour marks, repairs, the skip
// switch, a broken rules database, the collection-code filter and the
// summary workbook beside the converted one.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_validator/data_validator.hpp"
#include "support/write_workbook.hpp"
#include "main/commands/page_records.hpp"
#include "main/conversion/conversion_context.hpp"
#include "main/rules_db_cache.hpp"
#include "conversion_run.hpp"
#include "support/fake_app.hpp"
#include "support/workbook_probe.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::location_items;

json map_column(const char* label, const char* column, const char* type = "latin1") {
  return {{"id", 0}, {"label", label}, {"excelColumn", column}, {"value", ""}, {"type", type}};
}

json map_value(const char* label, const char* value, const char* type = "latin1") {
  return {{"id", 0}, {"label", label}, {"excelColumn", ""}, {"value", value}, {"type", type}};
}

/// The required columns and a few checked ones, mapped from CSV headers of
/// the same names.
json specimen_mapping() {
  return json::array({
      map_column("管理ID", "管理ID"),
      map_column("機関コード", "機関コード"),
      map_column("機関名", "機関名"),
      map_column("コレクションコード", "コレクションコード"),
      map_column("カタログ番号", "カタログ番号"),
      map_column("記録の基礎", "記録の基礎"),
      // "string" keeps full-width letters, so the rules see them.
      map_column("学名", "学名", "string"),
      map_column("緯度（十進数表記）", "緯度", "string"),
      map_column("経度（十進数表記）", "経度", "string"),
      map_column("座標の誤差（m）", "誤差", "string"),
      map_column("国", "国"),
      map_column("国（日本語）", "国（日本語）", "string"),
  });
}

constexpr const char* kSpecimenHeader = "管理ID,機関コード,機関名,コレクションコード,カタログ番号,記録の基礎,学名,緯度,経度,誤差,国,国（日本語）\n";

/// A conversion on the shipped rules: the rules database unsealed into the
/// cache folder as at start-up, resources from the build.
struct ValidatedRun : test::ConversionRun {
  ValidatedRun() {
    app.set_resource_dir(VELK_APP_DIR);
    const auto prepared = prepare_initial_db(app);
    EXPECT_TRUE(prepared.ok()) << prepared.error();
    fs::create_directories(out_dir);
    args = {{"selectedOutputDir", out_dir.string()}, {"datasetId", ""},
            {"displayDatasetId", ""},                {"redDataCheck", "チェックしない"},
            {"locationItems", location_items()},     {"tableData", specimen_mapping()}};
  }

  CommandAnswer run(std::string_view csv, std::string_view stem = "specimens") {
    return run_input(app.root().write("in/" + std::string(stem) + ".csv", csv));
  }

  fs::path output(std::string_view stem = "specimens") const { return test::ConversionRun::output(stem); }
  fs::path summary(std::string_view stem = "specimens") const { return test::ConversionRun::summary(stem); }
};

/// The first sheet of a workbook as openpyxl reads it, with the cells of a
/// data row found by header text.
struct Sheet {
  json cells;
  std::map<std::string, std::string> column_of;  // header text -> column letters

  explicit Sheet(const fs::path& workbook) {
    const json probe = test::probe_with_openpyxl(workbook);
    EXPECT_FALSE(probe.contains("error")) << probe.dump();
    if (probe.contains("error")) return;
    cells = probe["cells"];
    for (const auto& [ref, cell] : cells.items()) {
      const auto digits = ref.find_first_of("0123456789");
      if (ref.substr(digits) == "1" && cell["value"].is_string()) column_of[cell["value"]] = ref.substr(0, digits);
    }
  }
  /// The cell under `header` in sheet row `row` (1-based; data rows from 2).
  json at(const std::string& header, int row) const {
    const auto column = column_of.find(header);
    EXPECT_NE(column, column_of.end()) << header;
    if (column == column_of.end()) return json();
    const std::string ref = column->second + std::to_string(row);
    return cells.contains(ref) ? cells[ref] : json{{"value", nullptr}, {"fill", nullptr}, {"type", "n"}};
  }
  json value(const std::string& header, int row) const { return at(header, row)["value"]; }
  json fill(const std::string& header, int row) const { return at(header, row)["fill"]; }
};

TEST(ConversionValidation, ErrorsReachTheWorkbookAndTheSummary) {
  ValidatedRun run;
  const auto answer = run.run(std::string(kSpecimenHeader) +
                              // clean
                              "M1,KCMNH,Kitahama,PL,C1,PreservedSpecimen,Abies firma,35.1,139.2,10,Japan,\n"
                              // full-width scientific name; a zero latitude without longitude
                              "M2,KCMNH,Kitahama,PL,C2,PreservedSpecimen,Ａbies,0,,,,\n"
                              // management ID and catalogue number repeat M1; no basis of record
                              "M1,KCMNH,Kitahama,PL,C1,,Abies firma,,,,,\n");
  ASSERT_TRUE(answer.ok) << answer.text;
  ASSERT_TRUE(fs::exists(run.summary()));

  const Sheet out(run.output());
  // Row 2 (data row 0): the unique checks report the first row once too.
  EXPECT_EQ(out.value("エラー件数", 2), 2);
  EXPECT_EQ(out.value("エラー内容", 2), "カタログ番号が他の行と重複しています\n管理IDが他の行と重複しています");
  // The silent repair wrote 国（日本語） from 国 without an error.
  EXPECT_EQ(out.value("国（日本語）", 2), "日本");

  // Row 3: four errors in rule order, joined by line feeds.
  EXPECT_EQ(out.value("エラー件数", 3), 4);
  EXPECT_EQ(out.value("エラー内容", 3),
            "半角英数字で入力してください（全角文字が含まれています）\n"
            "（緯度（十進数表記））0が入力されています。値が不明な場合は空欄にしてください\n"
            "緯度と経度は両方とも入力してください\n"
            "学名は大文字で始まる属名から入力してください");
  // 学名: red (W001) then yellow (T001) keeps red; the latitude: yellow
  // (W003) then red (G003) gives red.
  EXPECT_EQ(out.fill("学名", 3), "FFF9A1A7");
  EXPECT_EQ(out.fill("緯度（十進数表記）", 3), "FFF9A1A7");
  EXPECT_EQ(out.fill("機関コード", 3), nullptr);

  // Row 4: the repeats, the missing basis of record.
  EXPECT_EQ(out.value("エラー件数", 4), 3);
  EXPECT_EQ(out.value("エラー内容", 4),
            "カタログ番号が他の行と重複しています\n管理IDが他の行と重複しています\n記録の基礎が入力されていません");
  EXPECT_EQ(out.fill("記録の基礎", 4), "FFF9A1A7");

  // The summary: one row per group, sorted by code; no dataset chosen.
  const Sheet summary(run.summary());
  const std::vector<std::tuple<const char*, json, json, json, json>> rows = {
      // code order: G003, R006, T001, U001, U002, W001, W003
      {"6", 1, "整合性エラー", 1, "緯度と経度は両方とも入力してください"},
      {"7", 2, "必須項目エラー", 1, "記録の基礎が入力されていません"},
      {"8", 3, "形式エラー", 1, "学名は大文字で始まる属名から入力してください"},
      {"9", 4, "重複エラー", 2, "カタログ番号が他の行と重複しています"},
      {"10", 5, "重複エラー", 2, "管理IDが他の行と重複しています"},
      {"11", 6, "文字種エラー", 1, "(学名): 半角英数字で入力してください（全角文字が含まれています）"},
      {"12", 7, "値エラー", 1,
       "(緯度（十進数表記）): （緯度（十進数表記））0が入力されています。値が不明な場合は空欄にしてください"},
  };
  for (const auto& [row, number, type, count, text] : rows) {
    const std::string r(row);
    EXPECT_EQ(summary.cells["A" + r]["value"], number) << r;
    EXPECT_EQ(summary.cells["B" + r]["value"], type) << r;
    EXPECT_EQ(summary.cells["D" + r]["value"], count) << r;
    EXPECT_EQ(summary.cells["E" + r]["value"], text) << r;
  }
  EXPECT_EQ(summary.cells["B6"]["fill"], "FFF9A1A7");
  EXPECT_EQ(summary.cells["B8"]["fill"], "FFFFFF99");
  EXPECT_EQ(summary.cells["G11"]["value"], "学名\u3000全角文字が含まれています");
  EXPECT_EQ(summary.cells["A13"]["value"], nullptr);
  EXPECT_EQ(summary.cells["G4"]["value"], "新規");
  EXPECT_EQ(summary.cells["H4"]["value"], 3);

  const auto progress = run.app.payloads("validation-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST(ConversionValidation, SkippedValidationStillLoadsTheEngine) {
  ValidatedRun run;
  run.args["skipDataValidation"] = true;
  const std::string csv = std::string(kSpecimenHeader) + "M1,KCMNH,Kitahama,PL,C1,,Ａbies,,,0,Japan,\n";

  // The switch needs the admin unlock.
  const auto locked = run.run(csv);
  ASSERT_FALSE(locked.ok);
  EXPECT_EQ(locked.text, "スキップ設定を使うには、先に管理者パスワードで認証してください");

  run.app.core_state().set_admin_unlocked(true);
  const auto skipped = run.run(csv);
  ASSERT_TRUE(skipped.ok) << skipped.text;
  const Sheet out(run.output());
  EXPECT_EQ(out.value("エラー件数", 2), 0);
  EXPECT_EQ(out.value("エラー内容", 2), nullptr);
  EXPECT_EQ(out.value("国（日本語）", 2), nullptr);  // no silent repair either
  EXPECT_TRUE(run.app.payloads("validation-progress").empty());
  const Sheet summary(run.summary());
  EXPECT_EQ(summary.cells["B6"]["value"], "エラーなし");

  // A broken rules database ends the conversion all the same, before the
  // converted workbook is written.
  fs::remove(run.output());
  const auto db = get_db_cache_path(run.app);
  ASSERT_TRUE(db.ok());
  run.app.root().write(fs::relative(*db, run.app.root().path()).string(), "not a database");
  const auto broken = run.run(csv);
  ASSERT_FALSE(broken.ok);
  EXPECT_EQ(broken.text.rfind("Failed to", 0), 0u) << broken.text;
  EXPECT_NE(broken.text.find("not a database"), std::string::npos) << broken.text;
  EXPECT_FALSE(fs::exists(run.output()));
}

TEST(ConversionValidation, RepairedCollectionCodesThatMatchTheInputAreDropped) {
  ValidatedRun run;
  run.args["datasetId"] = "1";  // acronym KCMNH-PL: the repair writes "PL"
  json mapping = specimen_mapping();
  mapping[3] = map_value("コレクションコード", "XX");
  run.args["tableData"] = mapping;
  const auto answer = run.run(std::string(kSpecimenHeader) +
                              "M1,KCMNH,Kitahama,PL,C1,PreservedSpecimen,Abies firma,,,,,\n"
                              "M2,KCMNH,Kitahama,ZZ,C2,PreservedSpecimen,Abies firma,,,,,\n");
  ASSERT_TRUE(answer.ok) << answer.text;

  const Sheet out(run.output());
  // Row 1: repaired to the input's own code: no error, no mark.
  EXPECT_EQ(out.value("コレクションコード", 2), "PL");
  EXPECT_EQ(out.value("エラー件数", 2), 0);
  EXPECT_EQ(out.fill("コレクションコード", 2), nullptr);
  // Row 2: repaired away from the input's code: reported, marked blue.
  EXPECT_EQ(out.value("コレクションコード", 3), "PL");
  EXPECT_EQ(out.value("エラー件数", 3), 1);
  EXPECT_EQ(out.value("エラー内容", 3), "コレクションコードを選択したデータセットの略称に置き換えました");
  EXPECT_EQ(out.fill("コレクションコード", 3), "FF02B5F0");
  EXPECT_EQ(out.value("データセット管理番号", 3), "1");

  // The summary names the dataset and counts the one error left.
  const Sheet summary(run.summary());
  const std::vector<std::pair<const char*, json>> expected = {
      {"A4", 101}, {"B4", "北浜市立自然史博物館"}, {"C4", "KCMNH"}, {"D4", 1}, {"E4", "PL"},
      {"F4", "北浜市立自然史博物館 維管束植物標本"}, {"G4", nullptr}, {"H4", 2},
      {"A6", 1}, {"B6", "自動修正"}, {"D6", 1}, {"E6", "コレクションコードを選択したデータセットの略称に置き換えました"},
      {"A7", nullptr},
  };
  for (const auto& [ref, value] : expected) EXPECT_EQ(summary.cells[ref]["value"], value) << ref;
  EXPECT_EQ(summary.cells["B6"]["fill"], "FF02B5F0");
}

// The input's own institution columns and collection codes are checked as
// the workbook showed them, escapes decoded once: a stored "_x000D_" is one
// character towards the length limit, "KC_x004D_NH" is the dataset's KCMNH,
// and a collection code repaired to what the input showed is no error.
// Each path has a control row that still fails the same check.
TEST(ConversionValidation, InstitutionColumnsAndCodesAreCheckedAsShown) {
  ValidatedRun run;
  run.args["datasetId"] = "1";  // institution code KCMNH, acronym KCMNH-PL: the repair writes "PL"
  json mapping = specimen_mapping();
  mapping[3] = map_value("コレクションコード", "XX");
  run.args["tableData"] = mapping;
  const std::string repaired = "コレクションコードを選択したデータセットの略称に置き換えました";
  struct Row {
    std::string institution_code, institution_name, collection_code;
    const char* messages;  // of the row, in rule order; "" for none
  };
  const Row rows[] = {
      {"KCMNH", std::string(250, 'K') + "_x000D_", "PL", ""},
      {"KCMNH", std::string(256, 'K'), "PL", "（機関名）文字数が上限を超えています"},
      {"KC_x004D_NH", "Kitahama", "PL", ""},
      {"KC_x0058_NH", "Kitahama", "PL", "機関コードが選択したデータセットの機関コードと一致しません"},
      {"KCMNH", "Kitahama", "P_x004C_", ""},
      {"KCMNH", "Kitahama", "P_x0058_", repaired.c_str()},
  };
  test::FixtureRows cells;
  auto& header = cells.emplace_back();
  for (const char* name : {"管理ID", "機関コード", "機関名", "コレクションコード", "カタログ番号", "記録の基礎", "学名"})
    header.emplace_back(name);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string id = std::to_string(i + 1);
    cells.push_back({"M" + id, rows[i].institution_code, rows[i].institution_name, rows[i].collection_code,
                     "C" + id, "PreservedSpecimen", "Abies firma"});
  }
  const fs::path input = run.app.root() / "in" / "specimens.xlsx";
  fs::create_directories(input.parent_path());
  ASSERT_TRUE(test::write_workbook(input, {{"", cells}}));
  const auto answer = run.run_input(input);
  ASSERT_TRUE(answer.ok) << answer.text;

  const Sheet out(run.output());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const int sheet_row = static_cast<int>(i) + 2;
    const std::string messages = rows[i].messages;
    EXPECT_EQ(out.value("エラー件数", sheet_row), messages.empty() ? 0 : 1) << "row " << sheet_row;
    EXPECT_EQ(out.value("エラー内容", sheet_row), messages.empty() ? json() : json(messages)) << "row " << sheet_row;
  }
}

TEST(ConversionValidation, MissingTemplateFailsAfterTheWorkbookIsSaved) {
  ValidatedRun run;
  // A resource folder with the sealed files but without the template.
  const fs::path resources = run.app.root() / "bare";
  fs::create_directories(resources / "resources");
  for (const char* name : {"initial.db.enc", "datasetdata.xlsx.enc"})
    fs::copy_file(fs::path(VELK_APP_DIR) / "resources" / name, resources / "resources" / name);
  run.app.set_resource_dir(resources);
  const auto answer = run.run(std::string(kSpecimenHeader) + "M1,KCMNH,Kitahama,PL,C1,PreservedSpecimen,Abies firma,,,,,\n");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Failed to read template file: No such file or directory");
  EXPECT_TRUE(fs::exists(run.output()));
  EXPECT_FALSE(fs::exists(run.summary()));
}

TEST(ConversionValidation, LibreOfficeOpensBothWorkbooks) {
  ValidatedRun run;
  run.args["datasetId"] = "1";
  const auto answer = run.run(std::string(kSpecimenHeader) + "M1,KCMNH,Kitahama,PL,C1,,Abies firma,,,,,\n");
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto summary = test::convert_with_libreoffice(run.summary(), run.app.root().path());
  ASSERT_TRUE(summary.has_value());
  EXPECT_NE(summary->find("101,北浜市立自然史博物館,KCMNH,1,PL,北浜市立自然史博物館 維管束植物標本,,1"), std::string::npos)
      << *summary;
  EXPECT_NE(summary->find("1,必須項目エラー,,1,記録の基礎が入力されていません"), std::string::npos) << *summary;
}

/// Step 11 alone: the colour that wins on a cell, and the row messages.
TEST(ConversionValidation, CellColourGoesByRankAndTheFirstWinsTies) {
  test::FakeAppHandle app;
  const ConversionArguments args{};
  std::ostringstream console;
  ConversionContext context(app, args, console);
  const ColumnIndex name = context.rows.columns->intern("学名");
  struct Case {
    const char* first;
    const char* second;
    const char* kept;
  };
  const Case cases[] = {
      {"yellow", "red", "red"},   {"red", "Yellow", "red"},     {"blue", "BLUE", "blue"},
      {"F9A1A7", "yellow", "f9a1a7"}, {"red", "f9a1a7", "red"}, {"purple", "blue", "blue"},
      {"blue", "purple", "blue"}, {"orange", "Green", "orange"},
  };
  std::size_t row = 0;
  for (const auto& c : cases) {
    for (const char* colour : {c.first, c.second}) {
      ErrorTexts texts;
      texts.column = "学名";
      texts.color = colour;
      texts.message = std::string("m-") + colour;
      context.validation.errors.emplace_back(std::move(texts), row);
    }
    ++row;
  }
  // An error on a column no row holds gives a message and no colour.
  ErrorTexts elsewhere;
  elsewhere.column = "どこにもない列";
  elsewhere.color = "red";
  elsewhere.message = "m-elsewhere";
  context.validation.errors.emplace_back(std::move(elsewhere), 0);

  mark_validation_errors(context);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto colour = context.validation.cell_colours.get(i, name);
    ASSERT_TRUE(colour.has_value()) << i;
    EXPECT_EQ(*colour, cases[i].kept) << cases[i].first << " then " << cases[i].second;
  }
  EXPECT_EQ(context.validation.messages_of(0), (std::vector<std::string_view>{"m-yellow", "m-red", "m-elsewhere"}));
  EXPECT_EQ(context.validation.messages_of(3), (std::vector<std::string_view>{"m-F9A1A7", "m-yellow"}));
  EXPECT_TRUE(context.validation.messages_of(std::size(cases)).empty());
}

}  // namespace
}  // namespace velk
