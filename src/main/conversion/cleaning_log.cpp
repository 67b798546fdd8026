#include "main/conversion/cleaning_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/debug_quote.hpp"
#include "common/system_error.hpp"

namespace velk {

namespace {

/// What of a write that failed part-way stays in the file.
enum class Keep {
  kWholeLines,  // the lines that reached the file whole
  kNothing,     // nothing: the bytes are one entry, whole or absent
};

/// An exclusive lock (flock) on an open log, held until destroyed. A file
/// system that has no locks leaves the log unlocked.
class LogLock {
 public:
  explicit LogLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        fd_ = -1;
        break;
      }
    }
  }
  ~LogLock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  LogLock(LogLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LogLock& operator=(LogLock&&) = delete;

 private:
  int fd_;
};

/// Whether `fd` is a regular file, and where it ends.
std::optional<off_t> regular_file_end(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_size;
}

/// Empties a regular file (other files are left as they are). False, with
/// errno set, when it cannot be done.
bool empty_log(int fd) { return !regular_file_end(fd) || ::ftruncate(fd, 0) == 0; }

/// Appends `bytes` to a log whose lock the caller holds. When a write
/// fails, after part of them reached the file (a full disk takes what
/// fits, then refuses the rest), the file is cut back to what `keep` keeps,
/// so that it never ends in part of a line. False, with the write's errno,
/// when not all bytes were written.
bool append_to_log(int fd, std::string_view bytes, Keep keep) {
  // The log is opened for appending, so the write begins where it ends now.
  const std::optional<off_t> end = regular_file_end(fd);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (written == bytes.size()) return true;
  const int error = errno;
  std::size_t kept = 0;
  if (keep == Keep::kWholeLines) {
    const std::size_t last_line_feed = bytes.substr(0, written).rfind('\n');
    if (last_line_feed != std::string_view::npos) kept = last_line_feed + 1;
  }
  if (end && kept < written) (void)::ftruncate(fd, *end + static_cast<off_t>(kept));
  errno = error;
  return false;
}

/// Closes `fd` after a step that failed with `text`, or else answers
/// `prefix` with the system's text when the close fails.
Result<void> close_log(int fd, std::string_view prefix, std::optional<std::string> text) {
  if (text) {
    ::close(fd);
    return fail(std::string(prefix) + *text);
  }
  if (::close(fd) != 0) return fail(std::string(prefix) + system_error_text(errno));
  return {};
}

constexpr int kLogOpenFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
constexpr std::string_view kHeaderWriteFailed = "Failed to write header: ";

}  // namespace

struct CleaningLog::Held {
  explicit Held(int log) : fd(log), lock(log) {}
  int fd;
  LogLock lock;
};

CleaningLog::CleaningLog(std::unique_ptr<Held> held) : held_(std::move(held)) {}
CleaningLog::CleaningLog(CleaningLog&&) noexcept = default;
CleaningLog::~CleaningLog() {
  if (held_) (void)close();
}

Result<CleaningLog> CleaningLog::create(const std::filesystem::path& path) {
  const auto cannot_create = [&path] {
    return "Failed to create log file at " + debug_quote(path.native()) + ": ";
  };
  // Emptied once the lock is held rather than at the open, so that the log
  // of a conversion still running is left whole until it has ended.
  const int fd = ::open(path.c_str(), kLogOpenFlags, 0666);
  if (fd < 0) return fail(cannot_create() + system_error_text(errno));
  auto held = std::make_unique<Held>(fd);
  if (!empty_log(fd)) {
    const std::string emptying = system_error_text(errno);
    held.reset();
    return close_log(fd, cannot_create(), emptying).take_error();
  }
  if (!append_to_log(fd, kCleaningLogHeader, Keep::kNothing)) {
    const std::string writing = system_error_text(errno);
    held.reset();
    return close_log(fd, kHeaderWriteFailed, writing).take_error();
  }
  return CleaningLog(std::move(held));
}

Result<void> CleaningLog::close() {
  const int fd = held_->fd;
  held_.reset();  // the lock goes first, then the file
  return close_log(fd, kHeaderWriteFailed, std::nullopt);
}

Result<void> write_log_header(const std::filesystem::path& path) {
  auto log = CleaningLog::create(path);
  if (!log) return std::move(log).take_error();
  return log->close();
}

void append_cleaning_log_line(std::string& out, std::uint64_t row, std::string_view column,
                              std::string_view cleaning_type, std::string_view original, std::string_view cleaned) {
  char digits[24];
  auto digits_end = std::to_chars(digits, digits + sizeof digits, row).ptr;
  out.reserve(out.size() + static_cast<std::size_t>(digits_end - digits) + column.size() + cleaning_type.size() +
              original.size() + cleaned.size() + 5);
  out.append(digits, digits_end);
  for (std::string_view field : {column, cleaning_type, original, cleaned}) {
    out.push_back('\t');
    out.append(field);
  }
  out.push_back('\n');
}

Result<void> write_cleaning_log(const std::filesystem::path& path, const CleaningLogEntry& entry) {
  int fd = ::open(path.c_str(), kLogOpenFlags, 0666);
  if (fd < 0) return fail("Failed to open log file: " + system_error_text(errno));
  std::string line;
  append_cleaning_log_line(line, entry.row, entry.column, entry.cleaning_type, entry.original, entry.cleaned);
  // One write per entry, whole or not at all: its texts may hold line feeds
  // of their own.
  std::optional<std::string> writing;
  {
    const LogLock lock(fd);
    if (!append_to_log(fd, line, Keep::kNothing)) writing = system_error_text(errno);
  }
  return close_log(fd, "Failed to write to log file: ", writing);
}

namespace {
// Large enough that a heavily cleaned conversion makes few system calls,
// small enough not to matter beside the rows.
constexpr std::size_t kLogBufferSize = std::size_t{1} << 20;
}  // namespace

CleaningLogStream::CleaningLogStream(const CleaningLog& log) : fd_(log.held_->fd) {}

CleaningLogStream::~CleaningLogStream() { flush(); }

void CleaningLogStream::append(std::string_view lines) {
  if (buffer_.size() + lines.size() > kLogBufferSize) flush();
  if (lines.size() >= kLogBufferSize) {
    (void)append_to_log(fd_, lines, Keep::kWholeLines);
    return;
  }
  buffer_.append(lines);
}

void CleaningLogStream::flush() {
  // A failed write drops the lines that did not reach the file whole.
  if (!buffer_.empty()) (void)append_to_log(fd_, buffer_, Keep::kWholeLines);
  buffer_.clear();
}

}  // namespace velk
