/*
 * Passes the page's file requests to the whole-file helpers. Reads are also checked for UTF-8 and
 * get a "Failed to read file" prefix.
 */
#include "main/commands/file_commands.hpp"

#include "common/system_error.hpp"
#include "common/file_io.hpp"
#include "platform/text/decoders.hpp"

namespace velk {

Result<void> write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& contents) {
  // The bytes are viewed as characters in place, not copied.
  return write_whole_file(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto file = read_whole_file(path);
  if (!file) return fail("Failed to read file: " + file.error());
  if (!is_well_formed_utf8(*file)) return fail("Failed to read file: stream did not contain valid UTF-8");
  return file;
}

}  // namespace velk
