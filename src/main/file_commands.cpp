/*
 * Backs the file commands: writing raw bytes to a path, and reading a file as text only when its
 * bytes are valid UTF-8, with both read failures prefixed "Failed to read file: ".
 */
#include "main/file_commands.hpp"

#include "main/file_io.hpp"

namespace velk {

Result<void> write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& contents) {
  return write_whole_file(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto content = read_whole_file(path);
  if (!content.ok()) return fail("Failed to read file: " + content.error());
  if (!is_valid_utf8(*content)) return fail("Failed to read file: stream did not contain valid UTF-8");
  return std::move(content).value();
}

}  // namespace velk
