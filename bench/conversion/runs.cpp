// Runs in child processes, the conversion's arguments and the figure lines.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "common/worker_threads.hpp"
#include "conversion_bench.hpp"
#include "main/commands/command_table.hpp"

namespace velk::bench {
namespace {

/// A child's seconds, sent to the parent through a pipe.
class Stopwatch {
 public:
  // The pipe is opened before run_quietly hands the body to in_child, so the side that runs the
  // body and the caller that waits share both ends.
  Stopwatch() {
    if (pipe(fds_) != 0) std::perror("pipe");
  }
  ~Stopwatch() {
    close(fds_[0]);
    close(fds_[1]);
  }
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;
  void send(double seconds) const {
    if (write(fds_[1], &seconds, sizeof seconds) != sizeof seconds) std::perror("write");
  }
  double receive() const {
    // Starts at -1 so that a short or failed read yields -1, the same mark that a failed run gets.
    double seconds = -1;
    return read(fds_[0], &seconds, sizeof seconds) == sizeof seconds ? seconds : -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace

fs::path Work::run_folder(const std::string& name) const {
  const fs::path folder = root / name;
  // Any folder left with this name is removed, so each run starts empty.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void Work::done_with(const fs::path& folder) const {
  if (!keep) fs::remove_all(folder);
}

Run run_quietly(unsigned threads, const std::function<double()>& body) {
  Stopwatch watch;
  // Stdout and stderr are flushed first so that pending text is not lost. They are then copied
  // into report and diagnostics before fds 1 and 2 go to /dev/null. The conversion's own printing
  // is silenced, while the figures still reach the terminal.
  auto [status, peak] = in_child([&] {
    if (threads > 0) setenv("VELK_WORKER_THREADS", std::to_string(threads).c_str(), 1);
    std::fflush(stdout);
    std::fflush(stderr);
    report = fdopen(dup(STDOUT_FILENO), "w");
    diagnostics = fdopen(dup(STDERR_FILENO), "w");
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    ::close(null);
    const double s = body();
    std::fflush(report);
    std::fflush(diagnostics);
    watch.send(s);
    // A negative result from body becomes exit status 1. The pipe is then never read, and seconds
    // stays -1.
    return s < 0 ? 1 : 0;
  });
  Run run;
  run.seconds = status == 0 ? watch.receive() : -1;
  run.peak_mb = peak;
  return run;
}

// Zero means the count comes from the environment.
unsigned effective_threads(unsigned threads) { return threads > 0 ? threads : worker_threads_from_environment(); }

nlohmann::json conversion_arguments(const Options& options, const Input& input, const fs::path& out_dir,
                                    bool validation) {
  nlohmann::json args = {{"selectedFile", input.path.string()}, {"selectedOutputDir", out_dir.string()},
                         {"tableData", input.mapping},          {"datasetId", options.dataset},
                         {"displayDatasetId", options.dataset}, {"redDataCheck", options.red_list},
                         {"locationItems", all_locations_off()}};
  // The key is set only when validation is off.
  if (!validation) args["skipDataValidation"] = true;
  return args;
}

CommandOutcome convert_through_router(AppHandle& app, const nlohmann::json& args, bool validation) {
  if (!validation) app.core_state().set_admin_unlocked(true);
  std::promise<CommandAnswer> answer;
  auto future = answer.get_future();
  command_router(app, "execute_conversion", args, [&answer](CommandAnswer a) { answer.set_value(std::move(a)); });
  // The router's callback fulfils the promise. get() blocks here until the answer arrives.
  CommandAnswer result = future.get();
  return {result.ok, std::move(result.text)};
}

void print_run(const char* what, std::size_t rows, const Run& run) {
  if (!run.ok()) {
    std::printf("    %-24s FAILED  [%s]\n", what, machine_note().c_str());
    return;
  }
  // With zero rows the per-row figure is 0 rather than a division by zero. For example, 5 s over
  // 100,000 rows prints 50.00 us/row.
  std::printf("    %-24s %8.2f s  %7.2f us/row  peak RSS %6.0f MB  [%s]\n", what, run.seconds,
              rows == 0 ? 0.0 : run.seconds * 1e6 / static_cast<double>(rows), run.peak_mb, machine_note().c_str());
}

}  // namespace velk::bench
