// The conversion without a window.
//
//   bench_conversion [--rows N] [--input FILE.xlsx --mapping FILE.json] [--limit-check]
//
// Without --input it first writes a synthetic specimen workbook of N data
// rows (100000 by default) × 60 columns into a temporary folder. It then
// runs, each in a child process of its own so that peak memory is measured
// per run:
//   1. the conversion's phases one after another, timed: read the input,
//      build and clean the rows, write and save the converted workbook;
//   2. the whole conversion through the command router, as the page calls
//      it, timed, with its peak resident memory. Validation is switched off
//      (the admin unlock given), so this measures reading, cleaning and
//      writing; bench_conversion_with_validation measures the rest. The
//      rules database is still unsealed from the build's resources, since a
//      conversion loads it also when validation is off.
// --limit-check also converts a CSV input of 1,048,577 rows and checks that
// it fails with the sheet's row-limit text and writes no workbook.
//
// Targets on the reference machine: 100,000 × 60 in under 12 s, peak memory
// under 2 GB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>

#include "bench_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/commands/page_records.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/conversion/conversion_rows.hpp"
#include "main/conversion/converted_workbook.hpp"
#include "main/core_state.hpp"
#include "main/rules_db_cache.hpp"
#include "synthetic_input.hpp"

namespace {

using velk::bench::BenchApp;
using velk::bench::Clock;
using velk::bench::all_locations_off;
using velk::bench::in_child;
using velk::bench::seconds_since;
namespace fs = std::filesystem;




nlohmann::json read_json(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}


int run_phases(const fs::path& input, const nlohmann::json& mapping, const fs::path& out_dir) {
  auto table = velk::read_mapping_rows(mapping);
  if (!table) return std::fprintf(stderr, "mapping: %s\n", table.error().c_str()), 1;
  std::ostringstream quiet;
  const auto start = Clock::now();
  auto range = velk::read_conversion_input(input.string());
  if (!range) return std::fprintf(stderr, "read: %s\n", range.error().c_str()), 1;
  const double read_s = seconds_since(start);

  const auto build_start = Clock::now();
  auto columns = std::make_shared<velk::ColumnTable>();
  const auto headers = velk::read_input_headers(*range);
  auto rows = velk::build_rows(*range, headers, *table, false, out_dir / "phases_cleaning_log.tsv", columns);
  const double build_s = seconds_since(build_start);
  const std::size_t n = rows.size();
  *range = velk::CellRange();

  const auto write_start = Clock::now();
  auto book = velk::ConvertedWorkbook::prepare(out_dir / "phases_output.xlsx");
  if (!book) return std::fprintf(stderr, "prepare: %s\n", book.error().c_str()), 1;
  auto header = (*book)->write_header(velk::converted_columns(*table, {}, *columns), *columns);
  if (!header) return std::fprintf(stderr, "header: %s\n", header.error().c_str()), 1;
  velk::ValidationOutcome none;
  auto written = (*book)->write_rows(0, n, rows, none, "42", [](std::size_t) {});
  if (!written) return std::fprintf(stderr, "row: %s\n", written.error().c_str()), 1;
  auto saved = (*book)->save(n);
  if (!saved) return std::fprintf(stderr, "save: %s\n", saved.error().c_str()), 1;
  const double write_s = seconds_since(write_start);

  std::printf("phases: read %.2f s, build+clean %.2f s (%zu cleaned cells), write %.2f s\n", read_s, build_s,
              rows.cleaned.count(), write_s);
  return 0;
}

/// Runs execute_conversion through the router; answers the answer.
velk::CommandAnswer convert(BenchApp& app, const fs::path& input, const nlohmann::json& mapping,
                            const fs::path& out_dir) {
  nlohmann::json args = {{"selectedFile", input.string()}, {"selectedOutputDir", out_dir.string()},
                         {"tableData", mapping},          {"datasetId", "42"},
                         {"displayDatasetId", "bench"},   {"redDataCheck", "チェックしない"},
                         {"locationItems", all_locations_off()}, {"skipDataValidation", true}};
  app.core_state().set_admin_unlocked(true);
  std::promise<velk::CommandAnswer> answer;
  auto future = answer.get_future();
  velk::command_router(app, "execute_conversion", std::move(args),
                       [&answer](velk::CommandAnswer a) { answer.set_value(std::move(a)); });
  return future.get();
}

int run_whole(const fs::path& input, const nlohmann::json& mapping, const fs::path& out_dir, std::size_t rows) {
  BenchApp app(velk::bench::default_app_dir(), out_dir);
  if (auto prepared = velk::prepare_initial_db(app); !prepared)
    return std::fprintf(stderr, "rules database: %s\n", prepared.error().c_str()), 1;
  // The conversion's console lines would drown the figures.
  std::fflush(stdout);
  std::streambuf* console = std::cout.rdbuf();
  std::ostringstream quiet;
  std::cout.rdbuf(quiet.rdbuf());
  const auto start = Clock::now();
  auto answer = convert(app, input, mapping, out_dir);
  const double total_s = seconds_since(start);
  std::cout.rdbuf(console);
  if (!answer.ok) return std::fprintf(stderr, "conversion failed: %s\n", answer.text.c_str()), 1;
  std::printf("whole conversion: %.2f s, %.0f rows/s, %zu progress events\n", total_s,
              static_cast<double>(rows) / total_s, app.events);
  return 0;
}

int run_limit_check(const fs::path& dir) {
  const fs::path input = dir / "limit.csv";
  {
    std::ofstream csv(input);
    csv << "備考\n";
    for (std::size_t i = 0; i < 1048576; ++i) csv << "x\n";
  }
  const nlohmann::json mapping = {{{"label", "備考"}, {"excelColumn", "備考"}, {"value", ""}, {"type", "string"}}};
  BenchApp app(velk::bench::default_app_dir(), dir);
  if (auto prepared = velk::prepare_initial_db(app); !prepared)
    return std::fprintf(stderr, "rules database: %s\n", prepared.error().c_str()), 1;
  std::streambuf* console = std::cout.rdbuf();
  std::ostringstream quiet;
  std::cout.rdbuf(quiet.rdbuf());
  const auto start = Clock::now();
  auto answer = convert(app, input, mapping, dir);
  std::cout.rdbuf(console);
  const bool limited = !answer.ok && answer.text == "Failed to write error count: Worksheet row or column index out of range.";
  const bool no_output = !fs::exists(dir / "limit_output.xlsx");
  std::printf("1,048,577-row input: %s in %.2f s (%s), %s\n", limited ? "refused" : "NOT refused",
              seconds_since(start), answer.text.c_str(), no_output ? "no workbook written" : "A WORKBOOK WAS WRITTEN");
  return limited && no_output ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = 100000;
  fs::path input, mapping_path;
  bool limit_check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--input" && i + 1 < argc) {
      input = argv[++i];
    } else if (arg == "--mapping" && i + 1 < argc) {
      mapping_path = argv[++i];
    } else if (arg == "--limit-check") {
      limit_check = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--input FILE.xlsx --mapping FILE.json] [--limit-check]\n", argv[0]);
      return 2;
    }
  }
  const fs::path work = velk::bench::make_work_folder("conversion");
  if (input.empty()) {
    input = work / "specimens.xlsx";
    const auto start = Clock::now();
    auto [status, peak] = in_child([&] { return velk::bench::write_synthetic_workbook(input.string(), rows) ? 1 : 0; });
    if (status != 0) return std::fprintf(stderr, "cannot write the synthetic input\n"), 1;
    std::printf("input: %zu rows x %zu columns, %.1f MB, generated in %.1f s\n", rows,
                velk::bench::synthetic_columns().size(), static_cast<double>(fs::file_size(input)) / 1e6,
                seconds_since(start));
  }
  const nlohmann::json mapping =
      mapping_path.empty() ? velk::bench::synthetic_table_data() : read_json(mapping_path);

  int failures = 0;
  {
    auto [status, peak] = in_child([&] { return run_phases(input, mapping, work); });
    std::printf("phases peak RSS: %.0f MB\n", peak);
    failures += status != 0;
  }
  {
    auto [status, peak] = in_child([&] { return run_whole(input, mapping, work, rows); });
    std::printf("whole conversion peak RSS: %.0f MB\n", peak);
    failures += status != 0;
  }
  if (limit_check) {
    auto [status, peak] = in_child([&] { return run_limit_check(work); });
    std::printf("limit check peak RSS: %.0f MB\n", peak);
    failures += status != 0;
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
