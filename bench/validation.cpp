// validate_data with the shipped rules on a synthetic conversion.
//
//   bench_validation [--rows N]
//
// Builds N rows (100000 by default) of 60 standard columns, realistic
// specimen records with a few percent of them broken in various ways, loads
// the rules database the build generated (stage/resources/initial.db beside
// the build folder), and times validate_data, the unique and required
// passes, and the silent repairs. The lines is_valid_date writes to standard
// output go to /dev/null while the passes run.
//
// Target on the reference machine: validate_data on 100,000 × 60 in under
// 20 s on one core. Prints evaluations per second and peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_support.hpp"
#include "common/data_row.hpp"
#include "data_validator/data_validator.hpp"

namespace {

using velk::DataRow;
using velk::DataValidator;

std::filesystem::path rules_database() {
  // The database is found two folders up from the running executable, which is read through the
  // /proc/self/exe link.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  return exe.parent_path().parent_path() / "stage" / "resources" / "initial.db";
}

// The columns of the synthetic input: the ones the rules read, then other
// standard columns of the catalogue up to 60.
const char* const kColumns[] = {
    "管理ID", "GBIF公開フラグ", "ジャパンサーチ公開フラグ", "データセット管理番号", "機関コード",
    "機関名", "機関名（日本語）", "コレクションコード", "カタログ番号", "旧カタログ番号",
    "記録の基礎", "標本の状態", "個体数", "数量", "数量の単位", "性別", "成長段階", "学名",
    "学名著者", "和名", "分類階級", "界", "門", "綱", "目", "目（日本語）", "科", "科（日本語）",
    "属", "種小名", "同定者", "同定者（日本語）", "同定年月日", "採集者", "採集者（日本語）",
    "採集番号", "記録年月日（始め）", "記録年月日（終わり）", "採集方法", "生息環境", "国",
    "国（日本語）", "国コード", "都道府県", "都道府県（日本語）", "郡・市区町村",
    "郡・市区町村（日本語）", "詳細地名", "詳細地名（日本語）", "最低海抜", "最高海抜",
    "最浅水深", "最深水深", "メッシュコード", "緯度（十進数表記）", "経度（十進数表記）",
    "測地系", "座標の誤差（m）", "備考", "ライセンス"};
constexpr std::size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);
static_assert(kColumnCount == 60);

struct Place {
  const char* ja;
  const char* en;
  double latitude;
  double longitude;
};
const Place kPlaces[] = {{"東京都", "Tokyo", 35.68, 139.69},     {"北海道", "Hokkaido", 43.06, 141.35},
                         {"大阪府", "Osaka", 34.69, 135.50},     {"沖縄県", "Okinawa", 26.21, 127.68},
                         {"鹿児島県", "Kagoshima", 31.56, 130.56}, {"長野県", "Nagano", 36.65, 138.18}};
const char* const kNames[][2] = {{"Rana japonica", "ニホンアカガエル"},
                                 {"Pandalus latirostris", "ホッカイエビ"},
                                 {"Osmunda japonica", "ゼンマイ"},
                                 {"Papilio machaon", "キアゲハ"},
                                 {"Parus minor", "シジュウカラ"}};

std::string digits(std::size_t value, int width) {
  char buffer[32];
  // The value is zero-padded to width but never truncated: digits(42, 4) gives "0042", while
  // digits(12345, 4) gives "12345".
  std::snprintf(buffer, sizeof buffer, "%0*zu", width, value);
  return buffer;
}

std::string date(std::size_t seed) {
  // The year falls in 1990..2023, the month in 1..12 and the day in 1..28, so every result is a
  // real date. For example, seed 35 gives 1991, month 12 and day 8, which makes "19911208".
  return digits(1990 + seed % 34, 4) + digits(1 + seed % 12, 2) + digits(1 + seed % 28, 2);
}

