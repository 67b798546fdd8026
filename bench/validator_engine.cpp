// Costs of the validation engine's inner steps: one check-script evaluation
// in a freshly built scope of 60 entries, and the prefecture look-ups.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data_validator/data_validator.hpp"

namespace {

using velk::DataValidator;
using velk::ScriptScope;

// A row as validate_row puts it into a scope: the fixed entries around 50
// cells under their standard (Japanese) column names.
struct Row {
  std::vector<std::pair<std::string, std::string>> texts;
};

Row typical_row() {
  Row row;
  for (int i = 0; i < 50; ++i)
    row.texts.emplace_back("標準列名その" + std::to_string(i), "セルの値・" + std::to_string(i * 7));
  return row;
}

void fill_scope(ScriptScope& scope, const Row& row) {
  scope.clear();
  scope.push_text("current_date", "20240105");
  scope.push_integer("value", 20231231);
  scope.push_text("value_str", "20231231");
  scope.push_bool("is_latin1_column", false);
  scope.push_bool("is_numeric_column", false);
  scope.push_integer("max_length", 8);
  for (const auto& [name, text] : row.texts) scope.push_text(name, text);
  scope.push_integer("date_start", 20231231);
  scope.push_integer("date_end", 20240101);
  scope.push_float("elevation_min", 100.0);
  scope.push_text("latitude", "35.6895");
}

void BM_CheckScriptInFreshScopeOf60(benchmark::State& state) {
  DataValidator validator;
  velk::ScriptEngine& engine = validator.engine();
  const Row row = typical_row();
  ScriptScope scope;
  const std::string script = "is_future_date(value, current_date) and value_str ~= ''";
  for (auto _ : state) {
    fill_scope(scope, row);
    auto answer = engine.evaluate_bool(script, scope);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["scope_entries"] = static_cast<double>(scope.size());
}
BENCHMARK(BM_CheckScriptInFreshScopeOf60);

void BM_CheckScriptEvaluationOnly(benchmark::State& state) {
  DataValidator validator;
  const Row row = typical_row();
  ScriptScope scope;
  fill_scope(scope, row);
  const std::string script = "is_future_date(value, current_date) and value_str ~= ''";
  for (auto _ : state) benchmark::DoNotOptimize(validator.engine().evaluate_bool(script, scope));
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
