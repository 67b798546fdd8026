/*
 * Reads and writes whole files through open, read, write and close, reporting each failure as a
 * std::error_code built from errno.
 */
#include "common/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velk {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

FileBytes read_whole_file(const std::filesystem::path& path) {
  FileBytes result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = last_error();
    return result;
  }
  struct stat info {};
  // The size from fstat is only a hint for reserving. Reading continues until read returns 0, so a
  // special file or a file that changes size is still read to its end.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = last_error();
      // A failed read returns no partial content.
      result.bytes.clear();
      break;
    }
    if (got == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return result;
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked; the loop resumes from the first byte not yet written.
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const std::error_code error = last_error();
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(put);
  }
  // A failing close of a written file is a write failure: the data may not
  // have reached the disk.
  return ::close(fd) == 0 ? std::error_code{} : last_error();
}

}  // namespace velk
