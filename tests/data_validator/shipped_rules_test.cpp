// The rules database the build ships: every rule runs cleanly on well-formed
// records and fires on a record made to break it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/data_row.hpp"
#include "data_validator/data_validator.hpp"
#include "support/sqlite_script.hpp"
#include "support/temp_dir.hpp"

namespace velk {
namespace {

using Cells = std::vector<std::pair<std::string, std::string>>;

// Loads the shipped rules database into two validators and runs the conversion's validation stage
// over realistic records: three well-formed ones, and then one record broken for each rule code.
// One validator has no dataset chosen; the other has dataset 1 of the shipped workbook chosen,
// which the institution rules and the institution-code repair depend on. `run` builds full
// catalogue rows and runs the value, unique and required passes in that order, keeping only errors
// with a non-empty error type. It then applies the reported repairs and then the silent repairs to
// a copy, keeping what was printed to standard error as warnings. SetUp must succeed first,
// because both validators and the catalogue column list are read from the staged database.
const std::string kRulesDb = std::string(VELK_STAGE_DIR) + "/resources/initial.db";
const std::string kDatasetWorkbook = std::string(VELK_STAGE_DIR) + "/resources/datasetdata.xlsx";
// Dataset 1 of the shipped workbook: institution code KCMNH, acronym KCMNH-PL.
const std::string kDatasetNumber = "1";

// Three records as a curator would submit them: a frog from Tokyo, a shrimp
// from the sea off Hokkaido with masked dates and a depth range, and a
// plant collected abroad.
const Cells kFrog = {
    {"管理ID", "KCMNH-PL-000123"},
    {"GBIF公開フラグ", "公開"},
    {"ジャパンサーチ公開フラグ", "公開"},
    {"機関コード", "KCMNH"},
    {"機関名", "Kitahama City Museum of Natural History"},
    {"機関名（日本語）", "北浜市立自然史博物館"},
    {"コレクションコード", "PL"},
    {"カタログ番号", "KCM-A-000123"},
    {"記録の基礎", "PreservedSpecimen"},
    {"個体数", "1"},
    {"数量", "2.5"},
    {"学名", "Rana japonica"},
    {"和名", "ニホンアカガエル"},
    {"同定年月日", "20240110"},
    {"記録年月日（始め）", "20230405"},
    {"記録年月日（終わり）", "20230406"},
    {"国", "Japan"},
    {"国（日本語）", "日本"},
    {"国コード", "JP"},
    {"都道府県", "Tokyo"},
    {"都道府県（日本語）", "東京都"},
    {"郡・市区町村", "Hachioji-shi"},
    {"郡・市区町村（日本語）", "八王子市"},
    {"最低海抜", "150"},
    {"最高海抜", "200.5"},
    {"最浅水深", ""},
    {"最深水深", ""},
    {"メッシュコード", "53393599"},
    {"緯度（十進数表記）", "35.6581"},
    {"経度（十進数表記）", "139.3256"},
    {"座標の誤差（m）", "30"},
    {"備考", "雨の後、林道脇の水たまりで採集"},
};

// Returns a copy of `cells` in which each change overwrites the value of the first pair with the
// same column name, or is appended when no pair has that name; a later change to the same name
// wins. For example, with(kFrog, {{"管理ID", "X"}}) keeps the frog's columns and order and alters
// only the ID.
Cells with(Cells cells, const Cells& changes) {
  for (const auto& change : changes) {
    auto found = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.first == change.first; });
    if (found != cells.end()) found->second = change.second;
    else cells.emplace_back(change);
  }
  return cells;
}

// Derived from the frog, so it stays in Japan, but its city and elevations are cleared and its
// depths are filled; the asterisks mask the unknown month and day digits of its dates.
const Cells kShrimp = with(kFrog, {{"管理ID", "KCMNH-PL-000124"},
                                   {"カタログ番号", "KCM-A-000124"},
                                   {"個体数", "12"},
                                   {"学名", "Pandalus latirostris"},
                                   {"和名", "ホッカイエビ"},
                                   {"同定年月日", "2022****"},
                                   {"記録年月日（始め）", "202107**"},
                                   {"記録年月日（終わり）", "2021****"},
                                   {"都道府県", "Hokkaidou"},
                                   {"都道府県（日本語）", "北海道"},
                                   {"郡・市区町村", ""},
                                   {"郡・市区町村（日本語）", ""},
                                   {"最低海抜", ""},
                                   {"最高海抜", ""},
                                   {"最浅水深", "10"},
                                   {"最深水深", "25.5"},
                                   {"メッシュコード", "6441"},
                                   {"緯度（十進数表記）", "43.05"},
                                   {"経度（十進数表記）", "144.4"},
                                   {"座標の誤差（m）", "1000"}});

