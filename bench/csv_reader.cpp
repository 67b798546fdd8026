// read_csv_to_range on a 100,000-record x 60-field CSV file (about 110 MB),
// in UTF-8 and in Shift_JIS (the fallback after a failed UTF-8 check).
// Reports MB/s of file bytes read, decoded and parsed (target: 100 MB/s).
//
//   build/bench/bench_csv_reader
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "platform/input/input_readers.hpp"
#include "testdata_gen/specimen_input.hpp"

namespace {

constexpr long kRows = 100000;
constexpr int kCols = 60;

// One field as CSV: places quoted (some with a comma), now and then a
// doubled quote.
void append_field(std::string& out, long row, int col, bool shift_jis) {
  if (velk::testdata::grid::cell_type(col) == velk::testdata::grid::CellType::Number) {
    out += std::to_string(velk::testdata::grid::cell_number(row, col));
    return;
  }
  std::string value = velk::testdata::grid::cell_value(row, col);
  if (shift_jis && col % 6 >= 2 && col % 6 <= 3) {
    // Shift_JIS text of known bytes: 標本 採集 and half-width katakana.
    value = std::string("\x95\x57\x96\x7B\x8D\xCC\x8F\x57\xB6\xDE\xB2", 11) + std::to_string(row % 97);
  }
  if (col % 6 == 3) {
    out += '"';
    out += value;
    if (row % 10 == 0) out += ", \"\"detail\"\"";
    out += '"';
  } else {
    out += value;
  }
}

std::string make_csv(bool shift_jis) {
  std::string out;
  for (int c = 0; c < kCols; ++c) out += (c ? ",col" : "col") + std::to_string(c);
  out += "\r\n";
  for (long r = 1; r <= kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (c) out += ',';
      append_field(out, r, c, shift_jis);
    }
    out += "\r\n";
  }
  return out;
}

void read_csv(benchmark::State& state, std::string path) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  std::size_t cells = 0;
  for (auto _ : state) {
    auto range = velk::read_csv_to_range(path);
    if (!range) {
      state.SkipWithError(range.error().c_str());
      break;
    }
    cells = range->height() * range->width();
  }
  state.SetBytesProcessed(bytes * static_cast<std::int64_t>(state.iterations()));
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["peak_RSS_MiB"] = velk::bench::status_kib("VmHWM") / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / ("velk-bench-csv-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string utf8 = (dir / "specimens_utf8.csv").string();
  const std::string sjis = (dir / "specimens_sjis.csv").string();
  std::ofstream(utf8, std::ios::binary) << make_csv(false);
  std::ofstream(sjis, std::ios::binary) << make_csv(true);
  benchmark::RegisterBenchmark("read_csv_to_range/utf8", read_csv, utf8)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("read_csv_to_range/shift_jis", read_csv, sjis)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
