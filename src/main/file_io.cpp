/*
 * Wraps POSIX open, read, write, fsync, rename and close into whole-file helpers that report
 * failures as the system's error text, and checks byte strings for well-formed UTF-8. The helpers
 * retry calls interrupted by a signal and close their descriptor on every path, taking the error
 * text from errno before a later close or unlink can change it.
 */
#include "main/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_error.hpp"

namespace velk {

bool write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted call retries the same bytes; a short write loops on the remainder.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

namespace {

// Closes `fd`, keeping the errno of an earlier failure.
void close_keeping_errno(int fd) {
  int saved = errno;
  ::close(fd);
  // Restoring errno lets the caller report the write failure rather than whatever close set.
  errno = saved;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  std::string content;
  // Reads in 64 KiB pieces until read returns 0 at end of file.
  char buffer[1 << 16];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::string text = system_error_text(errno);
      ::close(fd);
      return fail(text);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  if (!write_all_to(fd, bytes)) {
    close_keeping_errno(fd);
    return fail(system_error_text(errno));
  }
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  auto temp = path;
  // The pid suffix keeps processes replacing the same path from sharing a temporary file, and the
  // same folder keeps rename within one file system.
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  // fsync before rename makes the new bytes durable before they appear under path.
  bool written = write_all_to(fd, bytes) && ::fsync(fd) == 0;
  if (!written) {
    close_keeping_errno(fd);
    std::string text = system_error_text(errno);
    ::unlink(temp.c_str());
    return fail(text);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    std::string text = system_error_text(errno);
    ::unlink(temp.c_str());
    return fail(text);
  }
  return {};
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails. E0 80 80 also fails: after E0 the second
    // byte must be at least A0, which rules out overlong three-byte forms.
    if (end - p < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i < length; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += length;
  }
  return true;
}

}  // namespace velk
