// The whole conversion of the curator-like input through the command router,
// against its floor, at several sizes and thread counts.
//
//   bench_curator_conversion [--rows N]... [--threads T]... [--app-dir DIR]
//
// For each N (100000 and 1000000 by default) it writes the curator-like
// workbook (N data rows × 60 columns: Japanese names, prefectures, dates
// split into year, month and day, numbers as number cells, full-width text,
// "_x000D_" escapes, shared strings as a spreadsheet program saves them),
// takes its headers from get_excel_columns and the standard columns from
// load_velk_columns and maps them as the page does (23 columns by header),
// and then, for each thread count T (VELK_WORKER_THREADS; 1, 2, 4 and 8 by
// default), each in a child process of its own so that peak memory is per
// run:
//   - the whole conversion through the command router, as the page calls it:
//     red list 動物, no dataset, validation on;
//   - the floor: read the input, build its rows without cleaning, and write
//     the converted workbook of those cells through the writer the
//     conversion uses, nothing else.
// Once per size it also times inflating the sheet XML alone against
// get_excel_columns on the file.
//
// It prints every figure with the machine's core count and load average:
// seconds and peak resident memory of each run, the conversion's ratio to
// the floor, the time per row, and the time per row of the largest size
// over that of the smallest.
//
// Targets on 8 cores: 100,000 rows in at most 7 s and at most 2× the floor;
// 1,000,000 rows in at most 80 s and 3 GB, at most 1.3× the time per row of
// 100,000; get_excel_columns within 1.5× of inflating.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "main/commands/column_catalogue.hpp"
#include "main/commands/command_table.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/conversion/conversion_rows.hpp"
#include "main/conversion/converted_workbook.hpp"
#include "main/commands/input_readers.hpp"
#include "main/commands/page_records.hpp"
#include "main/rules_db_cache.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "platform/zip/zip_archive.hpp"
#include "synthetic_input.hpp"

