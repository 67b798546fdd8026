// Checks the reference data this build generated and sealed: every sealed
// file unseals (with the build's key) to the plain file staged for it, and the
// plain files are what the application expects to find inside.
#include <sqlite3.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/encrypted_resource.hpp"
#include "shipped_resources.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Sealed .enc files are read from the app resources, and the plain files they must match are read
// from the stage resources.
const fs::path kAppResources = fs::path(VELK_APP_DIR) / "resources";
const fs::path kStagedResources = fs::path(VELK_STAGE_DIR) / "resources";

// The shipped resources that are workbooks.
const std::vector<std::string> kWorkbooks = [] {
  // Keeps only the shipped names ending in .xlsx, in their shipped order.
  std::vector<std::string> workbooks;
  for (const std::string resource : kShippedResources) {
    if (resource.ends_with(".xlsx")) workbooks.push_back(resource);
  }
  return workbooks;
}();

std::string unsealed(const std::string& name) {
  // Reads name + ".enc" from the app resources and unseals it. A failure is recorded but returns
  // "", so the caller goes on and fails on its own checks.
  Result<std::string> content = read_encrypted_resource(kAppResources / (name + ".enc"));
  EXPECT_TRUE(content.ok()) << name << ": " << content.error();
  return content.ok() ? *content : std::string();
}

// The parts of an xlsx package, by name; empty when the bytes are no zip.
std::map<std::string, std::string> zip_parts(const std::string& bytes) {
  std::map<std::string, std::string> parts;
  zip_error_t error;
  zip_error_init(&error);
  // The buffer source is created with freep 0, so libzip never frees bytes, and the string must
  // outlive the archive. Once zip_open_from_source succeeds, the archive owns the source, so the
  // source is freed by hand only on the failure path.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return parts;
  }
  // An entry that cannot be opened or stat-ed is skipped, so it is simply absent from the map.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      continue;
    }
    // Each part is read in full into a string sized from its stat and keyed by its path inside the
    // package, such as xl/workbook.xml.
    std::string content(stat.size, '\0');
    zip_fread(file, content.data(), stat.size);
    zip_fclose(file);
    parts[stat.name] = content;
  }
  zip_close(archive);
  zip_error_fini(&error);
  return parts;
}

bool contains(const std::string& text, const std::string& part) {
  // A plain substring test on raw XML, which is why the header checks include the surrounding >
  // and <.
  return text.find(part) != std::string::npos;
}

class RulesDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test unseals its own copy into a temporary folder and opens it read-only. If opening
    // fails, the ASSERT in SetUp keeps the test body from running.
    path_ = dir_.write("initial.db", unsealed("initial.db"));
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  }
  // TearDown runs even if SetUp failed; sqlite3_close on a null handle does nothing.
  void TearDown() override { sqlite3_close(db_); }

  // Every row of a query, each cell as text ("NULL" for NULL), prefixed by
  // its storage class when `with_types` is set ("integer:1").
  std::vector<std::vector<std::string>> rows(const std::string& sql, bool with_types = false) {
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;
    // If prepare fails, the failure is recorded and statement stays null, so the loop never runs
    // and an empty result comes back.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        // The kinds map is built once. With with_types set, an integer 1 becomes "integer:1" and a
        // NULL becomes "null:NULL". Later tests match these prefixes with rfind(prefix, 0) and
        // strip "text:" with substr(5).
        static const std::map<int, std::string> kinds = {{SQLITE_INTEGER, "integer"},
                                                          {SQLITE_FLOAT, "real"},
                                                          {SQLITE_TEXT, "text"},
                                                          {SQLITE_BLOB, "blob"},
                                                          {SQLITE_NULL, "null"}};
        // The storage class is read before sqlite3_column_text, because fetching the text can
        // convert the column's value and change what sqlite3_column_type reports.
        const int kind = sqlite3_column_type(statement, c);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        const std::string value = text ? text : "NULL";
        row.push_back(with_types ? kinds.at(kind) + ":" + value : value);
      }
      result.push_back(row);
    }
    sqlite3_finalize(statement);
    return result;
  }

  std::vector<std::string> column_names(const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : rows("PRAGMA table_info(" + table + ")")) names.push_back(row[1]);
    return names;
  }

  test::TempDir dir_;
  fs::path path_;
  sqlite3* db_ = nullptr;
};

