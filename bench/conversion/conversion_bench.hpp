// What the modes of bench_conversion share: the options, the input being
// measured, runs in child processes of their own, and the conversion's
// arguments as the page sends them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"

namespace velk::bench {

struct Options {
  // The modes; none given means whole and header.
  bool whole = false;
  bool phases = false;
  bool timeline = false;
  bool header = false;
  bool hostile_header = false;

  std::vector<std::size_t> sizes;           ///< --rows, in order
  bool standard = false;                    ///< --standard: the standard workbook instead of the curator-like one
  fs::path input;                           ///< --input: a file to convert instead of a generated one
  fs::path mapping;                         ///< --mapping: the tableData to send
  std::vector<unsigned> threads;            ///< --threads; 0 leaves VELK_WORKER_THREADS as it is
  std::vector<bool> validation = {true};    ///< --validation: on, off or both (on first)
  std::string red_list = "動物";           ///< --red-list: redDataCheck
  std::string dataset;                      ///< --dataset: datasetId, none by default
  fs::path app_dir;                         ///< --app-dir: the folder that holds resources/
  int repeat = 3;                           ///< --repeat: runs of each header measurement
  bool columns_only = false;                ///< --columns-only: no whole-sheet read in the header measurement
  std::vector<std::size_t> header_cells;    ///< --header-cells: how often the hostile header rows give A1

  /// The thread counts of a mode's runs: those given, else the mode's own.
  std::vector<unsigned> threads_or(std::vector<unsigned> fallback) const {
    return threads.empty() ? fallback : threads;
  }
};

/// One input under measurement and the mapping the page sends for it.
struct Input {
  fs::path path;
  std::string label;      ///< "curator-like", "standard" or the file's name
  std::size_t rows = 0;   ///< data rows (below the header row)
  nlohmann::json mapping; ///< tableData
};

/// The work folder: the rules database's cache, generated inputs and the
/// runs' outputs. Kept whole in VELK_BENCH_KEEP_OUTPUTS when that is set.
struct Work {
  fs::path root;
  fs::path app_dir;
  bool keep = false;

  /// A fresh output folder for one run, named after what it measures.
  fs::path run_folder(const std::string& name) const;
  /// Removes a run's outputs unless they are kept.
  void done_with(const fs::path& folder) const;
};

/// Where a child's figures and failure texts go once its console is
/// silenced: this process's standard output and error as they were.
extern FILE* report;
extern FILE* diagnostics;

/// One measured run: its seconds (negative when it failed) and the peak
/// resident memory of its process.
struct Run {
  double seconds = -1;
  double peak_mb = 0;
  bool ok() const { return seconds >= 0; }
};

/// Runs `body` in a child process with VELK_WORKER_THREADS at `threads`
/// (unless 0) and its standard output and error sent to /dev/null, so the
/// conversion's console lines neither drown the figures nor slow it down;
/// `report` and `diagnostics` still reach the terminal. `body` answers
/// seconds, negative on failure.
Run run_quietly(unsigned threads, const std::function<double()>& body);

/// The thread count a run at `threads` gets: `threads`, or for 0 what
/// VELK_WORKER_THREADS or the machine gives.
unsigned effective_threads(unsigned threads);

/// The arguments of execute_conversion as the page sends them.
nlohmann::json conversion_arguments(const Options& options, const Input& input, const fs::path& out_dir,
                                    bool validation);

/// Runs execute_conversion through the command router and waits for its
/// answer. Without validation the admin unlock is given first, as skipping
/// a step needs it.
struct CommandOutcome {
  bool ok = false;
  std::string text;
};
CommandOutcome convert_through_router(AppHandle& app, const nlohmann::json& args, bool validation);

/// "validation on" or "validation off".
inline const char* validation_label(bool validation) { return validation ? "validation on" : "validation off"; }

/// Prints "    what   S s  U us/row  peak RSS M MB  [machine]".
void print_run(const char* what, std::size_t rows, const Run& run);

// ---- the modes ----------------------------------------------------------------

/// The figures of the whole conversion at one size, for the time per row
/// across sizes.
struct WholeFigures {
  std::size_t rows = 0;
  std::map<std::pair<unsigned, bool>, Run> whole;  ///< by thread count and validation
};

int measure_whole(const Options& options, const Work& work, const Input& input, WholeFigures& figures);
void print_scaling(const std::vector<WholeFigures>& sizes);
int measure_phases(const Options& options, const Work& work, const Input& input);
int measure_timeline(const Options& options, const Work& work, const Input& input);
int measure_header(const Options& options, const fs::path& input);
int measure_hostile_header(const Options& options, const Work& work);

}  // namespace velk::bench