// A foreign record: the country and country code change, the prefecture, Japanese city and mesh
// code are empty, and the identification and end dates are left blank.
const Cells kFern = with(kFrog, {{"管理ID", "KCMNH-PL-000125"},
                                 {"カタログ番号", "KCM-A-000125"},
                                 {"記録の基礎", "PreservedSpecimen"},
                                 {"学名", "Osmunda regalis"},
                                 {"和名", "ヤマドリゼンマイ（広義）"},
                                 {"同定年月日", ""},
                                 {"記録年月日（始め）", "19980612"},
                                 {"記録年月日（終わり）", ""},
                                 {"国", "France"},
                                 {"国（日本語）", "フランス"},
                                 {"国コード", "FR"},
                                 {"都道府県", ""},
                                 {"都道府県（日本語）", ""},
                                 {"郡・市区町村", "Fontainebleau"},
                                 {"郡・市区町村（日本語）", ""},
                                 {"メッシュコード", ""},
                                 {"緯度（十進数表記）", "48.404"},
                                 {"経度（十進数表記）", "2.7016"}});

// Result of one `run`; `errors` keeps pass order (value checks, then unique, then required).
struct Outcome {
  std::vector<ValidationError> errors;  ///< the three passes, silent-rule errors dropped
  std::vector<DataRow> repaired;        ///< working copies after both repairs
  std::string warnings;                 ///< what the scripts printed to standard error
};

class ShippedRules : public ::testing::Test {
 protected:
  // Any failed ASSERT here stops the test before its body runs, so no test runs without both
  // validators and the catalogue column list.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kRulesDb)) << kRulesDb << " is built with the resources";
    validator_ = loaded();
    with_dataset_ = loaded();
    ::testing::internal::CaptureStderr();  // its DEBUG lines
    // Reads the shipped workbook's bytes and chooses dataset "1" on the second validator only; the
    // first keeps no dataset.
    const auto dataset = with_dataset_->load_dataset_info(test::read_file(kDatasetWorkbook), kDatasetNumber);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(dataset.ok()) << dataset.error();
    ASSERT_TRUE(with_dataset_->dataset_info().has_value());
    // `catalogue_` is a member initialiser, so it has already been read from the rules database by
    // the time SetUp runs.
    ASSERT_GT(catalogue_.size(), 60u);
  }

  // The braced list evaluates all six loads from the same database in order before the loop checks
  // any of them. A failure is a non-fatal expectation, so a partly loaded validator is still
  // returned.
  static std::unique_ptr<DataValidator> loaded() {
    auto validator = std::make_unique<DataValidator>();
    for (const auto& step : {validator->load_rules_from_db(kRulesDb), validator->load_prefecture_data(kRulesDb),
                             validator->load_country_data(kRulesDb), validator->load_latin1_columns(kRulesDb),
                             validator->load_numeric_columns(kRulesDb), validator->load_column_lengths(kRulesDb)})
      EXPECT_TRUE(step.ok()) << step.error();
    return validator;
  }

  /// A converted row: every standard column of the catalogue, empty unless
  /// `cells` fills it.
  DataRow row(const Cells& cells) const {
    // All rows built by this fixture share one column table.
    DataRow r(columns_);
    // Every catalogue column is first set to an empty string, so columns a record does not mention
    // are present and empty rather than missing.
    for (const std::string& name : catalogue_) r.set(name, "");
    for (const auto& [name, text] : cells) r.set(name, text);
    return r;
  }


  /// The validation stage as the conversion runs it.
  Outcome run(const std::vector<Cells>& records, bool dataset_chosen = false) {
    // `dataset_chosen` selects the validator whose dataset was loaded in SetUp.
    DataValidator& validator = dataset_chosen ? *with_dataset_ : *validator_;
    std::vector<DataRow> rows;
    for (const Cells& cells : records) rows.push_back(row(cells));
    Outcome out;
    // The repair copy is taken before the passes run; repairs change only `out.repaired`, while
    // `rows` stays exactly as validated.
    out.repaired = rows;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();  // is_valid_date reports the dates it parses
    // Errors with an empty error type come from silent rules and are dropped, so apply_repairs
    // only sees reported errors; silent rules act through apply_silent_repairs instead.
    for (auto pass : {validator.validate_data(rows, nullptr), validator.validate_unique_constraints(rows),
                      validator.validate_required_fields(rows)})
      for (auto& e : pass)
        if (!e.error_type().empty()) out.errors.push_back(std::move(e));
    // Reported repairs are applied before the silent repairs, and both act on the same copy.
    const auto repaired = validator.apply_repairs(out.repaired, out.errors);
    const auto silent = validator.apply_silent_repairs(out.repaired);
    ::testing::internal::GetCapturedStdout();
    // Standard output is discarded, and only standard error becomes the warnings that tests expect
    // to be empty.
    out.warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_TRUE(silent.ok()) << silent.error();
    return out;
  }

  // One column table that every row from `row` shares.
  std::shared_ptr<ColumnTable> columns_ = std::make_shared<ColumnTable>();
  // The standard column names, read from the rules database when the fixture is constructed.
  std::vector<std::string> catalogue_ = test::catalogue_column_names(kRulesDb);
  std::unique_ptr<DataValidator> validator_;     ///< no dataset chosen
  std::unique_ptr<DataValidator> with_dataset_;  ///< dataset 1 chosen
};

