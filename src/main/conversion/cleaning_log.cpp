#include "main/conversion/cleaning_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include "common/debug_quote.hpp"
#include "common/system_error.hpp"

namespace velk {

namespace {

/// What of a write that failed part-way stays in the file.
enum class Keep {
  kWholeLines,  // the lines that reached the file whole
  kNothing,     // nothing: the bytes are one entry, whole or absent
};

/// One append to an open log, under the log's lock. Every writer of a log
/// takes the lock (flock) around each write, so two conversions writing the
/// same log interleave whole writes, a header never lands after lines, and
/// the end of the file is known while a write is cut back. A file system
/// that has no locks leaves the writes unlocked.
class LockedAppend {
 public:
  explicit LockedAppend(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        locked_ = false;
        break;
      }
    }
    struct stat info {};
    regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    end_ = regular_ ? info.st_size : 0;
  }
  ~LockedAppend() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  LockedAppend(const LockedAppend&) = delete;
  LockedAppend& operator=(const LockedAppend&) = delete;

  /// Empties a regular file (other files are left as they are). False, with
  /// errno set, when it cannot be done.
  bool empty() {
    if (!regular_) return true;
    if (::ftruncate(fd_, 0) != 0) return false;
    end_ = 0;
    return true;
  }

  /// Appends `bytes`. When a write fails, after part of them reached the
  /// file (a full disk takes what fits, then refuses the rest), the file is
  /// cut back to what `keep` keeps, so that it never ends in part of a
  /// line. False, with the write's errno, when not all bytes were written.
  bool append(std::string_view bytes, Keep keep) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    if (written == bytes.size()) {
      end_ += static_cast<off_t>(written);
      return true;
    }
    const int error = errno;
    std::size_t kept = 0;
    if (keep == Keep::kWholeLines) {
      const std::size_t last_line_feed = bytes.substr(0, written).rfind('\n');
      if (last_line_feed != std::string_view::npos) kept = last_line_feed + 1;
    }
    // The log is opened for appending, so the write began where the file
    // ended when the lock was taken.
    if (regular_ && kept < written) (void)::ftruncate(fd_, end_ + static_cast<off_t>(kept));
    end_ += static_cast<off_t>(kept);
    errno = error;
    return false;
  }

 private:
  int fd_;
  bool locked_ = true;
  bool regular_ = false;
  off_t end_ = 0;  // where the file ends, as far as this writer's appends know
};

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

}  // namespace

Result<void> write_log_header(const std::filesystem::path& path) {
  const auto cannot_create = [&path] {
    return "Failed to create log file at " + debug_quote(path.native()) + ": ";
  };
  // Emptied under the lock rather than at the open, so that lines another
  // conversion appends meanwhile go either before the truncation or after
  // the header.
  int fd = ::open(path.c_str(), kLogOpenFlags, 0666);
  if (fd < 0) return fail(cannot_create() + system_error_text(errno));
  std::optional<std::string> emptying, writing;
  {
    LockedAppend log(fd);
    if (!log.empty()) {
      emptying = system_error_text(errno);
    } else if (!log.append(kCleaningLogHeader, Keep::kNothing)) {
      writing = system_error_text(errno);
    }
  }
  if (emptying) return close_log(fd, cannot_create(), emptying);
  return close_log(fd, "Failed to write header: ", writing);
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
    LockedAppend log(fd);
    if (!log.append(line, Keep::kNothing)) writing = system_error_text(errno);
  }
  return close_log(fd, "Failed to write to log file: ", writing);
}

namespace {
// Large enough that a heavily cleaned conversion makes few system calls,
// small enough not to matter beside the rows.
constexpr std::size_t kLogBufferSize = std::size_t{1} << 20;
}  // namespace

CleaningLogStream::CleaningLogStream(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), kLogOpenFlags, 0666)) {}

CleaningLogStream::~CleaningLogStream() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

void CleaningLogStream::append(std::string_view lines) {
  if (fd_ < 0) return;
  if (buffer_.size() + lines.size() > kLogBufferSize) flush();
  if (lines.size() >= kLogBufferSize) {
    (void)LockedAppend(fd_).append(lines, Keep::kWholeLines);
    return;
  }
  buffer_.append(lines);
}

void CleaningLogStream::flush() {
  // A failed write drops the lines that did not reach the file whole.
  if (fd_ >= 0 && !buffer_.empty()) (void)LockedAppend(fd_).append(buffer_, Keep::kWholeLines);
  buffer_.clear();
}

}  // namespace velk