/// Row i: a well-formed record, broken in one way in about one row of 25.
DataRow make_row(const std::shared_ptr<velk::ColumnTable>& table, std::size_t i) {
  DataRow row(table);
  const Place& place = kPlaces[i % std::size(kPlaces)];
  const auto& name = kNames[i % std::size(kNames)];
  // Every one of the 60 columns is first set to empty, so each row carries the full column set
  // even where no value follows.
  for (const char* column : kColumns) row.set(column, "");
  row.set("管理ID", "KCMNH-PL-" + digits(i, 7));
  row.set("GBIF公開フラグ", "公開");
  row.set("ジャパンサーチ公開フラグ", "公開");
  row.set("データセット管理番号", "1");
  row.set("機関コード", "KCMNH");
  row.set("機関名", "Kitahama City Museum of Natural History");
  row.set("機関名（日本語）", "北浜市立自然史博物館");
  row.set("コレクションコード", "PL");
  row.set("カタログ番号", "KCM-A-" + digits(i, 7));
  row.set("記録の基礎", "PreservedSpecimen");
  row.set("標本の状態", "液浸標本");
  row.set("個体数", std::to_string(1 + i % 5));
  row.set("数量", std::to_string(1 + i % 9) + ".5");
  row.set("学名", name[0]);
  row.set("学名著者", "(Linnaeus, 1758)");
  row.set("和名", name[1]);
  row.set("同定者", "Taro Yamada");
  row.set("同定者（日本語）", "山田太郎");
  const std::string start = date(i * 7);
  row.set("記録年月日（始め）", start);
  // The end date appears on every third row only, and it equals the start date, so a range is
  // never reversed.
  row.set("記録年月日（終わり）", i % 3 == 0 ? start : "");
  // Even rows get an identification date with asterisks in place of the month and day. Odd rows
  // leave it blank.
  row.set("同定年月日", i % 2 == 0 ? "2024****" : "");
  row.set("採集者", "Hanako Suzuki");
  row.set("採集者（日本語）", "鈴木花子");
  row.set("採集番号", "HS-" + std::to_string(i));
  row.set("生息環境", "林道脇の水たまり");
  row.set("国", "Japan");
  row.set("国（日本語）", "日本");
  row.set("国コード", "JP");
  row.set("都道府県", place.en);
  row.set("都道府県（日本語）", place.ja);
  row.set("郡・市区町村", "Kitahama-shi");
  row.set("郡・市区町村（日本語）", "北浜市");
  row.set("詳細地名", "Mt. Kita");
  row.set("詳細地名（日本語）", "北山");
  row.set("最低海抜", std::to_string(i % 800));
  row.set("最高海抜", std::to_string(i % 800 + 50));
  // The mesh code is "5339" followed by i % 10000 in four digits.
  row.set("メッシュコード", "5339" + digits(i % 10000, 4));
  // The offset (i % 100) * 0.001 adds at most 0.099 to the place's coordinates. std::to_string
  // prints six decimals, so row 5 in Tokyo gets "35.685000".
  row.set("緯度（十進数表記）", std::to_string(place.latitude + (i % 100) * 0.001));
  row.set("経度（十進数表記）", std::to_string(place.longitude + (i % 100) * 0.001));
  row.set("測地系", "WGS84");
  row.set("座標の誤差（m）", std::to_string(10 + i % 90));
  row.set("ライセンス", "CC BY");

  // Only rows with i % 25 == 7 are broken, and (i / 25) % 8 steps them through the eight cases: i
  // = 7 hits case 0, i = 32 case 1, i = 182 case 7. Every other row maps to 99 and falls to
  // default. In case 6, rows 157, 357 and so on take row 7's catalogue number, which repeats it.
  switch (i % 25 == 7 ? (i / 25) % 8 : 99) {
    case 0: row.set("和名", "ニホンアカガ工ル"); break;
    case 1: row.set("記録年月日（始め）", "20230231"); break;
    case 2: row.set("緯度（十進数表記）", "#N/A"); break;
    case 3: row.set("都道府県（日本語）", "東京県"); break;
    case 4: row.set("機関名", "北浜市立自然史博物館"); break;
    case 5: row.set("数量", "0"); break;
    case 6: row.set("カタログ番号", "KCM-A-0000007"); break;
    case 7: row.set("最低海抜", "9999"); break;
    default: break;
  }
  return row;
}