// Only rules with a non-empty error type must carry a message and a summary. The colours of those
// rules must be exactly red, yellow and blue: all three present and no other.
TEST_F(ShippedRules, ARealisticRuleSet) {
  const auto& rules = validator_->rules();
  EXPECT_GE(rules.size(), 40u);
  EXPECT_LE(rules.size(), 80u);
  std::set<std::string> colours;
  for (const auto& rule : rules) {
    if (rule.error_type.empty()) continue;
    colours.insert(rule.color);
    EXPECT_FALSE(rule.message.empty()) << rule.error_code;
    EXPECT_TRUE(rule.summary && !rule.summary->empty()) << rule.error_code;
  }
  EXPECT_EQ(colours, (std::set<std::string>{"red", "yellow", "blue"}));
}

// In both the no-dataset and the dataset-chosen setup, any error fails with its row, column and
// code. The repaired rows must equal freshly built rows, so neither repair step may change
// well-formed data.
TEST_F(ShippedRules, WellFormedRecordsPassWithoutWarnings) {
  for (const bool dataset_chosen : {false, true}) {
    const Outcome out = run({kFrog, kShrimp, kFern}, dataset_chosen);
    for (const auto& e : out.errors)
      ADD_FAILURE() << "row " << e.row << " " << e.column() << " " << e.error_code() << " dataset " << dataset_chosen;
    EXPECT_EQ(out.warnings, "") << dataset_chosen;
    EXPECT_EQ(out.repaired[0], row(kFrog));
    EXPECT_EQ(out.repaired[1], row(kShrimp));
    EXPECT_EQ(out.repaired[2], row(kFern));
  }
}

// A code beginning with 'S' marks a silent rule: it must repair without being reported.
struct BreakCase {
  const char* code;
  // The changes are applied on top of the frog, after it has been given its own management ID and
  // catalogue number.
  Cells changes;  ///< applied to the frog, which then follows the three good records
  // When set, the named column of the broken row must hold this text after both repairs.
  std::optional<std::pair<std::string, std::string>> repaired = std::nullopt;  ///< cell after repairs
  bool dataset_chosen = false;
};

