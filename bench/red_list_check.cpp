// The red-list check on 100,000 rows from Japan against a red list of 10,000
// entries: 30% of the rows name a listed species, every row names one or two
// prefectures. Target: well under 2 s for the whole check.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "platform/grid/cell_range.hpp"
#include "redcheck/red_checker.hpp"

namespace velk {
namespace {

// The 47 prefectures as Japanese and English name pairs, in one table that both fills the
// prefecture database and gives the rows their prefectures (drawn as random() % 47).
const char* const kPrefectures[][2] = {
    {"北海道", "Hokkaido"}, {"青森県", "Aomori"},   {"岩手県", "Iwate"},     {"宮城県", "Miyagi"},
    {"秋田県", "Akita"},    {"山形県", "Yamagata"}, {"福島県", "Fukushima"}, {"茨城県", "Ibaraki"},
    {"栃木県", "Tochigi"},  {"群馬県", "Gunma"},    {"埼玉県", "Saitama"},   {"千葉県", "Chiba"},
    {"東京都", "Tokyo"},    {"神奈川県", "Kanagawa"}, {"新潟県", "Niigata"}, {"富山県", "Toyama"},
    {"石川県", "Ishikawa"}, {"福井県", "Fukui"},    {"山梨県", "Yamanashi"}, {"長野県", "Nagano"},
    {"岐阜県", "Gifu"},     {"静岡県", "Shizuoka"}, {"愛知県", "Aichi"},     {"三重県", "Mie"},
    {"滋賀県", "Shiga"},    {"京都府", "Kyoto"},    {"大阪府", "Osaka"},     {"兵庫県", "Hyogo"},
    {"奈良県", "Nara"},     {"和歌山県", "Wakayama"}, {"鳥取県", "Tottori"}, {"島根県", "Shimane"},
    {"岡山県", "Okayama"},  {"広島県", "Hiroshima"}, {"山口県", "Yamaguchi"}, {"徳島県", "Tokushima"},
    {"香川県", "Kagawa"},   {"愛媛県", "Ehime"},    {"高知県", "Kochi"},     {"福岡県", "Fukuoka"},
    {"佐賀県", "Saga"},     {"長崎県", "Nagasaki"}, {"熊本県", "Kumamoto"},  {"大分県", "Oita"},
    {"宮崎県", "Miyazaki"}, {"鹿児島県", "Kagoshima"}, {"沖縄県", "Okinawa"},
};

// Builds a throwaway SQLite file with a prefectures(name_ja, name_en) table and returns its path.
// The process id in the name keeps concurrent runs apart, and a file left by an earlier run is
// removed first. BM_RedListCheck passes the path to load_prefecture_mapping and deletes the file
// when it ends.
std::string make_prefecture_db() {
  auto path = (std::filesystem::temp_directory_path() / ("velk-bench-" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE prefectures (name_ja TEXT, name_en TEXT)", nullptr, nullptr, nullptr);
  for (const auto& pair : kPrefectures) {
    std::string sql = std::string("INSERT INTO prefectures VALUES ('") + pair[0] + "', '" + pair[1] + "')";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return path;
}

// Row 0 holds the five fixed headers, then one header per key from red_list_prefecture_keys. Rows
// 1..entries follow. Entry r is named "種" followed by r, the same name make_rows gives its hits.
CellRange make_red_list(std::size_t entries) {
  CellRangeBuilder builder;
  const auto keys = red_list_prefecture_keys();
  const char* headers[] = {"wamei", "red_list", "red_list_original", "scientific_name_base", "japanese_name_base"};
  for (std::uint32_t c = 0; c < 5; ++c) builder.add_text(0, c, headers[c]);
  for (std::uint32_t c = 0; c < keys.size(); ++c) builder.add_text(0, 5 + c, keys[c]);
  std::mt19937 random(7);
  // Two rows in three (those with r % 3 nonzero) get a red_list status. The original status
  // alternates between VU on odd r and EN on even r. The fixed seed 7 makes each run draw the same
  // six prefecture columns per entry to mark "NT".
  for (std::uint32_t r = 1; r <= entries; ++r) {
    const std::string name = "種" + std::to_string(r);
    builder.add_text(r, 0, name);
    if (r % 3) builder.add_text(r, 1, "VU");
    builder.add_text(r, 2, r % 2 ? "VU" : "EN");
    builder.add_text(r, 3, "Species " + std::to_string(r));
    builder.add_text(r, 4, name);
    for (int k = 0; k < 6; ++k) builder.add_text(r, 5 + random() % keys.size(), "NT");
  }
  return builder.finish();
}

// Every row shares one ColumnTable. A hit names an entry between 1 and listed, so it always
// matches a red-list name. A miss gets a name that carries its row index and has no counterpart in
// make_red_list.
std::vector<DataRow> make_rows(std::size_t count, std::size_t listed) {
  auto table = std::make_shared<ColumnTable>();
  std::vector<DataRow> rows;
  rows.reserve(count);
  std::mt19937 random(11);
  for (std::size_t i = 0; i < count; ++i) {
    DataRow row(table);
    row.set("国", "Japan");
    row.set("国（日本語）", "日本");
    // random() % 10 is below 3 for 3 of its 10 values, so about 30% of the rows are hits.
    const bool hit = random() % 10 < 3;
    row.set("和名", hit ? "種" + std::to_string(1 + random() % listed) : "未記載種" + std::to_string(i));
    std::string prefecture = kPrefectures[random() % 47][0];
    // Every fourth row (i % 4 == 0) names a second prefecture after the "／" separator.
    if (i % 4 == 0) prefecture += std::string("／") + kPrefectures[random() % 47][0];
    row.set("都道府県（日本語）", prefecture);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The database, the loaded checker and the rows are built once, outside the timed loop.
void BM_RedListCheck(benchmark::State& state) {
  const std::size_t entries = 10'000;
  const std::string database = make_prefecture_db();
  std::ostringstream console;
  RedChecker checker(TargetCategory::Animal, console);
  bool has_wamei = false;
  checker.load_sheet("animals", make_red_list(entries), has_wamei);
  if (!checker.load_prefecture_mapping(database).ok()) state.SkipWithError("prefecture mapping failed");
  const auto rows = make_rows(static_cast<std::size_t>(state.range(0)), entries);
  for (auto _ : state) {
    // Copying the rows and clearing the console are left out of the timing. Each iteration checks
    // a fresh copy, so the rows it receives are the same every time.
    state.PauseTiming();
    auto working = rows;
    console.str("");
    state.ResumeTiming();
    checker.check_and_update_rows(working);
    benchmark::DoNotOptimize(working.data());
  }
  // Items are rows, so the reported rate is rows checked per second. console_MB is the output of
  // the last iteration only, because each iteration clears it.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["console_MB"] = static_cast<double>(console.str().size()) / 1e6;
  std::filesystem::remove(database);
}
BENCHMARK(BM_RedListCheck)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velk

BENCHMARK_MAIN();
