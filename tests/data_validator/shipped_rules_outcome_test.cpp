// The whole validation stage with the shipped rules on a curator-like table
// of a few thousand records, many of them broken: the errors, the progress
// events, the repaired rows and what the scripts print must not depend on
// how the work is shared out, and must stay what they were when recorded.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data_validator/data_validator.hpp"
#include "common/data_row.hpp"
#include "support/fake_app.hpp"
#include "support/sqlite_script.hpp"
#include "support/temp_dir.hpp"

namespace velk::test {
namespace {

// Both files come from the staged resources directory; the test checks that the database exists
// before using it.
const std::string kRulesDb = std::string(VELK_STAGE_DIR) + "/resources/initial.db";
const std::string kDatasetWorkbook = std::string(VELK_STAGE_DIR) + "/resources/datasetdata.xlsx";

using Cells = std::vector<std::pair<std::string, std::string>>;

struct Place {
  const char* ja;
  const char* en;
  const char* municipality_ja;
  const char* municipality;
  const char* latitude;
  const char* longitude;
};
// Record i takes place i % 5, so all five places recur throughout the table.
constexpr Place kPlaces[] = {
    {"東京都", "Tokyo", "八王子市", "Hachioji-shi", "35.6581", "139.3256"},
    {"北海道", "Hokkaido", "釧路市", "Kushiro-shi", "43.05", "144.4"},
    {"大阪府", "Osaka", "堺市", "Sakai-shi", "34.57", "135.48"},
    {"沖縄県", "Okinawa", "国頭村", "Kunigami-son", "26.74", "128.18"},
    {"鹿児島県／宮崎県", "Kagoshima/Miyazaki", "霧島市", "Kirishima-shi", "31.74", "130.76"},
};

struct Taxon {
  const char* scientific;
  const char* japanese;
};
// The taxon changes every third record: (i / 3) % 6.
constexpr Taxon kTaxa[] = {{"Rana japonica", "ニホンアカガエル"},
                           {"Pandalus latirostris", "ホッカイエビ"},
                           {"Osmunda japonica", "ゼンマイ"},
                           {"Papilio machaon", "キアゲハ"},
                           {"Parus minor", "シジュウカラ"},
                           {"Macaca fuscata", "ニホンザル"}};

// One way of breaking a record: cells replaced. Several apply to some rows.
const std::vector<Cells>& faults() {
  // Each entry is one fault. Some replace two cells at once, such as a start date after the end
  // date.
  static const std::vector<Cells> list = {
      {{"機関名", "北浜市立自然史博物館"}},
      {{"数量", "0"}},
      {{"備考", "#N/A"}},
      {{"緯度（十進数表記）", "北緯35度"}},
      {{"国コード", "JPN"}},
      {{"管理ID", ""}},
      {{"機関コード", ""}},
      {{"コレクションコード", ""}},
      {{"カタログ番号", "KCM-A-0000007"}},
      {{"記録年月日（始め）", "2023-04-05"}},
      {{"記録年月日（始め）", "20230231"}},
      {{"記録年月日（始め）", "2999****"}},
      {{"記録年月日（終わり）", "20230431"}},
      {{"記録年月日（始め）", "20230410"}, {"記録年月日（終わり）", "20230405"}},
      {{"同定年月日", "2024-01-10"}},
      {{"最低海抜", "-600"}},
      {{"最低海抜", "9999"}},
      {{"最浅水深", "30"}, {"最深水深", "25"}},
      {{"経度（十進数表記）", "190.5"}},
      {{"経度（十進数表記）", ""}},
      {{"座標の誤差（m）", "0"}},
      {{"メッシュコード", "5339359"}},
      {{"都道府県（日本語）", "東京県"}},
      {{"都道府県", "Tokio"}},
      {{"都道府県", "Osaka"}},
      {{"国", "Japon"}},
      {{"国（日本語）", "ニッポン"}},
      {{"国コード", "jp"}},
      {{"和名", "ニホンアカガ工ル"}},
      {{"和名", "にほんあかがえる"}},
      {{"学名", "rana japonica"}},
      {{"個体数", "1.5"}},
      {{"GBIF公開フラグ", "public"}},
      {{"記録の基礎", "Specimen"}},
      {{"国（日本語）", ""}},
      {{"国", ""}},
      {{"学名", "Rana  japonica"}},
      {{"機関コード", "KPM"}},
      {{"コレクションコード", "AN"}},
      {{"詳細地名（日本語）", "高尾山の北側、標高およそ五百メートル付近の沢沿いにある杉林の林床で採集した"}},
  };
  return list;
}

// Zero-pads to the given width, for example digits(7, 7) gives "0000007"; a value with more digits
// is written in full, not cut.
std::string digits(std::uint64_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
  return buffer;
}

/// Record i of the table: well formed, then broken by zero to three faults.
Cells record(std::size_t i, std::mt19937& random) {
  const Place& place = kPlaces[i % std::size(kPlaces)];
  const Taxon& taxon = kTaxa[(i / 3) % std::size(kTaxa)];
  // Year 1990 + i % 34, month 1 to 12 and day 1 to 28 keep every generated date valid before
  // faults are applied. For i = 40 this gives 1996, 05 and 13, so "19960513".
  const std::string start = digits(1990 + i % 34, 4) + digits(1 + i % 12, 2) + digits(1 + i % 28, 2);
  Cells cells = {
      {"管理ID", "KCMNH-PL-" + digits(i, 7)},
      {"GBIF公開フラグ", "公開"},
      {"ジャパンサーチ公開フラグ", i % 4 == 0 ? "非公開" : "公開"},
      {"機関コード", "KCMNH"},
      {"機関名", "Kitahama City Museum of Natural History"},
      {"機関名（日本語）", "北浜市立自然史博物館"},
      {"コレクションコード", "PL"},
      {"カタログ番号", "KCM-A-" + digits(i, 7)},
      {"記録の基礎", "PreservedSpecimen"},
      {"個体数", std::to_string(1 + i % 5)},
      {"数量", std::to_string(1 + i % 9) + ".5"},
      {"学名", taxon.scientific},
      {"和名", taxon.japanese},
      {"同定年月日", i % 2 == 0 ? "2024****" : ""},
      {"記録年月日（始め）", start},
      {"記録年月日（終わり）", i % 3 == 0 ? start : ""},
      {"国", "Japan"},
      {"国（日本語）", "日本"},
      {"国コード", "JP"},
      {"都道府県", place.en},
      {"都道府県（日本語）", place.ja},
      {"郡・市区町村", place.municipality},
      {"郡・市区町村（日本語）", place.municipality_ja},
      {"最低海抜", std::to_string(i % 800)},
      {"最高海抜", std::to_string(i % 800 + 50)},
      {"メッシュコード", "5339" + digits(i % 10000, 4)},
      {"緯度（十進数表記）", place.latitude},
      {"経度（十進数表記）", place.longitude},
      {"座標の誤差（m）", std::to_string(10 + i % 90)},
      {"備考", i % 5 == 0 ? "雨の後、林道脇の水たまりで採集" : ""},
  };
  // Between zero and three faults are drawn, in a fixed order from the generator, so the table
  // depends only on the seed and the record order. The same fault may be drawn twice.
  const std::size_t fault_count = random() % 4;
  for (std::size_t k = 0; k < fault_count; ++k) {
    for (const auto& [name, text] : faults()[random() % faults().size()]) {
      bool replaced = false;
      // A fault replaces the cell of that name, and a name not yet in the record is appended as a
      // new cell.
      for (auto& cell : cells)
        if (cell.first == name) cell.second = text, replaced = true;
      if (!replaced) cells.emplace_back(name, text);
    }
  }
  return cells;
}

std::unique_ptr<DataValidator> shipped_validator(bool dataset_chosen) {
  auto validator = std::make_unique<DataValidator>();
  // Every loader reads the same shipped database. A failing step is reported, but the validator is
  // still returned.
  for (const auto& step : {validator->load_rules_from_db(kRulesDb), validator->load_prefecture_data(kRulesDb),
                           validator->load_country_data(kRulesDb), validator->load_latin1_columns(kRulesDb),
                           validator->load_numeric_columns(kRulesDb), validator->load_column_lengths(kRulesDb)})
    EXPECT_TRUE(step.ok()) << step.error();
  if (dataset_chosen) {
    ::testing::internal::CaptureStderr();  // its DEBUG lines
    const auto loaded = validator->load_dataset_info(read_file(kDatasetWorkbook), "1");
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded.ok()) << loaded.error();
  }
  return validator;
}


std::vector<DataRow> table(std::size_t count, const std::vector<std::string>& standard_columns) {
  // All rows share one column table. Each row first gets every catalogue column as an empty cell,
  // and then the record's cells are written over them.
  auto columns = std::make_shared<ColumnTable>();
  // The fixed seed makes the table the same on every run and for every thread count, which the
  // recorded fingerprints rely on.
  std::mt19937 random(20240105);
  std::vector<DataRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    DataRow row(columns);
    for (const std::string& name : standard_columns) row.set(name, "");
    for (const auto& [name, text] : record(i, random)) row.set(name, text);
    rows.push_back(std::move(row));
  }
  return rows;
}

