// bench_conversion: the conversion without a window, on generated specimen
// workbooks or a given file. One program for every conversion figure: the
// whole conversion through the command router against its floor at several
// thread counts, its steps one by one, a timeline of one conversion with
// its memory, and the header read against inflating the sheet. Run
// `bench_conversion --help` for the flags.
//
// Every run that is measured runs in a child process of its own, so that
// its peak memory is its own and no run warms the next one's heap.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "conversion_bench.hpp"
#include "main/commands/column_catalogue.hpp"
#include "main/commands/excel_columns.hpp"
#include "platform/input/input_readers.hpp"
#include "main/conversion/conversion_input.hpp"
#include "main/rules_db_cache.hpp"
#include "testdata_gen/specimen_input.hpp"

namespace velk::bench {
namespace {

// Printed whole by --help to standard output; the defaults it states for the modes and for --rows
// are the ones parse fills in after its loop, once every flag has been read.
constexpr const char* kUsage = R"(usage: bench_conversion [MODE]... [OPTION]...

The conversion without a window, on a generated specimen workbook (the
curator-like one by default) or on a given file. Every figure is printed with
the machine's core count and load average.

Modes (any number of them; none given: --whole --header):
  --whole           the whole conversion through the command router, as the
                    page calls it, against its floor (reading the input,
                    building its rows uncleaned and writing the same cells
                    through the conversion's writer, nothing else), for each
                    size and thread count, with peak memory; given two sizes
                    or more, also the time per row of the largest over that
                    of the smallest
  --phases          the conversion's steps one after another, each timed,
                    with the resident and peak memory and the heap in use
                    after it: read, header row, validation engine set-up,
                    row building and cleaning, validation and repairs,
                    marks, red-list check, writing and saving, error summary
  --timeline        one whole conversion through the router with each
                    console line and the first event of each kind (and each
                    whole ten percent) stamped with the seconds since the
                    call and the resident and peak memory at that moment
  --header          get_excel_columns (the header read the page asks for
                    when a file is chosen) against inflating the sheet's XML
                    alone and reading the whole sheet: best and median of
                    --repeat runs
  --hostile-header  the same on workbooks whose header row gives the cell A1
                    millions of times (inline and shared strings)

Input:
  --rows N          data rows of the generated workbook; repeat for several
                    sizes (default: 100000 and 1000000 with --whole or
                    --header, else 100000)
  --standard        generate the workbook of the sixty standard columns,
                    mapped column by column, instead of the curator-like one
  --input FILE      measure FILE (xlsx or CSV) instead of a generated input;
                    --rows is then ignored
  --mapping FILE    the tableData to send, as JSON (default: the page's
                    mapping made from the input's headers and the column
                    catalogue; with --standard, every column by its header)

Conversion:
  --threads T       worker threads of the runs; repeat for several (default:
                    1 2 4 8 for --whole; for the other modes, and for T 0,
                    VELK_WORKER_THREADS or every core)
  --validation on|off|both
                    convert with validation, without it (skipDataValidation,
                    admin unlocked), or both (default: on)
  --red-list TEXT   redDataCheck: 動物, 植物 or チェックしない (default: 動物)
  --dataset ID      datasetId (default: none)
  --app-dir DIR     the build folder, which holds resources/ (default: the
                    parent of this program's folder)

Header read:
  --repeat K        runs of each header measurement (default: 3)
  --columns-only    leave the whole-sheet read out (for profiling)
  --header-cells M  how often the hostile header rows give A1; repeat for
                    several (default: 3000000 inline, 2000000 shared)

  --help            this text

Environment:
  VELK_BENCH_KEEP_OUTPUTS=DIR
                    keep the work folder in DIR (replacing DIR): the
                    generated inputs and every run's outputs, one folder per
                    run, to compare the outputs of two builds
  VELK_WORKER_THREADS
                    the thread count of runs at --threads 0

Examples:
  bench_conversion --rows 100000 --threads 8
  bench_conversion --phases --validation both --rows 100000
  VELK_BENCH_KEEP_OUTPUTS=/tmp/before bench_conversion --timeline --rows 2000
  bench_conversion --header --input big.xlsx --repeat 5
)";

// Answers 2, which parse hands back so that main exits with it before making the work folder. Help
// exits 0 and failed measurements exit 1, so a usage error can be told apart from both.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "bench_conversion: %s\n(see bench_conversion --help)\n", text.c_str());
  return 2;
}

/// Parses the command line into `options`; answers an exit status when the
/// program should stop here (help or a usage error).
std::optional<int> parse(int argc, char** argv, Options& options) {
  // Flags are read left to right, and each flag that takes a value consumes the argument after it.
  // A value that begins with "--" is therefore taken as a value, not as the next flag.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference and advances it, so the loop skips the consumed value. It answers
    // nullopt only when the flag is the last argument.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // Accepts only unsigned decimal digits, so "-1", "1e5", "10k" and an empty value are rejected;
    // "--rows 2000" gives 2000.
    auto number = [&](std::size_t& out) -> bool {
      const auto text = value();
      if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return false;
      out = std::strtoull(text->c_str(), nullptr, 10);
      return true;
    };
    // Scratch for the numeric flags, shared by every branch below.
    std::size_t n = 0;
    // Stops at once with status 0, so flags after --help are never checked and no work folder is
    // made.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--whole") {
      options.whole = true;
    } else if (arg == "--phases") {
      options.phases = true;
    } else if (arg == "--timeline") {
      options.timeline = true;
    } else if (arg == "--header") {
      options.header = true;
    } else if (arg == "--hostile-header") {
      options.hostile_header = true;
    } else if (arg == "--rows") {
      // --rows may be repeated; each occurrence adds one size, and the sizes are measured in the
      // order given.
      if (!number(n)) return usage_error("--rows needs a number of rows");
      options.sizes.push_back(n);
    } else if (arg == "--standard") {
      options.standard = true;
    } else if (arg == "--input") {
      const auto path = value();
      if (!path) return usage_error("--input needs a file");
      options.input = *path;
    } else if (arg == "--mapping") {
      const auto path = value();
      if (!path) return usage_error("--mapping needs a file");
      options.mapping = *path;
    } else if (arg == "--threads") {
      // A count of 0 is allowed: it leaves VELK_WORKER_THREADS as it is for those runs.
      if (!number(n)) return usage_error("--threads needs a thread count");
      options.threads.push_back(static_cast<unsigned>(n));
    } else if (arg == "--validation") {
      const auto which = value();
      // `which` is an optional string; nullopt compares unequal to every text, so a missing value
      // falls through to the usage error below.
      if (which == "on") {
        // A later --validation replaces an earlier one rather than adding to it.
        options.validation = {true};
      } else if (which == "off") {
        options.validation = {false};
      } else if (which == "both") {
        options.validation = {true, false};
      } else {
        return usage_error("--validation takes on, off or both");
      }
    } else if (arg == "--red-list") {
      const auto text = value();
      if (!text) return usage_error("--red-list needs a category");
      options.red_list = *text;
    } else if (arg == "--dataset") {
      const auto text = value();
      if (!text) return usage_error("--dataset needs a dataset number");
      options.dataset = *text;
    } else if (arg == "--app-dir") {
      const auto path = value();
      if (!path) return usage_error("--app-dir needs a folder");
      options.app_dir = *path;
    } else if (arg == "--repeat") {
      // Zero runs are rejected because they would leave no best or median time to report.
      if (!number(n) || n == 0) return usage_error("--repeat needs a count of at least 1");
      options.repeat = static_cast<int>(n);
    } else if (arg == "--columns-only") {
      options.columns_only = true;
    } else if (arg == "--header-cells") {
      // Zero is rejected because measure_hostile_header reads a count of 0 as each form's own
      // default.
      if (!number(n) || n == 0) return usage_error("--header-cells needs a count of at least 1");
      options.header_cells.push_back(n);
    } else {
      return usage_error("unknown argument " + arg);
    }
  }
  // With no mode given, the program runs --whole and --header.
  if (!options.whole && !options.phases && !options.timeline && !options.header && !options.hostile_header)
    options.whole = options.header = true;
  // The default sizes follow the modes. "--phases" alone gives {100000}, while "--timeline
  // --header" gives {100000, 1000000} because --header is set.
  if (options.sizes.empty()) {
    if (options.whole || options.header) {
      options.sizes = {100000, 1000000};
    } else {
      options.sizes = {100000};
    }
  }
  // Defaults to the parent of this program's folder, or to the current folder when /proc/self/exe
  // cannot be read.
  if (options.app_dir.empty()) options.app_dir = default_app_dir();
  return std::nullopt;
}

