// --timeline: where the time and the memory of one whole conversion go. The
// conversion runs through the command router as the page calls it, with
// every console line and the first and last event of each kind stamped with
// the seconds since the call and the process's resident and peak memory at
// that moment.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <streambuf>
#include <string>

#include "conversion_bench.hpp"

namespace velk::bench {
namespace {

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
    std::fprintf(report, "%8.3f s  rss %7.0f MB  peak %7.0f MB  [%s]  %s\n", seconds_since(start_), rss, peak,
                 machine_note().c_str(), what.c_str());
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

double stamped_conversion(const Options& options, const Work& work, const Input& input, const fs::path& out_dir,
                          bool validation) {
  const auto args = conversion_arguments(options, input, out_dir, validation);
  const auto start = Clock::now();
  Timeline timeline(start);
  StampingConsole console(timeline);
  std::streambuf* const old = std::cout.rdbuf(&console);
  StampingApp app(work.app_dir, work.root, timeline);
  const CommandOutcome result = convert_through_router(app, args, validation);
  std::cout.flush();
  std::cout.rdbuf(old);
  const double s = seconds_since(start);
  timeline.stamp(result.ok ? "answered" : "failed: " + result.text);
  return result.ok ? s : -1;
}

}  // namespace

int measure_timeline(const Options& options, const Work& work, const Input& input) {
  int failures = 0;
  const std::string stem = input.path.stem().string();
  for (const unsigned threads : options.threads_or({0})) {
    for (const bool validation : options.validation) {
      const unsigned n = effective_threads(threads);
      std::printf("  timeline, %u thread%s, %s  [%s]\n", n, n == 1 ? "" : "s", validation_label(validation),
                  machine_note().c_str());
      const fs::path out_dir =
          work.run_folder("timeline_" + stem + "_" + std::to_string(n) + "t" + (validation ? "" : "_novalidation"));
      const Run run =
          run_quietly(threads, [&] { return stamped_conversion(options, work, input, out_dir, validation); });
      work.done_with(out_dir);
      print_run("timeline run", input.rows, run);
      failures += !run.ok();
    }
  }
  return failures;
}

}  // namespace velk::bench
