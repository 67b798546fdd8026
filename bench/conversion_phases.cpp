// Where the time and the memory of one whole conversion go: the conversion
// of the curator-like input through the command router, with every console
// line and the first and last event of each kind stamped with the seconds
// since the call and the process's resident and peak memory at that moment.
//
//   bench_conversion_phases [--rows N] [--input FILE] [--threads T] [--app-dir DIR]
//
// Without --input it writes the curator-like workbook of N rows (100000 by
// default) to the temporary folder first; with --input it converts that
// file (one written earlier, so that large sizes are generated once).
// Threads: VELK_WORKER_THREADS when given, else every core. With
// VELK_BENCH_KEEP_OUTPUTS=DIR the outputs are kept in DIR (to compare builds).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "bench_support.hpp"
#include "main/commands/column_catalogue.hpp"
#include "main/commands/command_table.hpp"
#include "main/commands/excel_columns.hpp"
#include "main/rules_db_cache.hpp"
#include "synthetic_input.hpp"

namespace {

using velk::bench::BenchApp;
using velk::bench::Clock;
using velk::bench::seconds_since;
namespace fs = std::filesystem;

/// VmRSS and VmHWM of this process, in MB.
std::pair<double, double> memory_mb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double rss = 0, peak = 0;
  while (status >> key) {
    double kb = 0;
    if (key == "VmRSS:" && status >> kb) rss = kb / 1024.0;
    if (key == "VmHWM:" && status >> kb) peak = kb / 1024.0;
  }
  return {rss, peak};
}

/// The timeline: one stamped line per console line and per event kept.
class Timeline {
 public:
  explicit Timeline(Clock::time_point start) : start_(start) {}
  void stamp(const std::string& what) {
    const auto [rss, peak] = memory_mb();
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%8.3f s  rss %7.0f MB  peak %7.0f MB  %s\n", seconds_since(start_), rss, peak,
                 what.c_str());
  }

 private:
  Clock::time_point start_;
  std::mutex mutex_;
};

/// A console whose finished lines are stamped on the timeline: the first
/// line after a pause of 20 ms, and every line that begins no run of debug
/// lines; the lines in between are only counted, so that a conversion that
/// prints a line per row is not slowed down by the stamping.
class StampingConsole : public std::streambuf {
 public:
  explicit StampingConsole(Timeline& timeline) : timeline_(timeline) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    if (c == '\n') {
      const bool debug = line_.rfind("[DEBUG]", 0) == 0;
      if (!debug || seconds_since(last_) > 0.02) {
        std::string what = line_.size() > 120 ? line_.substr(0, 120) + "..." : line_;
        if (skipped_ > 0) what = "(" + std::to_string(skipped_) + " lines not shown) " + what;
        timeline_.stamp(what);
        skipped_ = 0;
        last_ = Clock::now();
      } else {
        ++skipped_;
      }
      line_.clear();
    } else {
      line_.push_back(static_cast<char>(c));
    }
    return c;
  }

 private:
  Timeline& timeline_;
  std::string line_;
  std::size_t skipped_ = 0;
  Clock::time_point last_ = Clock::now();
};

/// An application handle that stamps the first event of each kind and
/// the events at whole tens of percent.
class StampingApp : public BenchApp {
 public:
  StampingApp(fs::path app_dir, fs::path work, Timeline& timeline)
      : BenchApp(std::move(app_dir), std::move(work)), timeline_(timeline) {}
  void emit(const std::string& name, const nlohmann::json& payload) override {
    BenchApp::emit(name, payload);
    std::lock_guard lock(mutex_);
    const std::string text = payload.dump();
    const bool first = seen_.insert(name).second;
    if (first || text != last_[name]) {
      const bool tens = payload.is_number() && static_cast<long>(payload.get<double>()) % 10 == 0;
      if (first || (tens && text != last_[name])) timeline_.stamp("event " + name + " " + text);
      last_[name] = text;
    }
  }

 private:
  Timeline& timeline_;
  std::mutex mutex_;
  std::set<std::string> seen_;
  std::map<std::string, std::string> last_;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = 100000;
  fs::path input;
  fs::path app_dir = velk::bench::default_app_dir();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--input" && i + 1 < argc) {
      input = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      setenv("VELK_WORKER_THREADS", argv[++i], 1);
    } else if (arg == "--app-dir" && i + 1 < argc) {
      app_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--input FILE] [--threads T] [--app-dir DIR]\n", argv[0]);
      return 2;
    }
  }
  const fs::path work = velk::bench::make_work_folder("phases");
  if (input.empty()) {
    input = work / "curator.xlsx";
    if (velk::bench::write_curator_workbook(input.string(), rows) != LXW_NO_ERROR)
      return std::fprintf(stderr, "cannot write the curator-like input\n"), 1;
  }
  std::fprintf(stderr, "machine: %u cores, threads %s, input %s (%.1f MB)\n", std::thread::hardware_concurrency(),
               std::getenv("VELK_WORKER_THREADS") ? std::getenv("VELK_WORKER_THREADS") : "all",
               input.string().c_str(), static_cast<double>(fs::file_size(input)) / 1e6);

  nlohmann::json mapping;
  {
    BenchApp app(app_dir, work);
    if (auto prepared = velk::prepare_initial_db(app); !prepared)
      return std::fprintf(stderr, "rules database: %s\n", prepared.error().c_str()), 1;
    auto headers = velk::get_excel_columns(app, input.string());
    if (!headers) return std::fprintf(stderr, "headers: %s\n", headers.error().c_str()), 1;
    auto catalogue = velk::load_velk_columns(app);
    if (!catalogue) return std::fprintf(stderr, "catalogue: %s\n", catalogue.error().c_str()), 1;
    mapping = velk::bench::page_table_data(nlohmann::json::parse(*catalogue), *headers);
  }

  const auto start = Clock::now();
  Timeline timeline(start);
  StampingConsole console(timeline);
  std::streambuf* const old = std::cout.rdbuf(&console);
  StampingApp app(app_dir, work, timeline);
  const nlohmann::json args = {{"selectedFile", input.string()}, {"selectedOutputDir", work.string()},
                               {"tableData", mapping},          {"datasetId", ""},
                               {"displayDatasetId", ""},         {"redDataCheck", "動物"},
                               {"locationItems", velk::bench::all_locations_off()}};
  std::promise<velk::CommandAnswer> answer;
  velk::command_router(app, "execute_conversion", args,
                       [&answer](velk::CommandAnswer a) { answer.set_value(std::move(a)); });
  const velk::CommandAnswer result = answer.get_future().get();
  std::cout.flush();
  std::cout.rdbuf(old);
  timeline.stamp(result.ok ? "answered" : "failed: " + result.text);
  if (const char* keep = std::getenv("VELK_BENCH_KEEP_OUTPUTS")) {
    // For comparing outputs between builds: the whole work folder, moved.
    fs::remove_all(keep);
    fs::rename(work, keep);
  } else {
    fs::remove_all(work);
  }
  return result.ok ? 0 : 1;
}