/// FNV-1a, 64 bits: a short, stable fingerprint of a long text.
std::uint64_t fingerprint(const std::string& text) {
  // FNV-1a XORs each byte into the hash and then multiplies by the prime. An empty text returns
  // the starting value unchanged, and that value is what both recorded warnings fingerprints hold,
  // meaning nothing was written to standard error.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

/// Fingerprints of everything the stage produces.
struct Outcome {
  // The count is kept plain so that a mismatch shows at once whether the number of errors changed,
  // not only their content.
  std::size_t error_count = 0;
  std::uint64_t errors = 0;
  std::uint64_t events = 0;
  std::uint64_t repaired_rows = 0;
  std::uint64_t printed = 0;    ///< standard output (the dates is_valid_date parses)
  std::uint64_t warnings = 0;   ///< standard error
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{" << o.error_count << ", 0x" << std::hex << o.errors << ", 0x" << o.events << ", 0x"
             << o.repaired_rows << ", 0x" << o.printed << ", 0x" << o.warnings << std::dec << "}";
}

/// The stage as the conversion runs it: three passes on the validated rows,
/// silent-rule errors dropped, both repairs on a working copy.
Outcome run_stage(DataValidator& validator, const std::vector<DataRow>& rows) {
  FakeAppHandle app;
  std::vector<DataRow> working = rows;
  std::vector<ValidationError> errors;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // All three passes read the unmodified input rows. Errors with an empty type, which come from
  // silent rules, are dropped before the repairs.
  for (auto pass : {validator.validate_data(rows, &app), validator.validate_unique_constraints(rows),
                    validator.validate_required_fields(rows)})
    for (auto& error : pass)
      if (!error.error_type().empty()) errors.push_back(std::move(error));
  // Repairs run on the working copy, so rows is never changed; this lets the same input be reused
  // for every thread count and case. Silent repairs come second and see the cells that
  // apply_repairs wrote.
  const auto repaired = validator.apply_repairs(working, errors);
  const auto silent = validator.apply_silent_repairs(working);
  // Flushing before the capture is taken is needed for buffered script output to be included in
  // the printed fingerprint.
  std::fflush(stdout);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_TRUE(silent.ok()) << silent.error();

  std::string text;
  // Every field of each error goes into one line, with "-" when there is no length, so any change
  // in any field changes the fingerprint.
  for (const ValidationError& e : errors)
    text += std::to_string(e.row) + "|" + e.column() + "|" + e.error_code() + "|" + e.error_type() + "|" + e.color() +
            "|" + e.message() + "|" + e.summary() + "|" + (e.length() ? std::to_string(*e.length()) : "-") + "\n";
  Outcome out;
  out.error_count = errors.size();
  out.errors = fingerprint(text);
  text.clear();
  // Events are joined in the order they were sent, with their payloads, so both reordering and
  // changed progress values are caught.
  for (const auto& event : app.events()) text += event.event + "=" + event.payload.dump() + "\n";
  out.events = fingerprint(text);
  text.clear();
  for (const DataRow& row : working) {
    // Cells are written in row order as name=text separated by tabs, so added, reordered or
    // changed cells all alter the fingerprint.
    for (const DataRow::Cell cell : row) text.append(cell.name).append("=").append(cell.text).append("\t");
    text += "\n";
  }
  out.repaired_rows = fingerprint(text);
  out.printed = fingerprint(printed);
  out.warnings = fingerprint(warnings);
  return out;
}

constexpr std::size_t kRecords = 3000;

// Recorded with the passes on one thread, before they were shared out; the
// same on any number of threads.
TEST(ShippedRulesOutcome, SameAsRecordedOnAnyNumberOfThreads) {
  ASSERT_TRUE(std::filesystem::exists(kRulesDb)) << kRulesDb << " is built with the resources";
  struct Case {
    bool dataset_chosen;
    Outcome recorded;
  };
  // Choosing the dataset raises the error count from 4410 to 4718 and changes the repaired rows,
  // while the events and printed output stay the same.
  const Case cases[] = {
      {false, {4410, 0x38989e9ae5fb43c9, 0x1e5866c075b0669e, 0x7b45177f1f17d2ea, 0x97071aa8b089ab43,
               0xcbf29ce484222325}},
      {true, {4718, 0xc9a214b1f6995171, 0x1e5866c075b0669e, 0xe7b8a593f82ce624, 0x97071aa8b089ab43,
              0xcbf29ce484222325}},
  };
  // The table is built once and shared by both cases and all thread counts, since run_stage works
  // on a copy.
  const auto rows = table(kRecords, test::catalogue_column_names(kRulesDb));
  for (const Case& c : cases) {
    // One validator per case is reused across thread counts, so anything left over from an earlier
    // run would show up as a mismatch.
    auto validator = shipped_validator(c.dataset_chosen);
    for (unsigned threads : {1u, 3u, 8u}) {
      validator->set_worker_threads(threads);
      EXPECT_EQ(run_stage(*validator, rows), c.recorded) << "dataset chosen: " << c.dataset_chosen << ", "
                                                         << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace velk::test
