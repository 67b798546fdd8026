/*
 * Forks a child that sets its own processor-time and address-space limits, runs the body and
 * writes the body's text into a pipe. The parent reads that pipe to its end, reaps the child and
 * turns a death by signal into a text. The parent reads before it calls waitpid, because a child
 * whose text is larger than the pipe holds would otherwise block on write while the parent waits
 * on it forever.
 */
#include "support/bounded_run.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <fstream>
#include <new>

namespace velk::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The address space the process has mapped now.
std::size_t mapped_bytes() {
  // The first field of statm is the whole mapped size in pages, and the page size turns it into
  // bytes. If the file cannot be read, pages stays 0.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A failed or zero-length write stops silently, and the parent then gets a shortened text.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void run_child(const RunBounds& bounds, const std::function<std::string()>& body, int out) {
  // Past the soft limit the child gets SIGXCPU. The hard limit one second later kills it even if
  // that signal is caught.
  const rlim_t cpu = kSanitized ? bounds.cpu_seconds * 10 : bounds.cpu_seconds;
  const rlimit cpu_limit{cpu, cpu + 1};
  setrlimit(RLIMIT_CPU, &cpu_limit);
  if (!kSanitized) {
    // The limit starts from what the child has already mapped after the fork, so memory_bytes is
    // only what the body may add.
    const rlim_t memory = mapped_bytes() + bounds.memory_bytes;
    const rlimit memory_limit{memory, memory};
    setrlimit(RLIMIT_AS, &memory_limit);
  }
  std::string text;
  try {
    text = body();
  } catch (const std::bad_alloc&) {
    text = "out of memory";
  } catch (const std::exception& e) {
    text = std::string("threw: ") + e.what();
  }
  write_all(out, text);
  // _exit skips the atexit handlers and static destructors copied from the parent, the test
  // framework's among them.
  _exit(0);
}

}  // namespace

std::string run_bounded(const RunBounds& bounds, const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "cannot make a pipe";
  const pid_t child = fork();
  if (child < 0) return "cannot fork";
  if (child == 0) {
    close(pipe_fds[0]);
    run_child(bounds, body, pipe_fds[1]);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU) return "out of processor time";
    return "ended by signal " + std::to_string(signal);
  }
  return text;
}

}  // namespace velk::test
