// The red-list step inside whole conversions through the router, against the
// sample red lists the build seals: rows from Japan with a listed name get
// the three result columns, red bold text and orange blanked locality cells;
// other rows stay as mapped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "main/commands/page_records.hpp"
#include "main/rules_db_cache.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "support/fake_app.hpp"
#include "support/workbook_probe.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Only the first row is from Japan and has a listed name. The second row has the same name but
// another country, and the third is from Japan with a name the tests expect to be unlisted, so the
// check needs both conditions to mark a row.
constexpr const char* kInput =
    "country,country_ja,name,pref_ja,pref,lat,lon\n"
    "Japan,日本,トキ,新潟県,Niigata,37.9,138.2\n"
    "USA,アメリカ合衆国,トキ,,,40.1,-75.2\n"
    "Japan,日本,タヌキ,東京都,Tokyo,35.6,139.7\n";

// Maps each input CSV column to one output header. Every entry gets id 0 and an empty value; only
// the two coordinate columns are typed numeric, and the rest fall back to string.
json mapping() {
  auto column = [](const char* label, const char* input, const char* type = "string") {
    return json{{"id", 0}, {"label", label}, {"excelColumn", input}, {"value", ""}, {"type", type}};
  };
  return json::array({column("国", "country"), column("国（日本語）", "country_ja"), column("和名", "name"),
                      column("都道府県（日本語）", "pref_ja"), column("都道府県", "pref"),
                      column("緯度（十進数表記）", "lat", "numeric"), column("経度（十進数表記）", "lon", "numeric")});
}

// Sets every key from location_item_fields() to false, then sets the given keys to true. A key
// that is not among those fields is still added, as true.
json location_items(std::initializer_list<const char*> blanked) {
  json items = json::object();
  for (const auto& field : location_item_fields()) items[std::string(field.key)] = false;
  for (const char* key : blanked) items[key] = true;
  return items;
}

class RedListConversion : public ::testing::Test {
 protected:
  // The resource dir must be set before prepare_initial_db reads from it. The output folder is
  // created before any conversion writes there. Blanking 都道府県 and 緯度・経度 is what the first test
  // expects to clear the prefecture columns in both languages and both coordinates.
  RedListConversion() {
    app.set_resource_dir(VELK_APP_DIR);
    EXPECT_TRUE(prepare_initial_db(app).ok());
    fs::create_directories(out_dir);
    input = app.root().write("in/specimens.csv", kInput);
    args = {{"selectedFile", input.string()}, {"selectedOutputDir", out_dir.string()},
            {"tableData", mapping()},         {"datasetId", ""},
            {"displayDatasetId", ""},         {"redDataCheck", "動物"},
            {"locationItems", location_items({"都道府県", "緯度・経度"})}};
  }

  // Runs the conversion and answers its console output.
  std::string convert() {
    // Capture starts before the call and GetCapturedStdout ends it, so convert can run again
    // within one test, as the skip test does.
    testing::internal::CaptureStdout();
    auto answer = test::call_command(app, "execute_conversion", args);
    const std::string console = testing::internal::GetCapturedStdout();
    // A missing answer and a failed answer both fail the test, but the console text is still
    // returned so later checks can show what was printed.
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->text : "no answer");
    return console;
  }

  // The converted workbook's data rows through our reader, keyed by header.
  std::vector<std::map<std::string, std::string>> rows() const {
    // The tests expect the output name to be the input stem plus _output.xlsx, read from sheet
    // index 0.
    auto book = XlsxWorkbook::open(out_dir / "specimens_output.xlsx");
    EXPECT_TRUE(book.ok());
    std::vector<std::map<std::string, std::string>> out;
    if (!book) return out;
    auto range = book->read_sheet(std::size_t{0});
    EXPECT_TRUE(range.ok());
    if (!range) return out;
    // Row 0 holds the headers, so data rows start at 1. Each cell is keyed by its column's header
    // text, so a repeated header keeps only its last column.
    for (std::size_t r = 1; r < range->height(); ++r) {
      auto& row = out.emplace_back();
      for (std::size_t c = 0; c < range->width(); ++c)
        row[cell_text(range->get(0, c))] = cell_text(range->get(r, c));
    }
    return out;
  }

  // The A1 name of the data cell in `row` (1-based data row) under `header`.
  std::string cell_name(const json& probe, int row, const std::string& header) const {
    // Looks for a cell whose digits are exactly "1" (sheet row 1) and whose value is the header,
    // then swaps the row number for row + 1, because data row 1 is sheet row 2. For example, a
    // header in C1 with row 3 gives C4. If no header matches, the result is "".
    for (const auto& [name, cell] : probe["cells"].items()) {
      if (name.size() >= 2 && name.substr(name.find_first_of("0123456789")) == "1" && cell["value"] == header) {
        return name.substr(0, name.find_first_of("0123456789")) + std::to_string(row + 1);
      }
    }
    return "";
  }

  // Members are initialised in declaration order, so app must come before out_dir, which calls
  // app.root().
  test::FakeAppHandle app;
  fs::path out_dir = app.root() / "out";
  fs::path input;
  json args;
};

