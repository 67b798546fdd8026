// The conversion with the validation engine on the shipped rules, without a
// window.
//
//   bench_conversion_with_validation [--rows N] [--app-dir DIR] [--dataset NUMBER]
//
// Writes a synthetic specimen workbook of N data rows (100000 by default) ×
// 60 columns, unseals the shipped rules database from DIR/resources (the
// build folder by default, the parent of this program's folder) as start-up
// does, and then runs, each in a child process of its own so that peak
// memory is measured per run:
//   1. the conversion's phases one after another, timed: read the input,
//      build and clean the rows, set up the validation engine, validate and
//      repair, mark the errors, write and save the converted workbook,
//      write the error summary;
//   2. the whole conversion through the command router, as the page calls
//      it, timed, with its peak resident memory.
//
// Target on the reference machine: 100,000 × 60 in under 30 s, peak memory
// under 3 GB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>

#include "bench_support.hpp"
#include "data_validator/data_validator.hpp"
#include "main/commands/command_table.hpp"
#include "main/commands/page_records.hpp"
#include "main/conversion/conversion_context.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/conversion/converted_workbook.hpp"
#include "main/core_state.hpp"
#include "main/rules_db_cache.hpp"
#include "synthetic_input.hpp"

namespace {

using velk::bench::BenchApp;
using velk::bench::Clock;
using velk::bench::all_locations_off;
using velk::bench::default_app_dir;
using velk::bench::in_child;
using velk::bench::seconds_since;
namespace fs = std::filesystem;





nlohmann::json conversion_arguments(const fs::path& input, const fs::path& out_dir, const std::string& dataset) {
  return {{"selectedFile", input.string()},  {"selectedOutputDir", out_dir.string()},
          {"tableData", velk::bench::synthetic_table_data()},
          {"datasetId", dataset},            {"displayDatasetId", "bench"},
          {"redDataCheck", "チェックしない"}, {"locationItems", all_locations_off()}};
}

/// Where a child's figures go once its console is silenced.
FILE* report = stdout;

int failed(const char* step, const std::string& text) {
  std::fprintf(report, "%s: %s\n", step, text.c_str());
  return 1;
}

/// Sends the conversion's console lines (standard output and error, also
/// those printed past the C++ streams) to /dev/null, as a window would not
/// show them; the figures go to `report`.
void silence_console() {
  std::fflush(stdout);
  std::fflush(stderr);
  report = fdopen(dup(STDOUT_FILENO), "w");
  const int null = ::open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  ::close(null);
}

/// A phase timer that prints "name s" pieces on one line.
struct Phases {
  Clock::time_point start = Clock::now();
  std::string line = "phases:";
  void lap(const char* name) {
    char piece[96];
    std::snprintf(piece, sizeof piece, " %s %.2f s,", name, seconds_since(start));
    line += piece;
    start = Clock::now();
  }
};

int run_phases(BenchApp& app, const fs::path& input, const fs::path& out_dir, const std::string& dataset) {
  auto decoded = velk::read_mapping_rows(velk::bench::synthetic_table_data());
  if (!decoded) return failed("mapping", decoded.error());
  velk::ConversionArguments args;
  args.selected_file = input.string();
  args.selected_output_dir = out_dir.string();
  args.table_data = std::move(*decoded);
  args.dataset_id = dataset;
  args.red_data_check = "チェックしない";
  silence_console();
  velk::ConversionContext context(app, args, std::cout);
  Phases phases;

  auto range = velk::read_conversion_input(args.selected_file);
  if (!range) return failed("read", range.error());
  phases.lap("read");

  auto workbook = velk::ConvertedWorkbook::prepare(context.paths.output);
  if (!workbook) return failed("prepare", workbook.error());
  auto header = (*workbook)->write_header(
      velk::converted_columns(args.table_data, args.location_items, *context.rows.columns), *context.rows.columns);
  if (!header) return failed("header", header.error());
  context.headers = velk::read_input_headers(*range);
  if (auto set_up = velk::prepare_validation_stage(context); !set_up) return failed("engine", set_up.error());
  phases.lap("engine set-up");

  {
    auto table = context.rows.columns;
    context.rows = velk::build_rows(*range, context.headers, args.table_data, false, context.paths.cleaning_log,
                                    std::move(table));
  }
  *range = velk::CellRange();
  phases.lap("build+clean");

  if (auto validated = velk::run_validation_stage(context); !validated) return failed("validate", validated.error());
  phases.lap("validation+repairs");
  velk::mark_validation_errors(context);
  phases.lap("marks");

  const std::size_t n = context.rows.size();
  auto written = (*workbook)->write_rows(0, n, context.rows, context.validation, args.dataset_id,
                                         [](std::size_t) {});
  if (!written) return failed("row", written.error());
  if (auto saved = (*workbook)->save(n); !saved) return failed("save", saved.error());
  phases.lap("write");

  if (auto summary = velk::run_error_summary_step(context); !summary) return failed("summary", summary.error());
  phases.lap("summary");

  phases.line.pop_back();
  std::fprintf(report, "%s\n", phases.line.c_str());
  std::fprintf(report, "errors: %zu (%zu cleaned cells, %zu coloured cells)\n", context.validation.errors.size(),
              context.rows.cleaned.count(), context.validation.cell_colours.size());
  return 0;
}

int run_whole(BenchApp& app, const fs::path& input, const fs::path& out_dir, const std::string& dataset,
              std::size_t rows) {
  silence_console();
  const auto start = Clock::now();
  std::promise<velk::CommandAnswer> answer;
  auto future = answer.get_future();
  velk::command_router(app, "execute_conversion", conversion_arguments(input, out_dir, dataset),
                       [&answer](velk::CommandAnswer a) { answer.set_value(std::move(a)); });
  const velk::CommandAnswer result = future.get();
  const double total_s = seconds_since(start);
  if (!result.ok) return failed("conversion", result.text);
  std::fprintf(report, "whole conversion: %.2f s, %.0f rows/s, %zu events\n", total_s, static_cast<double>(rows) / total_s,
              app.events);
  return 0;
}


}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = 100000;
  fs::path app_dir = default_app_dir();
  std::string dataset = "1";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--app-dir" && i + 1 < argc) {
      app_dir = argv[++i];
    } else if (arg == "--dataset" && i + 1 < argc) {
      dataset = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--app-dir DIR] [--dataset NUMBER]\n", argv[0]);
      return 2;
    }
  }
  const fs::path work = velk::bench::make_work_folder("validation");
  BenchApp app(app_dir, work);
  if (auto prepared = velk::prepare_initial_db(app); !prepared)
    return failed("rules database (is --app-dir the build folder?)", prepared.error());

  const fs::path input = work / "specimens.xlsx";
  const auto start = Clock::now();
  auto [status, peak] = in_child([&] { return velk::bench::write_synthetic_workbook(input.string(), rows) ? 1 : 0; });
  if (status != 0) return failed("input", "cannot write the synthetic workbook");
  std::printf("input: %zu rows x %zu columns, %.1f MB, generated in %.1f s; dataset %s\n", rows,
              velk::bench::synthetic_columns().size(), static_cast<double>(fs::file_size(input)) / 1e6,
              seconds_since(start), dataset.c_str());

  int failures = 0;
  {
    auto [phase_status, phase_peak] = in_child([&] { return run_phases(app, input, work, dataset); });
    std::printf("phases peak RSS: %.0f MB\n", phase_peak);
    failures += phase_status != 0;
  }
  {
    auto [whole_status, whole_peak] = in_child([&] { return run_whole(app, input, work, dataset, rows); });
    std::printf("whole conversion peak RSS: %.0f MB (target: under 30 s and 3 GB)\n", whole_peak);
    failures += whole_status != 0;
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
