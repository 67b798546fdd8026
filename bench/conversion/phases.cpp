// --phases: the conversion's steps one after another, each timed, with this
// process's resident and peak memory after it, and the heap it holds (less
// than the resident memory by what the allocator keeps for reuse). The steps are the ones the
// conversion's frame runs, in its order, called the way it calls them; only
// the progress events are left out, which --timeline shows.
//
// Targets on the reference machine for 100,000 standard rows: under 12 s
// and 2 GB without validation, under 30 s and 3 GB with it.
#include <cstdio>
#include <iostream>

#include "conversion_bench.hpp"
#include "data_validator/data_validator.hpp"
#include "main/conversion/cleaning_log.hpp"
#include "main/conversion/conversion_context.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/conversion/converted_workbook.hpp"

namespace velk::bench {
namespace {

int failed(const char* step, const std::string& text) {
  std::fprintf(diagnostics, "%s: %s\n", step, text.c_str());
  return 1;
}

/// The errors of the conversion, counted by their groups (the list itself is
/// gone once the marks are made).
std::size_t error_count(const ValidationOutcome& outcome) {
  std::size_t count = 0;
  for (const ErrorSummary& summary : outcome.summaries) count += summary.count;
  return count;
}

/// Prints one line per step: its seconds and the memory after it.
class Laps {
 public:
  void lap(const char* name) {
    const double s = seconds_since(start_);
    total_ += s;
    std::fprintf(report, "    %-24s %8.2f s  rss %6.0f MB  peak %6.0f MB  heap %6.0f MB  [%s]\n", name, s,
                 static_cast<double>(status_kib("VmRSS")) / 1024.0, static_cast<double>(status_kib("VmHWM")) / 1024.0,
                 heap_in_use_mb(), machine_note().c_str());
    start_ = Clock::now();
  }
  double total() const { return total_; }

 private:
  Clock::time_point start_ = Clock::now();
  double total_ = 0;
};

double run_steps(const Options& options, const Work& work, const Input& input, const fs::path& out_dir,
                 bool validation) {
  auto table = read_mapping_rows(input.mapping);
  if (!table) return failed("mapping", table.error()), -1;
  ConversionArguments args;
  args.selected_file = input.path.string();
  args.selected_output_dir = out_dir.string();
  args.table_data = std::move(*table);
  args.dataset_id = options.dataset;
  args.display_dataset_id = options.dataset;
  args.red_data_check = options.red_list;
  args.skip_data_validation = !validation;
  BenchApp app(work.app_dir, work.root);
  ConversionContext context(app, args, std::cout);
  Laps laps;

  auto log = CleaningLog::create(context.paths.cleaning_log);
  if (!log) return failed("log", log.error()), -1;
  auto range = read_conversion_input(args.selected_file, context.threads);
  if (!range) return failed("read", range.error()), -1;
  laps.lap("read");

  auto workbook = ConvertedWorkbook::prepare(context.paths.output, context.threads);
  if (!workbook) return failed("prepare", workbook.error()), -1;
  auto header = (*workbook)->write_header(
      converted_columns(args.table_data, args.location_items, *context.rows.columns), *context.rows.columns);
  if (!header) return failed("header", header.error()), -1;
  context.headers = read_input_headers(*range);
  laps.lap("header row");

  if (auto set_up = prepare_validation_stage(context); !set_up) return failed("engine", set_up.error()), -1;
  laps.lap("engine set-up");

  {
    auto columns = context.rows.columns;
    context.rows = build_rows(*range, context.headers, args.table_data, args.skip_data_cleaning, *log,
                              std::move(columns), context.threads);
  }
  drop_conversion_input(*range);
  laps.lap("build+clean");

  if (auto validated = run_validation_stage(context); !validated) return failed("validate", validated.error()), -1;
  laps.lap("validation+repairs");
  mark_validation_errors(context);
  laps.lap("marks");
  if (auto checked = run_red_list_step(context); !checked) return failed("red list", checked.error()), -1;
  laps.lap("red list");

  const std::size_t n = context.rows.size();
  auto written = (*workbook)->write_rows(0, n, context.rows, context.validation, args.dataset_id,
                                         [](std::size_t) {});
  if (!written) return failed("row", written.error()), -1;
  if (auto saved = (*workbook)->save(n); !saved) return failed("save", saved.error()), -1;
  laps.lap("write+save");

  if (auto summary = run_error_summary_step(context); !summary) return failed("summary", summary.error()), -1;
  laps.lap("error summary");

  std::fprintf(report, "    %-24s %8.2f s; %zu errors, %zu cleaned cells, %zu coloured cells  [%s]\n", "all steps",
               laps.total(), error_count(context.validation), context.rows.cleaned.count(),
               context.validation.cell_colours.size(), machine_note().c_str());
  return laps.total();
}

}  // namespace

int measure_phases(const Options& options, const Work& work, const Input& input) {
  int failures = 0;
  const std::string stem = input.path.stem().string();
  for (const unsigned threads : options.threads_or({0})) {
    for (const bool validation : options.validation) {
      const unsigned n = effective_threads(threads);
      std::printf("  phases, %u thread%s, %s  [%s]\n", n, n == 1 ? "" : "s", validation_label(validation),
                  machine_note().c_str());
      const fs::path out_dir =
          work.run_folder("phases_" + stem + "_" + std::to_string(n) + "t" + (validation ? "" : "_novalidation"));
      const Run run = run_quietly(threads, [&] { return run_steps(options, work, input, out_dir, validation); });
      work.done_with(out_dir);
      if (run.ok()) {
        std::printf("    peak RSS of the run: %.0f MB  [%s]\n", run.peak_mb, machine_note().c_str());
      } else {
        std::printf("    FAILED  [%s]\n", machine_note().c_str());
      }
      failures += !run.ok();
    }
  }
  return failures;
}

}  // namespace velk::bench
