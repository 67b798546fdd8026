// get_excel_columns on the curator-like input, against inflating the sheet
// alone.
//
//   bench_excel_columns [--rows N]... [--repeat K] [--input FILE.xlsx] [--columns-only]
//
// For each N (100000 and 1000000 by default) it writes the curator-like
// workbook (N data rows × 60 columns, shared strings, as a spreadsheet
// program saves it) and then measures, each in a child process of its own
// so that peak memory is per run, K times (3 by default):
//   - inflating the first sheet's XML and nothing else (the floor: every
//     reader of the sheet must inflate it),
//   - get_excel_columns on the file, as the page calls it right after the
//     file was chosen,
//   - reading the whole first sheet into a cell range (what the conversion
//     does, and what get_excel_columns did before it streamed).
// With --input it measures FILE.xlsx instead of writing inputs; with
// --columns-only it leaves the whole read out (for profiling).
// It prints the best and the median time of each, the ratio of
// get_excel_columns to inflating, the peak resident memory of each, and the
// machine's core count and load.
//
// Targets: get_excel_columns within 1.5× of inflating, and under 100 MB at
// 1,000,000 rows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "main/commands/input_readers.hpp"
#include "platform/xlsx/xlsx_reader.hpp"
#include "platform/xlsx/zip_archive.hpp"
#include "synthetic_input.hpp"

namespace {

using velk::bench::BenchApp;
using velk::bench::Clock;
using velk::bench::in_child;
using velk::bench::seconds_since;
namespace fs = std::filesystem;

constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";

/// Where a child reports its time: one double through a pipe.
struct Timing {
  int fds[2] = {-1, -1};
  Timing() {
    if (pipe(fds) != 0) std::perror("pipe");
  }
  ~Timing() {
    close(fds[0]);
    close(fds[1]);
  }
  void send(double seconds) const {
    if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds) std::perror("write");
  }
  double receive() const {
    double seconds = -1;
    if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) return -1;
    return seconds;
  }
};

struct Runs {
  std::vector<double> seconds;
  double peak_mb = 0;
  bool ok = true;
  double best() const { return seconds.empty() ? -1 : *std::min_element(seconds.begin(), seconds.end()); }
  double median() const {
    if (seconds.empty()) return -1;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

/// Runs `body` (answering seconds, or a negative value on failure) `repeat`
/// times, each in a child process.
template <class Body>
Runs measure(int repeat, Body body) {
  Runs runs;
  for (int i = 0; i < repeat; ++i) {
    Timing timing;
    auto [status, peak] = in_child([&] {
      const double s = body();
      timing.send(s);
      return s < 0 ? 1 : 0;
    });
    const double s = timing.receive();
    if (status != 0 || s < 0) {
      runs.ok = false;
      return runs;
    }
    runs.seconds.push_back(s);
    runs.peak_mb = std::max(runs.peak_mb, peak);
  }
  return runs;
}

double inflate_sheet(const fs::path& input, std::uint64_t& bytes) {
  const auto start = Clock::now();
  auto zip = velk::ZipArchive::open_file(input);
  if (!zip) return std::fprintf(stderr, "open: %s\n", zip.error().c_str()), -1;
  const auto index = zip->find(kSheetPart);
  if (!index) return std::fprintf(stderr, "no %s\n", kSheetPart), -1;
  auto reader = zip->open_entry(*index, velk::XlsxLimits().large_part());
  if (!reader) return std::fprintf(stderr, "entry: %s\n", reader.error().c_str()), -1;
  std::vector<char> buffer(std::size_t{1} << 18);
  bytes = 0;
  for (;;) {
    auto got = reader->read(buffer.data(), buffer.size());
    if (!got) return std::fprintf(stderr, "inflate: %s\n", got.error().c_str()), -1;
    if (*got == 0) break;
    bytes += *got;
  }
  return seconds_since(start);
}

double excel_columns(const fs::path& input, std::size_t& count) {
  BenchApp app(velk::bench::default_app_dir(), fs::temp_directory_path());
  const auto start = Clock::now();
  auto headers = velk::get_excel_columns(app, input.string());
  const double s = seconds_since(start);
  if (!headers) return std::fprintf(stderr, "get_excel_columns: %s\n", headers.error().c_str()), -1;
  count = headers->size();
  return s;
}

double whole_sheet(const fs::path& input) {
  const auto start = Clock::now();
  auto workbook = velk::XlsxWorkbook::open(input);
  if (!workbook) return std::fprintf(stderr, "open: %s\n", workbook.error().c_str()), -1;
  auto range = workbook->read_sheet(std::size_t{0});
  if (!range) return std::fprintf(stderr, "read: %s\n", range.error().c_str()), -1;
  return seconds_since(start);
}

double load_average() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

void report(const char* what, const Runs& runs) {
  if (!runs.ok) {
    std::printf("  %-22s FAILED\n", what);
    return;
  }
  std::printf("  %-22s best %7.3f s, median %7.3f s, peak RSS %6.0f MB\n", what, runs.best(), runs.median(),
              runs.peak_mb);
}

/// Set by --columns-only: the whole read is left out (for profiling).
bool columns_only = false;

int run(const fs::path& input, int repeat) {
  std::uint64_t xml_bytes = 0;
  inflate_sheet(input, xml_bytes);
  std::printf("%s: %.1f MB file, sheet XML %.1f MB\n", input.filename().c_str(),
              static_cast<double>(fs::file_size(input)) / 1e6, static_cast<double>(xml_bytes) / 1e6);

  const Runs inflate = measure(repeat, [&] {
    std::uint64_t bytes = 0;
    return inflate_sheet(input, bytes);
  });
  std::size_t count = 0;
  const Runs columns = measure(repeat, [&] { return excel_columns(input, count); });
  const Runs whole = columns_only ? Runs{} : measure(repeat, [&] { return whole_sheet(input); });
  report("inflate sheet XML only", inflate);
  report("get_excel_columns", columns);
  if (!columns_only) report("whole sheet read", whole);
  if (inflate.ok && columns.ok)
    std::printf("  get_excel_columns / inflate: best %.2fx, median %.2fx (target at most 1.5x); load average %.1f\n",
                columns.best() / inflate.best(), columns.median() / inflate.median(), load_average());
  return inflate.ok && columns.ok && whole.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  int repeat = 3;
  fs::path given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      sizes.push_back(std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--columns-only") {
      columns_only = true;
    } else if (arg == "--input" && i + 1 < argc) {
      given = argv[++i];
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--rows N]... [--repeat K] [--input FILE.xlsx] [--columns-only]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  std::printf("machine: %u cores (hardware threads); load average %.1f\n", std::thread::hardware_concurrency(),
              load_average());
  const fs::path work = velk::bench::make_work_folder("columns");
  int failures = 0;
  if (!given.empty()) {
    failures += run(given, repeat);
  } else {
    for (const std::size_t rows : sizes) {
      const fs::path input = work / ("curator_" + std::to_string(rows) + ".xlsx");
      const auto start = Clock::now();
      auto [status, peak] =
          in_child([&] { return velk::bench::write_curator_workbook(input.string(), rows) ? 1 : 0; });
      if (status != 0) return std::fprintf(stderr, "cannot write the curator-like input\n"), 1;
      std::printf("%zu rows x 60 columns written in %.1f s\n", rows, seconds_since(start));
      failures += run(input, repeat);
      fs::remove(input);
    }
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