TEST_F(RedListConversion, ListedJapaneseRowIsMarkedAndMasked) {
  const std::string console = convert();
  EXPECT_THAT(console, HasSubstr("Red list loaded: "));
  EXPECT_THAT(console, HasSubstr("Red data check completed\n"));

  const auto data = rows();
  // Three data rows mean the header row was not counted and no input row was dropped.
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].at("環境省ランク"), "絶滅危惧IA類（CR）／国内希少野生動植物種");
  EXPECT_EQ(data[0].at("産地都道府県ランク"), "[新潟県]CR");
  EXPECT_EQ(data[0].at("レッドデータ確認種"), "トキ／トキ／Nipponia nippon");
  for (const char* masked : {"都道府県", "都道府県（日本語）", "緯度（十進数表記）", "経度（十進数表記）"})
    EXPECT_EQ(data[0].at(masked), "") << masked;
  EXPECT_EQ(data[0].at("和名"), "トキ");

  // Rows 1 and 2 are the non-Japanese row with the listed name and the Japanese row with the
  // unlisted name. Neither gets result text, and the next two checks show neither is blanked.
  for (int i : {1, 2}) {
    EXPECT_EQ(data[i].at("レッドデータ確認種"), "") << i;
    EXPECT_EQ(data[i].at("環境省ランク"), "") << i;
  }
  EXPECT_EQ(data[1].at("緯度（十進数表記）"), "40.1");
  EXPECT_EQ(data[2].at("都道府県（日本語）"), "東京都");

  // A separate reader opens the output again to see cell styles (bold, font colour, fill), which
  // the text values from rows() do not carry.
  const json probe = test::probe_with_openpyxl(out_dir / "specimens_output.xlsx");
  ASSERT_FALSE(probe.contains("error")) << probe.dump();
  const auto& cells = probe["cells"];
  const auto name_cell = cells[cell_name(probe, 1, "和名")];
  EXPECT_TRUE(name_cell["bold"].get<bool>());
  EXPECT_EQ(name_cell["font_color"], "FFFF0000");
  const auto masked_cell = cells[cell_name(probe, 1, "緯度（十進数表記）")];
  EXPECT_EQ(masked_cell["fill"], "FFFFA500");
  // A blanked cell holds no value at all, not an empty string.
  EXPECT_TRUE(masked_cell["value"].is_null());
  const auto plain_cell = cells[cell_name(probe, 3, "和名")];
  EXPECT_FALSE(plain_cell["bold"].get<bool>());
  // Data row 3 is the unlisted Japanese row; its coordinate cell has no fill of any kind.
  EXPECT_EQ(cells[cell_name(probe, 3, "緯度（十進数表記）")]["fill"], nullptr);
}

TEST_F(RedListConversion, NoRedListIsOpenedWhenSkippedOrNotChosen) {
  // Without its red list the check would fail; neither run may look for it.
  const fs::path staged = app.root() / "app";
  fs::create_directories(staged / "resources");
  for (const char* file : {"initial.db.enc", "datasetdata.xlsx.enc", "error_summary_template.xlsx"})
    fs::copy_file(fs::path(VELK_APP_DIR) / "resources" / file, staged / "resources" / file);
  app.set_resource_dir(staged);

  // First run: the category choice itself turns the check off.
  args["redDataCheck"] = "チェックしない";
  std::string console = convert();
  EXPECT_THAT(console, HasSubstr("Red data check skipped (target category: チェックしない)\n"));
  EXPECT_THAT(console, Not(HasSubstr("Red list loaded")));
  EXPECT_EQ(rows()[0].at("レッドデータ確認種"), "");

  // Second run: a real category is chosen, but with admin unlocked skipRedDataCheck skips the
  // check, and the prefecture stays unblanked.
  app.core_state().set_admin_unlocked(true);
  args["redDataCheck"] = "動物";
  args["skipRedDataCheck"] = true;
  console = convert();
  EXPECT_THAT(console, HasSubstr("Red data check skipped by admin setting\n"));
  EXPECT_EQ(rows()[0].at("都道府県（日本語）"), "新潟県");
}

TEST_F(RedListConversion, MissingRedListEndsTheConversion) {
  // An empty resources folder leaves every sealed file missing. The call still returns an answer,
  // marked not ok, whose text begins with the resource load failure message.
  const fs::path staged = app.root() / "app";
  fs::create_directories(staged / "resources");
  app.set_resource_dir(staged);
  auto answer = test::call_command(app, "execute_conversion", args);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_THAT(answer->text, ::testing::StartsWith("リソースファイルの読み込みに失敗: "));
}

}  // namespace
}  // namespace velk