/// The data rows of `file`, counted in a child so that reading the whole
/// input leaves this process small.
std::optional<std::size_t> data_rows_of(const fs::path& file) {
  // Uses one worker thread. The row count travels back from the child in the Run's seconds field,
  // and a negative value makes ok() false.
  const Run counted = run_quietly(1, [&] {
    auto range = read_conversion_input(file.string(), 1);
    if (!range) return std::fprintf(diagnostics, "read %s: %s\n", file.c_str(), range.error().c_str()), -1.0;
    // Subtracts the header row. An empty range gives 0, which keeps the unsigned height from
    // wrapping around; a sheet of 101 rows gives 100 data rows.
    return range->height() == 0 ? 0.0 : static_cast<double>(range->height() - 1);
  });
  if (!counted.ok()) return std::nullopt;
  return static_cast<std::size_t>(counted.seconds);
}

/// The page's mapping for `file`: its headers as get_excel_columns gives
/// them, matched against the column catalogue.
std::optional<nlohmann::json> page_mapping(const Work& work, const fs::path& file) {
  // Uses the work folder as its own, so the handle finds the rules database cache that main
  // unsealed there.
  BenchApp app(work.app_dir, work.root);
  auto headers = get_excel_columns(app, file.string());
  if (!headers) return std::fprintf(stderr, "headers: %s\n", headers.error().c_str()), std::nullopt;
  auto catalogue = load_velk_columns(app);
  if (!catalogue) return std::fprintf(stderr, "catalogue: %s\n", catalogue.error().c_str()), std::nullopt;
  return testdata::page_table_data(nlohmann::json::parse(*catalogue), *headers);
}