TEST(ShippedResources, EverySealedFileUnsealsToItsStagedPlainFile) {
  // For each shipped resource, the staged plain file must be non-empty and the unsealed bytes must
  // equal it. The sealed file must be exactly 28 bytes longer, and no plain copy may sit in the
  // app resources.
  for (const std::string name : kShippedResources) {
    const std::string plain = test::read_file(kStagedResources / name);
    ASSERT_FALSE(plain.empty()) << name;
    EXPECT_EQ(unsealed(name), plain) << name;
    EXPECT_EQ(fs::file_size(kAppResources / (std::string(name) + ".enc")), plain.size() + 28);
    EXPECT_FALSE(fs::exists(kAppResources / name)) << "plain " << name << " beside the program";
  }
}

TEST(ShippedResources, WorkbooksAreXlsxPackagesWithTheirSheets) {
  // sheets.at throws for a workbook that is not in this map, so every shipped workbook needs an
  // entry here.
  const std::map<std::string, std::vector<std::string>> sheets = {
      {"datasetdata.xlsx", {"データセット"}},
      {"redlist/rdb_plant.xlsx", {"維管束植物", "蘚苔類"}},
      {"redlist/rdb_animal.xlsx", {"哺乳類", "鳥類", "爬虫類", "両生類", "汽水・淡水魚類"}},
      {"redlist/rdb_insect.xlsx", {"昆虫類"}},
      {"redlist/rdb_animal_insect.xlsx", {"哺乳類", "汽水・淡水魚類", "昆虫類"}},
      {"redlist/hozonhou.xlsx", {"国内希少野生動植物種"}}};
  for (const std::string& name : kWorkbooks) {
    std::map<std::string, std::string> parts = zip_parts(unsealed(name));
    // A non-zip input gives an empty map and stops here. A zip without [Content_Types].xml is no
    // xlsx package.
    ASSERT_TRUE(parts.count("[Content_Types].xml")) << name << " is no xlsx package";
    for (const std::string& sheet : sheets.at(name)) {
      // Sheets are found by their name="..." attribute text in workbook.xml.
      EXPECT_TRUE(contains(parts["xl/workbook.xml"], "name=\"" + sheet + "\"")) << name << sheet;
    }
  }
}

TEST(ShippedResources, DatasetWorkbookHasTheHeadersTheProgramReads) {
  // Each header is matched in sharedStrings.xml between > and <, so it must be a whole string
  // item. ">Title<" does not match inside ">Title(Japanese)<".
  const std::string strings = zip_parts(unsealed("datasetdata.xlsx"))["xl/sharedStrings.xml"];
  for (const char* header : {"DatasetNumber", "DatasetID", "InstitutionName",
                             "InstitutionName(Japanese)", "InstitutionCode", "InstitutionNumber",
                             "DatasetAcronym", "Title", "Title(Japanese)"}) {
    EXPECT_TRUE(contains(strings, std::string(">") + header + "<")) << header;
  }
}

TEST(ShippedResources, RedListsCarryTheRedListPrefectureColumns) {
  for (const std::string& name : kWorkbooks) {
    // rfind(prefix, 0) is a starts-with test, so only workbooks under redlist/ are checked.
    if (name.rfind("redlist/", 0) != 0) continue;
    const std::string strings = zip_parts(unsealed(name))["xl/sharedStrings.xml"];
    // totori and kakoshima are the same spellings the prefectures test below requires.
    for (const char* header : {">wamei<", ">red_list_original<", ">aceswff_flag<", ">totori<",
                               ">kakoshima<", ">tokyo_ogasawara<"}) {
      EXPECT_TRUE(contains(strings, header)) << name << " " << header;
    }
  }
}

