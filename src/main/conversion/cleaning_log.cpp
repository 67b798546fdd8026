#include "main/conversion/cleaning_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/debug_quote.hpp"
#include "common/file_io.hpp"
#include "common/system_error.hpp"

namespace velk {

namespace {

// Writes `bytes` to an open file and closes it; a failed write or close
// answers `prefix` with the system's text.
Result<void> write_and_close(int fd, std::string_view bytes, std::string_view prefix) {
  if (!write_all_to(fd, bytes)) {
    std::string text = system_error_text(errno);
    ::close(fd);
    return fail(std::string(prefix) + text);
  }
  if (::close(fd) != 0) return fail(std::string(prefix) + system_error_text(errno));
  return {};
}

}  // namespace

Result<void> write_log_header(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail("Failed to create log file at " + debug_quote(path.native()) + ": " + system_error_text(errno));
  return write_and_close(fd, kCleaningLogHeader, "Failed to write header: ");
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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return fail("Failed to open log file: " + system_error_text(errno));
  std::string line;
  append_cleaning_log_line(line, entry.row, entry.column, entry.cleaning_type, entry.original, entry.cleaned);
  // One write per line, so that even a line appended while another writer
  // appends to the same log stays whole.
  return write_and_close(fd, line, "Failed to write to log file: ");
}

namespace {
// Large enough that a heavily cleaned conversion makes few system calls,
// small enough not to matter beside the rows.
constexpr std::size_t kLogBufferSize = std::size_t{1} << 20;
}  // namespace

CleaningLogStream::CleaningLogStream(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666)) {}

CleaningLogStream::~CleaningLogStream() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

void CleaningLogStream::append(std::string_view lines) {
  if (fd_ < 0) return;
  if (buffer_.size() + lines.size() > kLogBufferSize) flush();
  if (lines.size() >= kLogBufferSize) {
    (void)write_all_to(fd_, lines);  // a failed write drops these lines
    return;
  }
  buffer_.append(lines);
}

void CleaningLogStream::flush() {
  if (fd_ >= 0 && !buffer_.empty()) (void)write_all_to(fd_, buffer_);  // a failed write drops these lines
  buffer_.clear();
}

}  // namespace velk