/// The input of one size (or the given file) with its mapping.
std::optional<Input> prepare_input(const Options& options, const Work& work, std::size_t rows) {
  Input input;
  // For a given file, no input is generated. main passes 0 for rows here, and the count read from
  // the file takes its place.
  if (!options.input.empty()) {
    input.path = options.input;
    input.label = options.input.filename().string();
    const auto counted = data_rows_of(input.path);
    if (!counted) return std::nullopt;
    input.rows = *counted;
    std::printf("\n%s: %zu data rows, %.1f MB  [%s]\n", input.path.c_str(), input.rows,
                static_cast<double>(fs::file_size(input.path)) / 1e6, machine_note().c_str());
  } else {
    input.label = options.standard ? "standard" : "curator-like";
    input.rows = rows;
    // The name carries the kind and the size, for example curator_100000.xlsx, so each size gets
    // its own file in the work folder.
    input.path = work.root / ((options.standard ? "standard_" : "curator_") + std::to_string(rows) + ".xlsx");
    const auto& columns = options.standard ? testdata::synthetic_columns() : testdata::curator_columns();
    const auto start = Clock::now();
    // In a child, so that the writer's memory stays out of this process.
    auto [status, peak] =
        in_child([&] { return testdata::write_workbook_of(input.path.string(), columns, rows) ? 1 : 0; });
    // Any nonzero exit status of the child counts as a failed write. This includes 128, which
    // in_child reports when the child did not exit normally.
    if (status != 0) return std::fprintf(stderr, "cannot write the %s input\n", input.label.c_str()), std::nullopt;
    std::printf("\n%s input, %zu rows x %zu columns: %.1f MB, written in %.1f s  [%s]\n", input.label.c_str(), rows,
                columns.size(), static_cast<double>(fs::file_size(input.path)) / 1e6, seconds_since(start),
                machine_note().c_str());
  }

  if (!options.mapping.empty()) {
    std::ifstream in(options.mapping);
    // Parses without exceptions. Malformed JSON, or a file that cannot be opened, yields a
    // discarded value instead of throwing.
    input.mapping = nlohmann::json::parse(in, nullptr, false);
    if (input.mapping.is_discarded())
      return std::fprintf(stderr, "%s: not JSON\n", options.mapping.c_str()), std::nullopt;
  } else if (options.standard && options.input.empty()) {
    input.mapping = testdata::synthetic_table_data();
  } else {
    auto mapping = page_mapping(work, input.path);
    if (!mapping) return std::nullopt;
    input.mapping = std::move(*mapping);
  }
  std::size_t fed = 0;
  // Counts the mapping rows whose excelColumn is non-empty; rows without that key count as not
  // fed.
  for (const auto& row : input.mapping) fed += row.value("excelColumn", "") != "";
  std::printf("  mapping: %zu standard columns, %zu fed by header; red list %s, dataset %s\n", input.mapping.size(),
              fed, options.red_list.c_str(), options.dataset.empty() ? "none" : options.dataset.c_str());
  return input;
}

