#include "common/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/system_error.hpp"

namespace velk {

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

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  auto temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  if (!write_all_to(fd, bytes) || ::fsync(fd) != 0) {
    std::string text = system_error_text(errno);
    ::close(fd);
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

}  // namespace velk
