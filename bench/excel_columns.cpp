// get_excel_columns on the curator-like input, against inflating the sheet
// alone.
//
//   bench_excel_columns [--rows N]... [--repeats M]... [--repeat K] [--input FILE.xlsx] [--columns-only]
//
// For each N (100000 and 1000000 by default) it writes the curator-like
// workbook (N data rows × 60 columns, shared strings, as a spreadsheet
// program saves it), and for each M two hostile workbooks whose header row
// gives the cell A1 M times, once as an inline string and once as a shared
// string, with one short data row after it: files of a few hundred KB, as
// repetition deflates well. By default M is 3,000,000 for the inline form
// and 2,000,000 for the shared one, whose shorter cells deflate so well
// that past 64 MB of XML (about 2,300,000 cells) the reader refuses the
// sheet as a zip bomb. Without --rows only the hostile workbooks are
// written, without --repeats only the curator-like ones, with neither
// both. For each it then measures, each in
// a child process of its own so that peak memory is per run, K times (3 by
// default):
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
// 1,000,000 rows; on the hostile workbooks no slower than the whole read
// and in memory that does not grow with M.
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
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "platform/xlsx/writer/zip_writer.hpp"
#include "platform/zip/zip_archive.hpp"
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

/// A workbook whose header row gives A1 `repeats` times (`cell`), then one
/// data row; `shared_strings` is the table's XML, or empty for none.
bool write_repeated_header(const fs::path& path, std::size_t repeats, std::string_view cell,
                           std::string_view shared_strings) {
  std::string sheet =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)";
  sheet.reserve(sheet.size() + repeats * cell.size() + 200);
  for (std::size_t i = 0; i < repeats; ++i) sheet += cell;
  sheet += R"(</row><row r="2"><c r="A2"><v>1</v></c></row></sheetData></worksheet>)";
  auto zip = velk::ZipWriter::create(path);
  if (!zip) return std::fprintf(stderr, "create: %s\n", zip.error().c_str()), false;
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
  if (!shared_strings.empty())
    rels +=
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
  rels += "</Relationships>";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", rels},
      {kSheetPart, std::move(sheet)},
  };
  if (!shared_strings.empty()) parts.emplace_back("xl/sharedStrings.xml", std::string(shared_strings));
  for (const auto& [name, bytes] : parts)
    if (auto added = zip->add(name, bytes); !added) return std::fprintf(stderr, "add: %s\n", added.error().c_str()), false;
  if (auto closed = zip->close(); !closed) return std::fprintf(stderr, "close: %s\n", closed.error().c_str()), false;
  return true;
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
  std::printf("%s: %.2f MB file, sheet XML %.1f MB\n", input.filename().c_str(),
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
  std::vector<std::size_t> repeats;
  int repeat = 3;
  fs::path given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      sizes.push_back(std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--repeats" && i + 1 < argc) {
      repeats.push_back(std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--columns-only") {
      columns_only = true;
    } else if (arg == "--input" && i + 1 < argc) {
      given = argv[++i];
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--rows N]... [--repeats M]... [--repeat K] [--input FILE.xlsx] [--columns-only]\n",
                   argv[0]);
      return 2;
    }
  }
  // 0 stands for each hostile form's own default count.
  if (sizes.empty() && repeats.empty()) {
    sizes = {100000, 1000000};
    repeats = {0};
  }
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
    const struct {
      const char* name;
      std::string_view cell;
      std::string_view shared_strings;
      std::size_t default_times;
    } hostile[] = {
        {"inline", R"(<c r="A1" t="inlineStr"><is><t>x</t></is></c>)", {}, 3000000},
        {"shared", R"(<c r="A1" t="s"><v>0</v></c>)",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1"><si><t>x</t></si></sst>)",
         2000000},
    };
    for (const std::size_t given_times : repeats) {
      for (const auto& form : hostile) {
        const std::size_t times = given_times == 0 ? form.default_times : given_times;
        const fs::path input = work / ("header_a1_" + std::string(form.name) + "_" + std::to_string(times) + ".xlsx");
        auto [status, peak] = in_child(
            [&] { return write_repeated_header(input, times, form.cell, form.shared_strings) ? 0 : 1; });
        if (status != 0) return std::fprintf(stderr, "cannot write the repeated-header input\n"), 1;
        std::printf("header row giving A1 %zu times (%s)\n", times, form.name);
        failures += run(input, repeat);
        fs::remove(input);
      }
    }
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
