// The per-cell services of the core that a conversion calls many times: the
// text form of mapping values and the cleaning-log line writer (which opens
// and closes the log for every line).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "common/json_text.hpp"
#include "main/commands/page_records.hpp"
#include "main/conversion/cleaning_log.hpp"

namespace {

void BM_GetString(benchmark::State& state) {
  const nlohmann::json values = nlohmann::json::parse(
      R"([null, true, "コレクションコード", 12345, 2.5, 1e-7, 1e20, ["日本", "Japan"], {"b": 1, "a": [0.1]}])");
  for (auto _ : state)
    for (const auto& value : values) benchmark::DoNotOptimize(velk::get_string(value));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_GetString);

void BM_WriteCleaningLogLine(benchmark::State& state) {
  char folder[] = "/tmp/velk_bench_log_XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::filesystem::path log = std::filesystem::path(folder) / "bench_cleaning_log.tsv";
  (void)velk::write_log_header(log);
  const velk::CleaningLogEntry entry{123456, "採集地（日本語）", "text", "ＡＢＣ　１２３", "ABC 123"};
  for (auto _ : state) benchmark::DoNotOptimize(velk::write_cleaning_log(log, entry).ok());
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteCleaningLogLine);

}  // namespace

BENCHMARK_MAIN();