TEST(ShippedResources, ErrorSummaryTemplateIsPlainAndLaidOut) {
  // The template is read from the app resources as a plain file, not unsealed like the other
  // workbooks.
  const std::string bytes = test::read_file(kAppResources / "error_summary_template.xlsx");
  std::map<std::string, std::string> parts = zip_parts(bytes);
  ASSERT_TRUE(parts.count("xl/worksheets/sheet1.xml")) << "template is no plain xlsx";
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // Headings in rows 3 and 5, values go into row 4 and from row 6 on.
  for (const char* cell : {"r=\"A3\"", "r=\"H3\"", "r=\"A4\"", "r=\"H4\"", "r=\"A5\"",
                           "r=\"G5\"", "r=\"A6\"", "r=\"G6\""}) {
    EXPECT_TRUE(contains(sheet, cell)) << cell;
  }
}

TEST_F(RulesDatabase, TablesHaveTheColumnsTheLoadersRead) {
  // Vector equality, so the column names must also come in exactly this order.
  EXPECT_EQ(column_names("errorcheck"),
            (std::vector<std::string>{"PK_UID", "ID", "column", "length", "required", "unique",
                                      "error", "error_code", "error_type", "color", "message",
                                      "summary", "repair_script"}));
  EXPECT_EQ(column_names("velk_columns"),
            (std::vector<std::string>{"id", "name", "mandatory", "editor", "editor_values", "type",
                                      "default_value", "length"}));
  EXPECT_EQ(column_names("prefectures"), (std::vector<std::string>{"name_ja", "name_en"}));
  EXPECT_EQ(column_names("countries"), (std::vector<std::string>{"name_ja", "name_en"}));
}

TEST_F(RulesDatabase, CatalogueKeepsThePositionsThePageReliesOn) {
  std::vector<std::string> names;
  for (const auto& row : rows("SELECT name FROM velk_columns ORDER BY id")) names.push_back(row[0]);
  // The catalogue must have at least 80 rows, ordered by id.
  ASSERT_GE(names.size(), 80u);
  const std::vector<std::string> fixed = {"管理ID",   "GBIF公開フラグ", "ジャパンサーチ公開フラグ",
                                          "",         "機関コード",     "機関名",
                                          "機関名（日本語）", "コレクションコード"};
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    // An empty string marks an unchecked position. Every other position from 0 to 7 must hold
    // exactly the given name.
    if (!fixed[i].empty()) EXPECT_EQ(names[i], fixed[i]) << "position " << i;
  }
  const std::set<std::string> present(names.begin(), names.end());
  std::vector<std::string> needed = {
      "和名", "国", "国（日本語）", "地名オリジナル表記", "最低海抜", "最高海抜", "最浅水深",
      "最深水深", "メッシュコード", "緯度（十進数表記）", "経度（十進数表記）",
      "記録年月日（始め）", "記録年月日（終わり）", "記録年（始め）", "記録月（始め）",
      "記録日（始め）", "記録年（終わり）", "記録月（終わり）", "記録日（終わり）"};
  // Each place is required in both forms, for example 都道府県 and 都道府県（日本語）.
  for (const char* place : {"大陸", "水域", "島群", "島", "都道府県", "郡・市区町村", "詳細地名"}) {
    needed.push_back(place);
    needed.push_back(std::string(place) + "（日本語）");
  }
  for (const std::string& name : needed) EXPECT_TRUE(present.count(name)) << name;
}