/// How many check evaluations validate_data makes on `rows`.
std::size_t count_evaluations(const DataValidator& validator, const std::vector<DataRow>& rows) {
  // These are columns whose own rule script compares the value with 0. The "*" rule W003 is not
  // counted for them.
  std::unordered_set<std::string> zero_checked;
  for (const auto& rule : validator.rules()) {
    const std::string& script = rule.check_script();
    if (script.find("value == 0") != std::string::npos || script.find("value <= 0") != std::string::npos)
      zero_checked.insert(rule.column);
  }
  std::size_t per_row = 0;
  for (const auto& rule : validator.rules()) {
    // Rules with no check script or no error type add nothing. A rule for one column counts once
    // per row. A "*" rule counts once per generated column, except W003 on zero-checked columns
    // and W007 on columns without a length. The count assumes every row has the same 60 columns,
    // which make_row ensures.
    if (rule.check_script().empty() || rule.error_type.empty()) continue;
    if (rule.column != "*") {
      ++per_row;
      continue;
    }
    for (const char* column : kColumns) {
      if (rule.error_code == "W003" && zero_checked.count(column)) continue;
      if (rule.error_code == "W007" && !validator.column_lengths().count(column)) continue;
      ++per_row;
    }
  }
  return per_row * rows.size();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t row_count = 100000;
  // Only "--rows" followed by a value is read. Any other argument, or a trailing "--rows" with no
  // value, is ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rows") == 0) row_count = std::strtoull(argv[i + 1], nullptr, 10);

  const std::string path = rules_database().string();
  DataValidator validator;
  // The braced list evaluates all six loads in order before the loop runs. Every load therefore
  // happens even if an early one fails, and only the first failure is reported.
  for (const auto& step : {validator.load_rules_from_db(path), validator.load_prefecture_data(path),
                           validator.load_country_data(path), validator.load_latin1_columns(path),
                           validator.load_numeric_columns(path), validator.load_column_lengths(path)}) {
    if (!step.ok()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), step.error().c_str());
      return 1;
    }
  }

  auto table = std::make_shared<velk::ColumnTable>();
  std::vector<DataRow> rows;
  rows.reserve(row_count);
  for (std::size_t i = 0; i < row_count; ++i) rows.push_back(make_row(table, i));
  // The copy for the silent repairs is made here, outside every timed section.
  std::vector<DataRow> working = rows;

  // is_valid_date reports every date it parses on standard output.
  std::fflush(stdout);
  // Flushing first sends any pending output to the terminal. The real standard output is then
  // saved, and descriptor 1 is pointed at /dev/null for the passes.
  const int saved_stdout = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDOUT_FILENO);

  auto start = std::chrono::steady_clock::now();
  const auto errors = validator.validate_data(rows, nullptr);
  const double validate_seconds = seconds_since(start);

  start = std::chrono::steady_clock::now();
  const auto unique = validator.validate_unique_constraints(rows);
  const auto required = validator.validate_required_fields(rows);
  const double other_passes_seconds = seconds_since(start);

  start = std::chrono::steady_clock::now();
  const auto silent = validator.apply_silent_repairs(working);
  const double silent_seconds = seconds_since(start);

  // This flush sends text buffered during the passes to /dev/null before the saved descriptor is
  // restored. Without it, that text would reach the terminal.
  std::fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  close(null_fd);
  close(saved_stdout);

  // Evaluations are counted after the timed passes, so the count adds nothing to the measured
  // times.
  const std::size_t evaluations = count_evaluations(validator, rows);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // The machine is shared: the load while the passes ran goes with each figure.
  const std::string machine = velk::bench::machine_note();
  std::printf("rows: %zu x %zu columns, rules: %zu\n", rows.size(), kColumnCount, validator.rules().size());
  std::printf("validate_data: %.2f s, %zu evaluations, %.0f evaluations/s, %zu errors  [%s]\n",
              validate_seconds, evaluations, static_cast<double>(evaluations) / validate_seconds,
              errors.size(), machine.c_str());
  std::printf("unique + required passes: %.3f s (%zu + %zu errors)  [%s]\n", other_passes_seconds,
              unique.size(), required.size(), machine.c_str());
  std::printf("silent repairs: %.2f s%s  [%s]\n", silent_seconds,
              silent.ok() ? "" : (" failed: " + silent.error()).c_str(), machine.c_str());
  // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
  std::printf("peak resident memory: %.1f MB  [%s]\n", static_cast<double>(usage.ru_maxrss) / 1024.0,
              machine.c_str());
  // The target is judged only at exactly 100,000 rows. Any other row count prints "not measured".
  std::printf("target: validate_data under 20 s for 100,000 rows: %s\n",
              row_count != 100000 ? "not measured" : validate_seconds < 20.0 ? "met" : "missed");
  return 0;
}
