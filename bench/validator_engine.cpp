// Costs of the validation engine's inner steps: one check-script evaluation
// on a row of 60 cells, as the passes make it, and the prefecture look-ups.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/data_row.hpp"
#include "data_validator/check_scope.hpp"
#include "data_validator/data_validator.hpp"
#include "data_validator/rule_evaluator.hpp"

namespace {

using velk::DataRow;
using velk::DataValidator;
using velk::ValidationRule;

// About 50 cells under standard (Japanese) column names, and the columns
// of the row facts.
DataRow typical_row() {
  DataRow row(std::make_shared<velk::ColumnTable>());
  for (int i = 0; i < 50; ++i) row.set("標準列名その" + std::to_string(i), "セルの値・" + std::to_string(i * 7));
  row.set("記録年月日（始め）", "20231231");
  row.set("記録年月日（終わり）", "20240101");
  row.set("最低海抜", "100");
  row.set("緯度（十進数表記）", "35.6895");
  return row;
}

ValidationRule typical_rule() {
  return ValidationRule{.column = "記録年月日（始め）",
                        .length = 8,
                        .error = "is_future_date(value, current_date) and value_str ~= ''",
                        .error_code = "E001",
                        .error_type = "形式エラー"};
}

// validate_row: the row begun in the check scope, then the rule's check.
void BM_CheckScriptOnAFreshRowOf60(benchmark::State& state) {
  DataValidator validator;
  const DataRow row = typical_row();
  const ValidationRule rule = typical_rule();
  for (auto _ : state) benchmark::DoNotOptimize(validator.validate_row(0, row, rule, rule.check_script()));
  state.counters["cells"] = static_cast<double>(row.size());
}
BENCHMARK(BM_CheckScriptOnAFreshRowOf60);

// One more rule's check on a row already begun, as validate_data makes the
// hundreds of checks of one row.
void BM_CheckScriptEvaluationOnly(benchmark::State& state) {
  const DataValidator validator;
  const std::vector<ValidationRule> rules = {typical_rule()};
  velk::RuleEvaluator evaluator(rules, validator.reference());
  const DataRow row = typical_row();
  evaluator.scope().begin_row(row);
  const velk::RuleTarget target = velk::target_of(validator.reference(), rules[0], row);
  for (auto _ : state) benchmark::DoNotOptimize(evaluator.run_check(0, target));
}
BENCHMARK(BM_CheckScriptEvaluationOnly);

// The 47 prefectures in the spellings of the reference data, with Tokyo's
// parts.
const std::vector<std::pair<const char*, const char*>> kPrefectures = {
    {"北海道", "hokkaido"},   {"青森県", "aomori"},     {"岩手県", "iwate"},
    {"宮城県", "miyagi"},     {"秋田県", "akita"},      {"山形県", "yamagata"},
    {"福島県", "fukushima"},  {"茨城県", "ibaraki"},    {"栃木県", "tochigi"},
    {"群馬県", "gunma"},      {"埼玉県", "saitama"},    {"千葉県", "chiba"},
    {"東京都", "tokyo"},      {"東京都区部", "tokyo_kubu"}, {"東京都北多摩", "tokyo_kitatama"},
    {"東京都南多摩", "tokyo_minamitama"}, {"東京都西多摩", "tokyo_nishitama"},
    {"伊豆諸島", "tokyo_izu"}, {"小笠原諸島", "tokyo_ogasawara"},
    {"神奈川県", "kanagawa"}, {"新潟県", "niigata"},    {"富山県", "toyama"},
    {"石川県", "ishikawa"},   {"福井県", "fukui"},      {"山梨県", "yamanashi"},
    {"長野県", "nagano"},     {"岐阜県", "gifu"},       {"静岡県", "shizuoka"},
    {"愛知県", "aichi"},      {"三重県", "mie"},        {"滋賀県", "shiga"},
    {"京都府", "kyoto"},      {"大阪府", "osaka"},      {"兵庫県", "hyogo"},
    {"奈良県", "nara"},       {"和歌山県", "wakayama"}, {"鳥取県", "totori"},
    {"島根県", "shimane"},    {"岡山県", "okayama"},    {"広島県", "hiroshima"},
    {"山口県", "yamaguchi"},  {"徳島県", "tokushima"},  {"香川県", "kagawa"},
    {"愛媛県", "ehime"},      {"高知県", "kochi"},      {"福岡県", "fukuoka"},
    {"佐賀県", "saga"},       {"長崎県", "nagasaki"},   {"熊本県", "kumamoto"},
    {"大分県", "oita"},       {"宮崎県", "miyazaki"},   {"鹿児島県", "kakoshima"},
    {"沖縄県", "okinawa"},
};

// A validator whose prefecture map is loaded from a small rules database.
DataValidator& loaded_validator() {
  static DataValidator validator = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("velk_bench_prefectures_" + std::to_string(getpid()) + ".db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string sql = "CREATE TABLE prefectures (name_ja TEXT, name_en TEXT);";
    for (const auto& [ja, en] : kPrefectures)
      sql += std::string("INSERT INTO prefectures VALUES ('") + ja + "', '" + en + "');";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    DataValidator loaded;
    if (!loaded.load_prefecture_data(path.string()).ok()) std::abort();
    std::filesystem::remove(path);
    return loaded;
  }();
  return validator;
}

// Texts that stop at each pass, and one found by none.
const char* const kQueries[] = {"鹿児島県", "  Kagoshima ", "鹿児島", "Kakoshima-ken", "Atlantis"};

void BM_FindPrefectureByPrefix(benchmark::State& state) {
  const DataValidator& validator = loaded_validator();
  const char* query = kQueries[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(validator.find_prefecture_by_prefix(query));
  state.SetLabel(query);
}
BENCHMARK(BM_FindPrefectureByPrefix)->DenseRange(0, 4);

void BM_FindPrefectureByContains(benchmark::State& state) {
  const DataValidator& validator = loaded_validator();
  const char* query = kQueries[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(validator.find_prefecture_by_contains(query));
  state.SetLabel(query);
}
BENCHMARK(BM_FindPrefectureByContains)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
