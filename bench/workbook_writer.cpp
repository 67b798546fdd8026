// The converted workbook's writer alone, on curator-shaped cells.
//
//   bench_workbook_writer [--rows N] [--repeat K]
//
// Builds N data rows (100000 by default) × 60 columns from the synthetic
// specimen generator (Japanese names, numbers as numbers, full-width text,
// `_x000D_` escapes, gaps), as the conversion leaves them: about one cell in
// twenty cleaned, two coloured cells and a message on every fifth row, every
// fiftieth row red-listed with its prefecture columns masked, dataset "42".
// Then writes the converted workbook K times (1 by default) and prints, per
// run, the time of writing the rows (with a progress callback per row, as the
// conversion sends its events) and of saving, the output size and the
// thread count (VELK_WORKER_THREADS, default: every core).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "common/worker_threads.hpp"
#include "main/conversion/converted_workbook.hpp"
#include "testdata_gen/specimen_input.hpp"

namespace {

namespace fs = std::filesystem;
using velk::bench::Clock;
using velk::bench::seconds_since;

struct Input {
  std::vector<velk::MappingRow> table;
  velk::LocationItems locations;
  velk::ConversionRows rows;
  velk::ValidationOutcome validation;
};

Input curator_shaped(std::size_t n) {
  Input in;
  const auto& columns = velk::testdata::synthetic_columns();
  auto table = velk::read_mapping_rows(velk::testdata::synthetic_table_data());
  in.table = std::move(*table);
  in.locations.prefecture = true;
  velk::testdata::SyntheticRows generator;
  auto& table_columns = *in.rows.columns;
  std::vector<velk::ColumnIndex> index;
  for (const auto& column : columns) index.push_back(table_columns.intern(column.name));
  const velk::ColumnIndex red_species = table_columns.intern("レッドデータ確認種");
  in.rows.working.reserve(n);
  in.rows.validated.reserve(n);
  for (std::size_t r = 0; r < n; ++r) {
    velk::DataRow row(in.rows.columns);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto cell = generator.cell(r, columns[c]);
      if (cell.kind == velk::testdata::SyntheticCell::kText) row.set(index[c], cell.text);
      if (cell.kind == velk::testdata::SyntheticCell::kNumber) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", cell.number);
        row.set(index[c], text);
      }
    }
    in.rows.validated.push_back(row);
    if (r % 50 == 7) row.set(red_species, "ヤマネ／ヤマネ／Glirulus japonicus");
    in.rows.working.push_back(std::move(row));
    in.rows.input_collection_codes.emplace_back();
  }
  in.rows.cleaned = velk::CellSet(n, table_columns.size());
  in.validation.row_messages.resize(n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = r % 20; c < columns.size(); c += 20) in.rows.cleaned.insert(r, index[c]);
    if (r % 5 == 0) {
      in.validation.cell_colours.set(r, index[(r / 5) % columns.size()], r % 3 ? "yellow" : "red");
      in.validation.cell_colours.set(r, index[(r / 5 + 7) % columns.size()], "blue");
      in.validation.row_messages[r] = {"和名が学名と一致しません", "緯度（十進数表記）: 範囲外"};
    }
  }
  return in;
}

int write_once(const Input& in, const fs::path& path) {
  const auto start = Clock::now();
  auto book = velk::ConvertedWorkbook::prepare(path, velk::worker_threads_from_environment());
  if (!book) return std::fprintf(stderr, "prepare: %s\n", book.error().c_str()), 1;
  velk::ColumnTable& columns = *in.rows.columns;
  auto header = (*book)->write_header(velk::converted_columns(in.table, in.locations, columns), columns);
  if (!header) return std::fprintf(stderr, "header: %s\n", header.error().c_str()), 1;
  const std::size_t n = in.rows.size();
  std::size_t progress = 0;
  auto written = (*book)->write_rows(0, n, in.rows, in.validation, "42",
                                     [&](std::size_t i) { progress += velk::progress_percent(i, n); });
  if (!written) return std::fprintf(stderr, "rows: %s\n", written.error().c_str()), 1;
  const double rows_s = seconds_since(start);
  const auto save_start = Clock::now();
  auto saved = (*book)->save(n);
  if (!saved) return std::fprintf(stderr, "save: %s\n", saved.error().c_str()), 1;
  const double save_s = seconds_since(save_start);
  std::printf("threads %u: write rows %.2f s, save %.2f s, total %.2f s, %.1f MB (%zu)  [%s]\n",
              velk::worker_threads_from_environment(), rows_s, save_s, rows_s + save_s,
              static_cast<double>(fs::file_size(path)) / 1e6, progress % 10, velk::bench::machine_note().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = 100000;
  int repeat = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rows = std::strtoul(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
  }
  std::printf("machine: %s; rows: %zu × %zu columns\n", velk::bench::machine_note().c_str(), rows,
              velk::testdata::synthetic_columns().size());
  const auto build_start = Clock::now();
  const Input in = curator_shaped(rows);
  std::printf("rows built in %.2f s  [%s]\n", seconds_since(build_start), velk::bench::machine_note().c_str());
  const fs::path dir = fs::temp_directory_path() / ("velk_writer_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  int status = 0;
  for (int k = 0; k < repeat && status == 0; ++k) status = write_once(in, dir / "output.xlsx");
  fs::remove_all(dir);
  return status;
}
