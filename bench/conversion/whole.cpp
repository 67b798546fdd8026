// --whole: the whole conversion through the command router against its
// floor, at each thread count; and the time per row across sizes.
//
// The floor is what no conversion of the input can go below: reading the
// input, building its rows without cleaning, and writing those cells,
// unmarked, through the writer the conversion uses. The conversion's ratio
// to it is what cleaning, validation, the red-list check and the error
// summary cost on top.
//
// Targets on 8 cores: 100,000 curator-like rows in at most 7 s and at most
// 2x the floor; 1,000,000 rows in at most 80 s and 3 GB, at most 1.3x the
// time per row of 100,000.
#include <cstdio>

#include "conversion_bench.hpp"
#include "common/worker_threads.hpp"
#include "main/commands/page_records.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/conversion/conversion_rows.hpp"
#include "main/conversion/converted_workbook.hpp"

namespace velk::bench {
namespace {

double whole_conversion(const Options& options, const Work& work, const Input& input, const fs::path& out_dir,
                        bool validation) {
  BenchApp app(work.app_dir, work.root);
  const auto args = conversion_arguments(options, input, out_dir, validation);
  const auto start = Clock::now();
  const CommandOutcome result = convert_through_router(app, args, validation);
  const double s = seconds_since(start);
  if (!result.ok) return std::fprintf(diagnostics, "conversion: %s\n", result.text.c_str()), -1;
  return s;
}

double floor_run(const Input& input, const fs::path& out_dir) {
  auto table = read_mapping_rows(input.mapping);
  if (!table) return std::fprintf(diagnostics, "mapping: %s\n", table.error().c_str()), -1;
  const auto start = Clock::now();
  auto range = read_conversion_input(input.path.string(), worker_threads_from_environment());
  if (!range) return std::fprintf(diagnostics, "read: %s\n", range.error().c_str()), -1;
  auto columns = std::make_shared<ColumnTable>();
  auto book = ConvertedWorkbook::prepare(out_dir / "floor_output.xlsx", worker_threads_from_environment());
  if (!book) return std::fprintf(diagnostics, "prepare: %s\n", book.error().c_str()), -1;
  auto header = (*book)->write_header(converted_columns(*table, {}, *columns), *columns);
  if (!header) return std::fprintf(diagnostics, "header: %s\n", header.error().c_str()), -1;
  const auto headers = read_input_headers(*range);
  auto log = CleaningLog::create(out_dir / "floor_log.tsv");
  if (!log) return std::fprintf(diagnostics, "log: %s\n", log.error().c_str()), -1;
  auto rows = build_rows(*range, headers, *table, true, *log, columns, worker_threads_from_environment());
  *range = CellRange();
  const ValidationOutcome none;
  const std::size_t n = rows.size();
  auto written = (*book)->write_rows(0, n, rows, none, "", [](std::size_t) {});
  if (!written) return std::fprintf(diagnostics, "row: %s\n", written.error().c_str()), -1;
  if (auto saved = (*book)->save(n); !saved) return std::fprintf(diagnostics, "save: %s\n", saved.error().c_str()), -1;
  return seconds_since(start);
}

std::string threads_label(unsigned threads) {
  const unsigned n = effective_threads(threads);
  return std::to_string(n) + (n == 1 ? " thread" : " threads");
}

}  // namespace

int measure_whole(const Options& options, const Work& work, const Input& input, WholeFigures& figures) {
  figures.rows = input.rows;
  const std::string stem = input.path.stem().string();
  int failures = 0;
  for (const unsigned threads : options.threads_or({1, 2, 4, 8})) {
    std::printf("  whole conversion, %s  [%s]\n", threads_label(threads).c_str(), machine_note().c_str());
    const std::string tag = stem + "_" + std::to_string(effective_threads(threads)) + "t";
    const fs::path floor_dir = work.run_folder("floor_" + tag);
    const Run floor = run_quietly(threads, [&] { return floor_run(input, floor_dir); });
    work.done_with(floor_dir);
    print_run("floor", input.rows, floor);
    failures += !floor.ok();
    for (const bool validation : options.validation) {
      const fs::path out_dir = work.run_folder("whole_" + tag + (validation ? "" : "_novalidation"));
      const Run whole =
          run_quietly(threads, [&] { return whole_conversion(options, work, input, out_dir, validation); });
      work.done_with(out_dir);
      print_run(validation ? "whole conversion" : "whole, no validation", input.rows, whole);
      if (floor.ok() && whole.ok())
        std::printf("    conversion / floor: %.2fx  [%s]\n", whole.seconds / floor.seconds, machine_note().c_str());
      figures.whole[{threads, validation}] = whole;
      failures += !whole.ok();
    }
  }
  return failures;
}

void print_scaling(const std::vector<WholeFigures>& sizes) {
  const WholeFigures& small = sizes.front();
  const WholeFigures& large = sizes.back();
  if (small.rows == 0 || large.rows == 0) return;
  std::printf("\ntime per row at %zu rows over that at %zu rows (target at most 1.3x):\n", large.rows, small.rows);
  for (const auto& [key, a] : small.whole) {
    const auto found = large.whole.find(key);
    if (found == large.whole.end() || !a.ok() || !found->second.ok()) continue;
    const Run& b = found->second;
    const double ratio =
        (b.seconds / static_cast<double>(large.rows)) / (a.seconds / static_cast<double>(small.rows));
    std::printf("  %s, %s: %.2fx  [%s]\n", threads_label(key.first).c_str(), validation_label(key.second), ratio,
                machine_note().c_str());
  }
}

}  // namespace velk::bench