namespace {

using velk::bench::BenchApp;
using velk::bench::Clock;
using velk::bench::all_locations_off;
using velk::bench::in_child;
using velk::bench::seconds_since;
namespace fs = std::filesystem;

/// Where a child's failure texts go once its console is silenced.
FILE* diagnostics = stderr;

/// A child's seconds, sent to the parent through a pipe.
class Stopwatch {
 public:
  Stopwatch() {
    if (pipe(fds_) != 0) std::perror("pipe");
  }
  ~Stopwatch() {
    close(fds_[0]);
    close(fds_[1]);
  }
  void send(double seconds) const {
    if (write(fds_[1], &seconds, sizeof seconds) != sizeof seconds) std::perror("write");
  }
  double receive() const {
    double seconds = -1;
    return read(fds_[0], &seconds, sizeof seconds) == sizeof seconds ? seconds : -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

struct Run {
  double seconds = -1;
  double peak_mb = 0;
  bool ok() const { return seconds >= 0; }
};

/// Runs `body` (answering seconds, negative on failure) in a child with
/// VELK_WORKER_THREADS at `threads` and its console silenced.
template <class Body>
Run in_child_on(unsigned threads, Body body) {
  Stopwatch watch;
  auto [status, peak] = in_child([&] {
    setenv("VELK_WORKER_THREADS", std::to_string(threads).c_str(), 1);
    std::fflush(stderr);
    diagnostics = fdopen(dup(STDERR_FILENO), "w");
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);  // the conversion's console lines
    dup2(null, STDERR_FILENO);
    ::close(null);
    const double s = body();
    watch.send(s);
    return s < 0 ? 1 : 0;
  });
  Run run;
  run.seconds = status == 0 ? watch.receive() : -1;
  run.peak_mb = peak;
  return run;
}

double load_average() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

nlohmann::json conversion_arguments(const fs::path& input, const fs::path& out_dir, const nlohmann::json& mapping) {
  return {{"selectedFile", input.string()}, {"selectedOutputDir", out_dir.string()},
          {"tableData", mapping},          {"datasetId", ""},
          {"displayDatasetId", ""},         {"redDataCheck", "動物"},
          {"locationItems", all_locations_off()}};
}

double whole_conversion(BenchApp& app, const fs::path& input, const fs::path& out_dir, const nlohmann::json& mapping) {
  const auto start = Clock::now();
  std::promise<velk::CommandAnswer> answer;
  auto future = answer.get_future();
  velk::command_router(app, "execute_conversion", conversion_arguments(input, out_dir, mapping),
                       [&answer](velk::CommandAnswer a) { answer.set_value(std::move(a)); });
  const velk::CommandAnswer result = future.get();
  const double s = seconds_since(start);
  if (!result.ok) return std::fprintf(diagnostics, "conversion: %s\n", result.text.c_str()), -1;
  return s;
}

/// Reads the input and writes the converted workbook of its cells, uncleaned
/// and unmarked, as the conversion's writing steps do.
double floor_run(const fs::path& input, const fs::path& out_dir, const nlohmann::json& mapping) {
  auto table = velk::read_table_data(mapping);
  if (!table) return std::fprintf(diagnostics, "mapping: %s\n", table.error().c_str()), -1;
  const auto start = Clock::now();
  auto range = velk::read_conversion_input(input.string());
  if (!range) return std::fprintf(diagnostics, "read: %s\n", range.error().c_str()), -1;
  auto columns = std::make_shared<velk::ColumnTable>();
  auto book = velk::ConvertedWorkbook::prepare(out_dir / "floor_output.xlsx");
  if (!book) return std::fprintf(diagnostics, "prepare: %s\n", book.error().c_str()), -1;
  auto header = (*book)->write_header(velk::converted_columns(*table, {}, *columns), *columns);
  if (!header) return std::fprintf(diagnostics, "header: %s\n", header.error().c_str()), -1;
  const auto headers = velk::read_input_headers(*range);
  auto rows = velk::build_rows(*range, headers, *table, true, out_dir / "floor_log.tsv", columns);
  *range = velk::CellRange();
  const velk::ValidationOutcome none;
  const std::size_t n = rows.size();
  auto written = (*book)->write_rows(0, n, rows, none, "", [](std::size_t) {});
  if (!written) return std::fprintf(diagnostics, "row: %s\n", written.error().c_str()), -1;
  if (auto saved = (*book)->save(n); !saved) return std::fprintf(diagnostics, "save: %s\n", saved.error().c_str()), -1;
  return seconds_since(start);
}

double inflate_sheet(const fs::path& input) {
  const auto start = Clock::now();
  auto zip = velk::ZipArchive::open_file(input);
  if (!zip) return -1;
  const auto index = zip->find("xl/worksheets/sheet1.xml");
  if (!index) return -1;
  auto reader = zip->open_entry(*index, velk::XlsxLimits().large_part());
  if (!reader) return -1;
  std::vector<char> buffer(std::size_t{1} << 18);
  for (;;) {
    auto got = reader->read(buffer.data(), buffer.size());
    if (!got) return -1;
    if (*got == 0) break;
  }
  return seconds_since(start);
}

struct SizeFigures {
  std::size_t rows = 0;
  std::map<unsigned, Run> whole;
  std::map<unsigned, Run> floor;
};

void print_run(const char* what, std::size_t rows, const Run& run) {
  if (!run.ok()) {
    std::printf("    %-18s FAILED\n", what);
    return;
  }
  std::printf("    %-18s %8.2f s  %7.2f us/row  peak RSS %6.0f MB\n", what, run.seconds,
              run.seconds * 1e6 / static_cast<double>(rows), run.peak_mb);
}

int measure_size(const fs::path& app_dir, const fs::path& work, std::size_t rows,
                 const std::vector<unsigned>& thread_counts, SizeFigures& figures) {
  figures.rows = rows;
  const fs::path input = work / ("curator_" + std::to_string(rows) + ".xlsx");
  const auto generated = Clock::now();
  auto [status, peak] = in_child([&] { return velk::bench::write_curator_workbook(input.string(), rows) ? 1 : 0; });
  if (status != 0) return std::fprintf(stderr, "cannot write the curator-like input\n"), 1;
  std::printf("\n%zu rows x %zu columns: %.1f MB, written in %.1f s\n", rows, velk::bench::curator_columns().size(),
              static_cast<double>(fs::file_size(input)) / 1e6, seconds_since(generated));

  // The mapping, as the page makes it from the headers and the catalogue.
  BenchApp app(app_dir, work);
  auto headers = velk::get_excel_columns(app, input.string());
  if (!headers) return std::fprintf(stderr, "headers: %s\n", headers.error().c_str()), 1;
  auto catalogue = velk::load_velk_columns(app);
  if (!catalogue) return std::fprintf(stderr, "catalogue: %s\n", catalogue.error().c_str()), 1;
  const nlohmann::json mapping = velk::bench::page_table_data(nlohmann::json::parse(*catalogue), *headers);
  std::size_t mapped = 0;
  for (const auto& row : mapping) mapped += row["excelColumn"] != "";
  std::printf("  mapping: %zu standard columns, %zu fed by header; red list 動物, no dataset\n", mapping.size(),
              mapped);

  const Run inflate = in_child_on(1, [&] { return inflate_sheet(input); });
  const Run columns = in_child_on(1, [&] {
    BenchApp child_app(app_dir, work);
    const auto start = Clock::now();
    return velk::get_excel_columns(child_app, input.string()) ? seconds_since(start) : -1.0;
  });
  print_run("inflate sheet XML", rows, inflate);
  print_run("get_excel_columns", rows, columns);
  if (inflate.ok() && columns.ok())
    std::printf("    get_excel_columns / inflate: %.2fx (target at most 1.5x)\n", columns.seconds / inflate.seconds);

  int failures = 0;
  for (const unsigned threads : thread_counts) {
    std::printf("  %u thread%s (load average %.1f):\n", threads, threads == 1 ? "" : "s", load_average());
    const Run floor = in_child_on(threads, [&] { return floor_run(input, work, mapping); });
    print_run("floor", rows, floor);
    const Run whole = in_child_on(threads, [&] {
      BenchApp child_app(app_dir, work);
      return whole_conversion(child_app, input, work, mapping);
    });
    print_run("whole conversion", rows, whole);
    if (floor.ok() && whole.ok()) std::printf("    conversion / floor: %.2fx\n", whole.seconds / floor.seconds);
    figures.whole[threads] = whole;
    figures.floor[threads] = floor;
    failures += !floor.ok() || !whole.ok();
  }
  fs::remove(input);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  std::vector<unsigned> thread_counts;
  fs::path app_dir = velk::bench::default_app_dir();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      sizes.push_back(std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--threads" && i + 1 < argc) {
      thread_counts.push_back(static_cast<unsigned>(std::max(1, std::atoi(argv[++i]))));
    } else if (arg == "--app-dir" && i + 1 < argc) {
      app_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rows N]... [--threads T]... [--app-dir DIR]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  if (thread_counts.empty()) thread_counts = {1, 2, 4, 8};
  std::printf("machine: %u cores (hardware threads), load average %.1f\n", std::thread::hardware_concurrency(),
              load_average());

  const fs::path work = velk::bench::make_work_folder("curator");
  BenchApp app(app_dir, work);
  if (auto prepared = velk::prepare_initial_db(app); !prepared)
    return std::fprintf(stderr, "rules database (is --app-dir the build folder?): %s\n", prepared.error().c_str()), 1;

  int failures = 0;
  std::vector<SizeFigures> all;
  for (const std::size_t rows : sizes) {
    all.emplace_back();
    failures += measure_size(app_dir, work, rows, thread_counts, all.back());
  }
  if (all.size() >= 2) {
    const SizeFigures& small = all.front();
    const SizeFigures& large = all.back();
    std::printf("\ntime per row at %zu rows over that at %zu rows (target at most 1.3x):\n", large.rows, small.rows);
    for (const unsigned threads : thread_counts) {
      const Run& a = small.whole.at(threads);
      const Run& b = large.whole.at(threads);
      if (!a.ok() || !b.ok()) continue;
      const double ratio = (b.seconds / static_cast<double>(large.rows)) / (a.seconds / static_cast<double>(small.rows));
      std::printf("  %u thread%s: %.2fx\n", threads, threads == 1 ? "" : "s", ratio);
    }
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