// Built once on first call. Example: K003 writes the kanji 工 where the katakana エ belongs, and the
// repairs must restore ニホンアカガエル.
const std::vector<BreakCase>& break_cases() {
  static const std::vector<BreakCase> cases = {
      {"W001", {{"機関名", "北浜市立自然史博物館"}}},
      {"W003", {{"数量", "0"}}},
      {"W004", {{"備考", "#N/A"}}},
      {"W005", {{"緯度（十進数表記）", "北緯35度"}}},
      {"W007", {{"国コード", "JPN"}}},
      {"R001", {{"管理ID", ""}}},
      {"R002", {{"機関コード", ""}}},
      {"R003", {{"機関名", ""}}},
      {"R004", {{"コレクションコード", ""}}},
      {"R005", {{"カタログ番号", ""}}},
      {"R006", {{"記録の基礎", ""}}},
      {"R007", {{"学名", ""}}},
      {"U001", {{"管理ID", "KCMNH-PL-000999"}}},  // the frog's catalogue number again
      {"U002", {{"カタログ番号", "KCM-A-000999"}}},  // the frog's management ID again
      {"D001", {{"記録年月日（始め）", "2023-04-05"}}},
      {"D002", {{"記録年月日（始め）", "20230231"}}},
      {"D003", {{"記録年月日（始め）", "2999****"}}},
      {"D004", {{"記録年月日（終わり）", "2023/04/06"}}},
      {"D005", {{"記録年月日（終わり）", "20230431"}}},
      {"D006", {{"記録年月日（終わり）", "29991231"}}},
      {"D007", {{"記録年月日（始め）", "20230410"}}},
      {"D008", {{"記録年月日（始め）", "16500101"}}},
      {"D009", {{"同定年月日", "2024-01-10"}}},
      {"D010", {{"同定年月日", "20220101"}}},
      {"N001", {{"最低海抜", "-600"}}},
      {"N002", {{"最高海抜", "9500"}}},
      {"N003", {{"最低海抜", "300"}}},
      {"N004", {{"最浅水深", "-5"}}},
      {"N005", {{"最深水深", "12000"}}},
      {"N006", {{"最浅水深", "30"}, {"最深水深", "25"}}},
      {"G001", {{"緯度（十進数表記）", "95"}}},
      {"G002", {{"経度（十進数表記）", "190.5"}}},
      {"G003", {{"経度（十進数表記）", ""}}},
      {"G004", {{"緯度（十進数表記）", "10.5"}}},
      {"G005", {{"座標の誤差（m）", "0"}}},
      {"M001", {{"メッシュコード", "5339359"}}},
      {"P001", {{"都道府県（日本語）", "東京県"}}},
      {"P002", {{"都道府県", "Tokio"}}},
      {"P003", {{"都道府県", "Osaka"}}},
      {"P004", {{"都道府県（日本語）", "とうきょう"}}},
      {"P005", {{"都道府県", ""}, {"都道府県（日本語）", ""}}},
      {"C001", {{"国", "Japon"}}},
      {"C002", {{"国（日本語）", "ニッポン"}}},
      {"C003", {{"国コード", "jp"}}},
      {"C004", {{"国コード", "US"}}},
      {"K001", {{"和名", "ニホンアカガエルssp."}}},
      {"K002", {{"和名", "にほんあかがえる"}}},
      {"K003", {{"和名", "ニホンアカガ工ル"}}, std::make_pair("和名", "ニホンアカガエル")},
      {"K004", {{"和名", "二ホンアカガエル"}}},
      {"T001", {{"学名", "rana japonica"}}},
      {"Q001", {{"個体数", "0"}}},
      {"Q002", {{"個体数", "1.5"}}},
      {"F001", {{"GBIF公開フラグ", "public"}}},
      {"F002", {{"ジャパンサーチ公開フラグ", "はい"}}},
      {"F003", {{"記録の基礎", "Specimen"}}},
      {"S001", {{"国（日本語）", ""}}, std::make_pair("国（日本語）", "日本")},
      {"S002", {{"国", ""}}, std::make_pair("国", "Japan")},
      {"S003", {{"学名", "Rana  japonica"}}, std::make_pair("学名", "Rana japonica")},
      {"I001", {{"機関コード", "KPM"}}, std::nullopt, true},
      {"I002", {{"コレクションコード", "AN"}}, std::make_pair("コレクションコード", "PL"), true},
      {"S004", {{"機関コード", ""}}, std::make_pair("機関コード", "KCMNH"), true},
  };
  return cases;
}

TEST_F(ShippedRules, EachRuleFiresOnARecordMadeToBreakIt) {
  // The broken record is the fourth row, so its row index is 3.
  const std::size_t broken = 3;  // after the three good records
  for (const BreakCase& c : break_cases()) {
    // Giving the broken record its own ID and catalogue number keeps it from colliding with the
    // frog on the unique rules.
    Cells record = with(kFrog, {{"管理ID", "KCMNH-PL-000999"}, {"カタログ番号", "KCM-A-000999"}});
    // For U001 the catalogue number is set back to the frog's, so only the catalogue number
    // repeats; for U002 only the management ID repeats.
    if (std::string(c.code) == "U001") record = with(record, {{"カタログ番号", "KCM-A-000123"}});
    if (std::string(c.code) == "U002") record = with(record, {{"管理ID", "KCMNH-PL-000123"}});
    record = with(record, c.changes);
    const Outcome out = run({kFrog, kShrimp, kFern, record}, c.dataset_chosen);
    // A silent rule passes only if its code is absent at the broken row; every other rule must be
    // reported at that row.
    const bool silent = c.code[0] == 'S';
    const bool reported = std::any_of(out.errors.begin(), out.errors.end(), [&](const ValidationError& e) {
      return e.error_code() == c.code && e.row == broken;
    });
    // `reported` must differ from `silent`, which checks both directions in one line.
    EXPECT_NE(reported, silent) << c.code;
    EXPECT_EQ(out.warnings, "") << c.code;
    if (c.repaired)
      EXPECT_EQ(out.repaired[broken].get_or_empty(c.repaired->first), c.repaired->second) << c.code;
  }
}

// Every loaded rule code, silent or not, needs a break case. A case whose code matches no rule is
// not caught here, but it fails the previous test because nothing reports it.
TEST_F(ShippedRules, EveryRuleHasABreakCase) {
  std::set<std::string> covered;
  for (const BreakCase& c : break_cases()) covered.insert(c.code);
  for (const auto& rule : validator_->rules())
    EXPECT_TRUE(covered.count(rule.error_code)) << rule.error_code << " has no break case";
}

}  // namespace
}  // namespace velk
