#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/system_error.hpp"

namespace velk {

namespace {

// Names made by this process so far; two writers of one path in one
// process, which share the pid, differ here.
std::atomic<std::uint64_t> temporary_names_made{0};

std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // No entropy yet (early boot): the pid and the counter already keep the
  // name unique among live processes; the clock only spreads it further.
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
         0x9E3779B97F4A7C15ull;
}

// Tries with a name that exists before giving up; each try has a new
// counter value and new random bits, so more than one is already unlikely.
constexpr int kCreateAttempts = 64;

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::string text = system_error_text(errno);
      ::close(fd);
      return fail(std::move(text));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  if (!write_all_to(fd, bytes)) {
    std::string text = system_error_text(errno);
    ::close(fd);
    return fail(std::move(text));
  }
  // A failing close of a written file is a write failure: the data may not
  // have reached the disk.
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return {};
}

bool write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::filesystem::path temporary_name_beside(const std::filesystem::path& target) {
  const std::uint64_t made = temporary_names_made.fetch_add(1, std::memory_order_relaxed);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld-%llu-%016llx.tmp", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(made), static_cast<unsigned long long>(random_bits()));
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

Result<TemporaryFile> create_temporary_beside(const std::filesystem::path& target) {
  for (int attempt = 0;; ++attempt) {
    TemporaryFile temp{temporary_name_beside(target)};
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.fd >= 0) return temp;
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) return fail(system_error_text(errno));
  }
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  auto temp = create_temporary_beside(path);
  if (!temp) return std::move(temp).take_error();
  if (!write_all_to(temp->fd, bytes) || ::fsync(temp->fd) != 0) {
    std::string text = system_error_text(errno);
    ::close(temp->fd);
    ::unlink(temp->path.c_str());
    return fail(text);
  }
  if (::close(temp->fd) != 0 || ::rename(temp->path.c_str(), path.c_str()) != 0) {
    std::string text = system_error_text(errno);
    ::unlink(temp->path.c_str());
    return fail(text);
  }
  return {};
}

}  // namespace velk
