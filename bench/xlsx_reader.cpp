// The first sheet of a 100,000-row x 60-column workbook into a CellRange,
// once with shared strings and once with inline strings. Reports cells per
// second, the peak resident memory during the read and its ratio to the
// decoded cell text (target: under 3 s, under 2.5x).
//
//   build/bench/bench_xlsx_reader
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "platform/grid/cell_text.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "testdata_gen/specimen_input.hpp"

namespace {

// The generator adds a header row above these data rows, so each file holds kRows + 1 rows of
// kCols cells.
constexpr long kRows = 100000;
constexpr int kCols = 60;

// Writes the workbook in a child process, so the writer's memory never
// counts in the reader's figures.
bool generate(const std::string& path, bool inline_strings) {
  // The child writes the workbook and leaves by _exit; the parent only waits for it and judges its
  // exit status.
  const pid_t child = fork();
  if (child == 0) {
    lxw_workbook_options options = {};
    options.constant_memory = inline_strings ? LXW_TRUE : LXW_FALSE;  // constant memory writes inline strings
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    // Row 0 holds the header labels, so data rows start at 1 and r is both the sheet row and the
    // generator's row argument.
    for (int c = 0; c < kCols; ++c) worksheet_write_string(ws, 0, c, ("列" + std::to_string(c + 1)).c_str(), nullptr);
    for (long r = 1; r <= kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        if (velk::testdata::grid::cell_type(c) == velk::testdata::grid::CellType::Number)
          worksheet_write_number(ws, r, c, velk::testdata::grid::cell_number(r, c), nullptr);
        else
          worksheet_write_string(ws, r, c, velk::testdata::grid::cell_value(r, c).c_str(), nullptr);
      }
    }
    // _exit skips the atexit handlers and static destructors the child inherited; the status is 0
    // only when workbook_close reports no error.
    _exit(workbook_close(wb) == LXW_NO_ERROR ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal or exiting nonzero counts as a failed generation.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void read_first_sheet(benchmark::State& state, std::string path) {
  double cells = 0, text_bytes = 0, peak_mib = 0, base_mib = 0;
  for (auto _ : state) {
    // The peak reset and the starting VmRSS reading happen outside the timed region.
    state.PauseTiming();
    velk::bench::reset_peak_rss();
    base_mib = velk::bench::status_kib("VmRSS") / 1024.0;
    state.ResumeTiming();
    auto workbook = velk::XlsxWorkbook::open(path);
    if (!workbook) {
      state.SkipWithError(workbook.error().c_str());
      // After SkipWithError the loop must be left, or the failed read would still feed the
      // counters below.
      break;
    }
    auto range = workbook->read_sheet(std::size_t{0});
    if (!range) {
      state.SkipWithError(range.error().c_str());
      break;
    }
    // The walk that sums decoded text is paused so only opening and reading the sheet are timed.
    state.PauseTiming();
    // VmHWM is read while the range is still alive, so the peak includes the decoded cells.
    peak_mib = velk::bench::status_kib("VmHWM") / 1024.0;
    // The header row is part of the range, so a full read gives 100001 × 60 = 6000060 cells.
    cells = static_cast<double>(range->height() * range->width());
    text_bytes = 0;
    for (std::size_t r = 0; r < range->height(); ++r)
      for (std::size_t c = 0; c < range->width(); ++c) text_bytes += static_cast<double>(velk::cell_text(range->get(r, c)).size());
    state.ResumeTiming();
  }
  const double text_mib = text_bytes / (1 << 20);
  // kIsRate divides by the measured time; with one iteration, 6000060 cells read in 2 s give about
  // 3000030 cells/s.
  state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsRate);
  state.counters["cells"] = cells;
  state.counters["text_MiB"] = text_mib;
  state.counters["peak_RSS_MiB"] = peak_mib;
  // For example, a 300 MiB peak, a 20 MiB start and 120 MiB of text give 2.5 here and about 2.33
  // on the next line.
  state.counters["peak/text"] = peak_mib / text_mib;
  state.counters["(peak-start)/text"] = (peak_mib - base_mib) / text_mib;
}

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps the folders of simultaneous runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("velk-bench-xlsx-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string shared = (dir / "shared_strings.xlsx").string();
  const std::string inline_ = (dir / "inline_strings.xlsx").string();
  if (!generate(shared, false) || !generate(inline_, true)) return 1;
  // Each repetition is one fresh read of the file, measured in wall-clock time.
  benchmark::RegisterBenchmark("first_sheet/shared_strings/100000x60", read_first_sheet, shared)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("first_sheet/inline_strings/100000x60", read_first_sheet, inline_)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  // Benchmark flags are parsed after registration, so filters can select among the two registered
  // reads.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