/// Moves the work folder to `keep`, or copies it where a move cannot go.
void keep_work_folder(const fs::path& work, const fs::path& keep) {
  // Removes the target first, so an existing DIR is replaced rather than merged into.
  fs::remove_all(keep);
  std::error_code error;
  // A rename fails when the target is on another filesystem than the temporary folder. In that
  // case the folder is copied across and the original removed.
  fs::rename(work, keep, error);
  if (error) {
    fs::copy(work, keep, fs::copy_options::recursive);
    fs::remove_all(work);
  }
  std::printf("\noutputs kept in %s\n", keep.c_str());
}

}  // namespace

// These are bound to this process's standard output and error before any child silences its
// console, so figures written through them still reach the terminal.
FILE* report = stdout;
FILE* diagnostics = stderr;

}  // namespace velk::bench

int main(int argc, char** argv) {
  using namespace velk::bench;
  Options options;
  // Answers 0 after --help and 2 on a usage error; nullopt means the measurements go ahead.
  if (const auto status = parse(argc, argv, options)) return *status;

  std::printf("machine: %u cores (nproc), load average %s (1, 5, 15 min)\n", cores(), load_averages().c_str());
  Work work;
  work.root = make_work_folder("conversion");
  work.app_dir = options.app_dir;
  const char* keep = std::getenv("VELK_BENCH_KEEP_OUTPUTS");
  // An empty VELK_BENCH_KEEP_OUTPUTS counts as unset.
  work.keep = keep != nullptr && *keep != '\0';

  // The rules database, unsealed once into the work folder's cache, as
  // start-up does; every run's handle shares that cache.
  {
    // The rules database is checked before any input is generated, so a wrong --app-dir fails
    // early and leaves no work folder behind. The handle is scoped, but the unsealed cache stays
    // in the work folder for later runs.
    BenchApp app(work.app_dir, work.root);
    if (auto prepared = velk::prepare_initial_db(app); !prepared) {
      std::fprintf(stderr, "rules database (is --app-dir the build folder?): %s\n", prepared.error().c_str());
      fs::remove_all(work.root);
      return 1;
    }
  }

  int failures = 0;
  // --hostile-header alone skips this loop, since it writes its own inputs.
  const bool per_input = options.whole || options.phases || options.timeline || options.header;
  std::vector<WholeFigures> whole_sizes;
  // With --input, the loop makes one pass with rows 0 and ignores --rows.
  const std::vector<std::size_t> sizes =
      options.input.empty() ? options.sizes : std::vector<std::size_t>{0};
  for (const std::size_t rows : per_input ? sizes : std::vector<std::size_t>{}) {
    const auto input = prepare_input(options, work, rows);
    // A failed input stops the remaining sizes and counts as one failure; --hostile-header still
    // runs afterwards.
    if (!input) {
      ++failures;
      break;
    }
    if (options.header) failures += measure_header(options, input->path);
    if (options.whole) {
      // The figures slot is added before measuring, so every entry lines up with one size even
      // when its runs fail.
      whole_sizes.emplace_back();
      failures += measure_whole(options, work, *input, whole_sizes.back());
    }
    if (options.phases) failures += measure_phases(options, work, *input);
    if (options.timeline) failures += measure_timeline(options, work, *input);
    // A generated input is deleted once its size is done, to save disk space. A given file is
    // never deleted.
    if (options.input.empty() && !work.keep) fs::remove(input->path);
  }
  // The time-per-row comparison between the largest and smallest sizes needs at least two sizes
  // measured with --whole.
  if (whole_sizes.size() >= 2) print_scaling(whole_sizes);
  if (options.hostile_header) failures += measure_hostile_header(options, work);

  if (work.keep) {
    // Reuses the environment value as the target folder.
    keep_work_folder(work.root, keep);
  } else {
    fs::remove_all(work.root);
  }
  // Each mode adds its own failure count, so any failure anywhere gives exit status 1.
  return failures == 0 ? 0 : 1;
}
