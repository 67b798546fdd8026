// What the benchmarks share: an application handle without a window over
// the build's resources, child processes for per-run peak memory, this
// process's memory, and timing.
#pragma once

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/worker_threads.hpp"
#include "main/app_handle.hpp"
#include "main/commands/page_records.hpp"
#include "main/core_state.hpp"

namespace velk::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The processing units this process may run on, as nproc counts them.
inline unsigned cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

/// The machine's load averages over 1, 5 and 15 minutes, as uptime shows
/// them: "3.20 2.90 2.50".
inline std::string load_averages() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

/// What goes with every figure a benchmark prints, as the machine is shared
/// and figures mean little without it: "8 cores, load 3.20 2.90 2.50".
inline std::string machine_note() {
  return std::to_string(cores()) + " cores, load " + load_averages();
}

/// A work folder of this process's own in the temporary folder,
/// velk_bench_<name>_<pid>, created (the benchmark removes it at the end).
inline fs::path make_work_folder(const std::string& name) {
  const fs::path work = fs::temp_directory_path() / ("velk_bench_" + name + "_" + std::to_string(getpid()));
  fs::create_directories(work);
  return work;
}

/// The build folder, which holds resources/: the parent of this program's folder.
inline fs::path default_app_dir() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path().parent_path();
}

/// An application handle without a window: the build's resources, the cache
/// and data folders in the work folder, events counted.
class BenchApp : public AppHandle {
 public:
  /// Its conversions use the thread count that VELK_WORKER_THREADS gives
  /// when the handle is made (each measured run sets it in its own process).
  BenchApp(fs::path app_dir, fs::path work)
      : app_dir_(std::move(app_dir)), work_(std::move(work)), state_(worker_threads_from_environment()) {}
  Result<fs::path> resource_dir() const override { return app_dir_; }
  Result<fs::path> app_cache_dir() const override { return work_ / "cache"; }
  Result<fs::path> app_data_dir() const override { return work_ / "data"; }
  void emit(const std::string&, const nlohmann::json&) override { ++events; }
  CoreState& core_state() override { return state_; }
  std::size_t events = 0;

 private:
  fs::path app_dir_;
  fs::path work_;
  CoreState state_;
};

/// Runs `body` in a child process; answers its exit status and peak RSS (MB).
template <class Body>
std::pair<int, double> in_child(Body body) {
  std::cout.flush();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int status = body();
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

/// The current and the peak resident set size of this process, in KiB.
inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

/// Bytes the allocator has handed out and not yet got back (what the
/// program holds, as against the resident pages the allocator keeps), in
/// MiB.
inline double heap_in_use_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

/// Starts a new peak: VmHWM is reset to the current RSS.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// The fourteen locality switches, all off.
inline nlohmann::json all_locations_off() {
  nlohmann::json items = nlohmann::json::object();
  for (const auto& field : location_item_fields()) items[std::string(field.key)] = false;
  return items;
}

}  // namespace velk::bench