TEST_F(RulesDatabase, CatalogueRowsReadStrictlyAndListsHaveChoices) {
  const std::set<std::string> types = {"latin1", "number", "numeric", "date",
                                       "bool",   "int",    "string"};
  // with_types is on, so storage classes are checked as well as text. Name and editor must be
  // text, mandatory must be integer 0 or 1, length must be NULL or an integer, and type, after its
  // "text:" prefix, must be one of the listed names.
  for (const auto& row :
       rows("SELECT name, mandatory, editor, editor_values, type, default_value, length "
            "FROM velk_columns ORDER BY id",
            true)) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(row[0].rfind("text:", 0), 0u);
    EXPECT_TRUE(row[1] == "integer:0" || row[1] == "integer:1");
    EXPECT_EQ(row[2].rfind("text:", 0), 0u);
    // substr(5) strips "text:". A non-text value leaves a leftover such as "er:1", which is not in
    // the set and fails.
    EXPECT_TRUE(types.count(row[4].substr(5))) << row[4];
    EXPECT_TRUE(row[6] == "null:NULL" || row[6].rfind("integer:", 0) == 0);
    // A list editor must carry a non-empty JSON array of choices, and parse throws on invalid
    // JSON. A non-NULL default, stripped of its prefix, must equal one of the choices. Any other
    // editor must have NULL editor_values.
    if (row[2] == "text:list") {
      const nlohmann::json values = nlohmann::json::parse(row[3].substr(5));
      EXPECT_TRUE(values.is_array() && !values.empty());
      if (row[5] != "null:NULL") {
        EXPECT_NE(std::find(values.begin(), values.end(), row[5].substr(5)), values.end())
            << "default not among the choices";
      }
    } else {
      EXPECT_EQ(row[3], "null:NULL");
    }
  }
}

TEST_F(RulesDatabase, PrefecturesUseTheRedListSpellings) {
  // The red lists' 47 prefecture columns, in their order.
  const std::vector<std::string> red_list_keys = {
      "hokkaido", "aomori",   "iwate",     "miyagi",    "akita",     "yamagata", "fukushima",
      "ibaraki",  "tochigi",  "gunma",     "saitama",   "chiba",     "tokyo",    "kanagawa",
      "niigata",  "toyama",   "ishikawa",  "fukui",     "yamanashi", "nagano",   "gifu",
      "shizuoka", "aichi",    "mie",       "shiga",     "kyoto",     "osaka",    "hyogo",
      "nara",     "wakayama", "totori",    "shimane",   "okayama",   "hiroshima", "yamaguchi",
      "tokushima", "kagawa",  "ehime",     "kochi",     "fukuoka",   "saga",     "nagasaki",
      "kumamoto", "oita",     "miyazaki",  "kakoshima", "okinawa"};
  std::vector<std::string> romanised;
  std::set<std::string> japanese;
  // There is no ORDER BY, so the rows come in the order SQLite returns them, and that order must
  // match red_list_keys exactly.
  for (const auto& row : rows("SELECT name_ja, name_en FROM prefectures", true)) {
    ASSERT_EQ(row[0].rfind("text:", 0), 0u);
    ASSERT_EQ(row[1].rfind("text:", 0), 0u);
    japanese.insert(row[0].substr(5));
    // English names are lower-cased byte by byte, so "Tokyo" matches "tokyo"; the spelling itself
    // must still agree.
    std::string lower = row[1].substr(5);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    romanised.push_back(lower);
  }
  EXPECT_EQ(romanised, red_list_keys);
  // japanese is a set, so a size of 47 also proves the Japanese names are distinct.
  EXPECT_EQ(japanese.size(), 47u);
  EXPECT_TRUE(japanese.count("東京都") && japanese.count("北海道") && japanese.count("鹿児島県"));
}

TEST_F(RulesDatabase, CountriesHoldJapanAndAreTextPairs) {
  const auto countries = rows("SELECT name_ja, name_en FROM countries", true);
  EXPECT_GT(countries.size(), 190u);
  for (const auto& row : countries) {
    EXPECT_EQ(row[0].rfind("text:", 0), 0u);
    EXPECT_EQ(row[1].rfind("text:", 0), 0u);
  }
  // Without with_types, the lookup for 日本 must give exactly one row with one bare cell, Japan.
  EXPECT_EQ(rows("SELECT name_en FROM countries WHERE name_ja = '日本'"),
            (std::vector<std::vector<std::string>>{{"Japan"}}));
}

}  // namespace
}  // namespace velk
