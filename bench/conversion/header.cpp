// --header and --hostile-header: get_excel_columns, which the page calls
// right after a file was chosen, against inflating the first sheet's XML
// and nothing else (the floor: every reader of the sheet must inflate it),
// and against reading the whole sheet into a cell range (what the
// conversion does). Each is measured --repeat times, each time in a child
// process, for the best and the median time and the peak memory.
//
// The hostile workbooks' header row gives the cell A1 millions of times,
// once as an inline string and once as a shared string, with one short data
// row after it: files of a few hundred KB, as repetition deflates well. By
// default A1 comes 3,000,000 times inline and 2,000,000 times shared, whose
// shorter cells deflate so well that past 64 MB of XML (about 2,300,000
// cells) the reader refuses the sheet as a zip bomb.
//
// Targets: get_excel_columns within 1.5x of inflating, and under 100 MB at
// 1,000,000 rows; on the hostile workbooks no slower than the whole read
// and in memory that does not grow with the repetitions.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion_bench.hpp"
#include "main/commands/excel_columns.hpp"
#include "platform/input/input_readers.hpp"
#include "platform/xlsx/reader/xlsx_reader.hpp"
#include "platform/zip/zip_archive.hpp"
#include "platform/xlsx/writer/zip_writer.hpp"

namespace velk::bench {
namespace {

constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";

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

/// Runs `body` `repeat` times, each in a child process.
Runs measure(int repeat, const std::function<double()>& body) {
  Runs runs;
  for (int i = 0; i < repeat; ++i) {
    const Run run = run_quietly(0, body);
    if (!run.ok()) {
      runs.ok = false;
      return runs;
    }
    runs.seconds.push_back(run.seconds);
    runs.peak_mb = std::max(runs.peak_mb, run.peak_mb);
  }
  return runs;
}

double inflate_sheet(const fs::path& input, std::uint64_t& bytes) {
  const auto start = Clock::now();
  auto zip = ZipArchive::open_file(input);
  if (!zip) return std::fprintf(diagnostics, "open: %s\n", zip.error().c_str()), -1;
  const auto index = zip->find(kSheetPart);
  if (!index) return std::fprintf(diagnostics, "no %s\n", kSheetPart), -1;
  auto reader = zip->open_entry(*index, XlsxLimits().large_part());
  if (!reader) return std::fprintf(diagnostics, "entry: %s\n", reader.error().c_str()), -1;
  std::vector<char> buffer(std::size_t{1} << 18);
  bytes = 0;
  for (;;) {
    auto got = reader->read(buffer.data(), buffer.size());
    if (!got) return std::fprintf(diagnostics, "inflate: %s\n", got.error().c_str()), -1;
    if (*got == 0) break;
    bytes += *got;
  }
  return seconds_since(start);
}

double excel_columns(const fs::path& app_dir, const fs::path& input) {
  BenchApp app(app_dir, fs::temp_directory_path());
  const auto start = Clock::now();
  auto headers = get_excel_columns(app, input.string());
  const double s = seconds_since(start);
  if (!headers) return std::fprintf(diagnostics, "get_excel_columns: %s\n", headers.error().c_str()), -1;
  return s;
}

double whole_sheet(const fs::path& input) {
  const auto start = Clock::now();
  auto workbook = XlsxWorkbook::open(input);
  if (!workbook) return std::fprintf(diagnostics, "open: %s\n", workbook.error().c_str()), -1;
  auto range = workbook->read_sheet(std::size_t{0});
  if (!range) return std::fprintf(diagnostics, "read: %s\n", range.error().c_str()), -1;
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
  auto zip = ZipWriter::create(path);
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

void print_runs(const char* what, const Runs& runs) {
  if (!runs.ok) {
    std::printf("    %-24s FAILED  [%s]\n", what, machine_note().c_str());
    return;
  }
  std::printf("    %-24s best %7.3f s, median %7.3f s, peak RSS %6.0f MB  [%s]\n", what, runs.best(), runs.median(),
              runs.peak_mb, machine_note().c_str());
}

}  // namespace

int measure_header(const Options& options, const fs::path& input) {
  if (is_csv_path(input.string())) {
    std::printf("  header read: not measured, %s has no sheet to inflate\n", input.filename().c_str());
    return 0;
  }
  std::uint64_t xml_bytes = 0;
  inflate_sheet(input, xml_bytes);
  std::printf("  header read, %d run%s each: %.2f MB file, sheet XML %.1f MB  [%s]\n", options.repeat,
              options.repeat == 1 ? "" : "s", static_cast<double>(fs::file_size(input)) / 1e6,
              static_cast<double>(xml_bytes) / 1e6, machine_note().c_str());

  const Runs inflate = measure(options.repeat, [&] {
    std::uint64_t bytes = 0;
    return inflate_sheet(input, bytes);
  });
  const Runs columns = measure(options.repeat, [&] { return excel_columns(options.app_dir, input); });
  const Runs whole = options.columns_only ? Runs{} : measure(options.repeat, [&] { return whole_sheet(input); });
  print_runs("inflate sheet XML only", inflate);
  print_runs("get_excel_columns", columns);
  if (!options.columns_only) print_runs("whole sheet read", whole);
  if (inflate.ok && columns.ok)
    std::printf("    get_excel_columns / inflate: best %.2fx, median %.2fx (target at most 1.5x)  [%s]\n",
                columns.best() / inflate.best(), columns.median() / inflate.median(), machine_note().c_str());
  return inflate.ok && columns.ok && whole.ok ? 0 : 1;
}

int measure_hostile_header(const Options& options, const Work& work) {
  const struct {
    const char* name;
    std::string_view cell;
    std::string_view shared_strings;
    std::size_t default_times;
  } forms[] = {
      {"inline", R"(<c r="A1" t="inlineStr"><is><t>x</t></is></c>)", {}, 3000000},
      {"shared", R"(<c r="A1" t="s"><v>0</v></c>)",
       R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1"><si><t>x</t></si></sst>)",
       2000000},
  };
  // 0 stands for each form's own default count.
  const std::vector<std::size_t> counts =
      options.header_cells.empty() ? std::vector<std::size_t>{0} : options.header_cells;
  int failures = 0;
  for (const std::size_t given : counts) {
    for (const auto& form : forms) {
      const std::size_t times = given == 0 ? form.default_times : given;
      const fs::path input =
          work.root / ("header_a1_" + std::string(form.name) + "_" + std::to_string(times) + ".xlsx");
      auto [status, peak] =
          in_child([&] { return write_repeated_header(input, times, form.cell, form.shared_strings) ? 0 : 1; });
      if (status != 0) return std::fprintf(stderr, "cannot write the repeated-header input\n"), failures + 1;
      std::printf("\nheader row giving A1 %zu times (%s strings)\n", times, form.name);
      failures += measure_header(options, input);
      if (!work.keep) fs::remove(input);
    }
  }
  return failures;
}

}  // namespace velk::bench
